// Fuzz target for the UTF-8 helpers and the reading of user-list text (rtl/utf8.h, and
// UserListText in tests/support/whole_text_lines.h, which the user-list reader is held to).
//
// Properties, beyond not crashing:
// - DecodeUtf8 and IsValidUtf8 agree; valid text encodes back to itself byte for byte, and
//   every code point decoded is at most U+10FFFF and no surrogate;
// - ISO-8859-1 text becomes valid UTF-8 whose code points are its bytes;
// - a user list's text is always valid UTF-8 and holds no NUL; unless UTF-16, it is the bytes
//   up to the first NUL (less a leading byte-order mark), themselves when they were valid UTF-8;
// - LastCharacterStart of valid text leaves exactly the last code point.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "rtl/utf8.h"
#include "tests/support/whole_text_lines.h"

namespace rtl = morvane::rtl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto decoded = rtl::DecodeUtf8(bytes);
  FUZZ_CHECK(decoded.has_value() == rtl::IsValidUtf8(bytes));
  if (decoded) {
    FUZZ_CHECK(rtl::EncodeUtf8(*decoded) == bytes);
    for (const char32_t c : *decoded)
      FUZZ_CHECK(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    if (!decoded->empty()) {
      const std::size_t last = rtl::LastCharacterStart(bytes);
      FUZZ_CHECK(rtl::DecodeUtf8(bytes.substr(last)) == std::u32string(1, decoded->back()));
    }
  }

  const std::string latin1 = rtl::Latin1ToUtf8(bytes);
  const auto fromLatin1 = rtl::DecodeUtf8(latin1);
  FUZZ_CHECK(fromLatin1.has_value() && fromLatin1->size() == bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    FUZZ_CHECK((*fromLatin1)[i] == static_cast<unsigned char>(bytes[i]));

  const std::string text = morvane::testing::UserListText(bytes);
  FUZZ_CHECK(rtl::IsValidUtf8(text));
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return 0;  // UTF-16: valid UTF-8 without a NUL, as checked above
  const bool mark = bytes.starts_with("\xEF\xBB\xBF");
  const std::string_view afterMark = bytes.substr(mark ? 3 : 0);
  const std::string_view beforeNul = afterMark.substr(0, afterMark.find('\0'));
  if (rtl::IsValidUtf8(beforeNul)) {
    FUZZ_CHECK(text == beforeNul);
  } else {
    FUZZ_CHECK(text == rtl::Latin1ToUtf8(beforeNul));
  }
  return 0;
}
