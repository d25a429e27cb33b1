// Fuzz target for the whole-number rule (rtl::TryStrToInt, rtl::StrToInt, rtl::IntToStr).
//
// Properties, beyond not crashing:
// - TryStrToInt agrees with a reference parse written apart from it (std::from_chars on the
//   digits after a hand-made split into blanks, sign or prefix, and digits);
// - StrToInt returns the same value or fails with exactly "'<text>' is not a valid integer value";
// - an accepted value re-formats through IntToStr and parses back to itself;
// - a leading blank changes nothing, a trailing blank always makes the text a failure;
// - IntToStr of any 64-bit value reads back as that value.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"

namespace {

using morvane::rtl::IntToStr;
using morvane::rtl::StrToInt;
using morvane::rtl::TryStrToInt;

bool AllOf(std::string_view text, bool (*accept)(char)) {
  if (text.empty())
    return false;
  for (const char c : text) {
    if (!accept(c))
      return false;
  }
  return true;
}

bool IsDecimal(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view WithoutLeadingZeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

std::optional<std::int32_t> ReferenceParse(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (!text.starts_with(prefix))
      continue;
    const std::string_view digits = text.substr(prefix.size());
    if (!AllOf(digits, IsHex))
      return std::nullopt;
    const std::string_view significant = WithoutLeadingZeros(digits);
    if (significant.size() > 8)
      return std::nullopt;
    std::uint32_t value = 0;
    std::from_chars(significant.data(), significant.data() + significant.size(), value, 16);
    return static_cast<std::int32_t>(value);
  }
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!AllOf(text, IsDecimal))
    return std::nullopt;
  const std::string_view significant = WithoutLeadingZeros(text);
  if (significant.size() > 10)
    return std::nullopt;
  std::int64_t magnitude = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), magnitude);
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void CheckText(std::string_view text) {
  const std::optional<std::int32_t> parsed = TryStrToInt(text);
  FUZZ_CHECK(parsed == ReferenceParse(text));

  try {
    const std::int32_t value = StrToInt(text);
    FUZZ_CHECK(parsed && *parsed == value);
  } catch (const morvane::rtl::Error& error) {
    FUZZ_CHECK(!parsed);
    // The message carries the text as typed; what() ends at the first NUL the text may hold.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    FUZZ_CHECK(error.what() == message.substr(0, message.find('\0')));
  }

  std::string blankFirst(1, ' ');
  blankFirst += text;
  FUZZ_CHECK(TryStrToInt(blankFirst) == parsed);
  FUZZ_CHECK(!TryStrToInt(std::string(text) + " "));

  if (parsed) {
    const std::string formatted = IntToStr(*parsed);
    FUZZ_CHECK(TryStrToInt(formatted) == parsed);
  }
}

void CheckFormat(long long value) {
  const std::string text = IntToStr(value);
  long long back = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
  FUZZ_CHECK(error == std::errc() && end == text.data() + text.size() && back == value);
  FUZZ_CHECK(text == std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckText(text);
  if (size >= sizeof(long long)) {
    long long value = 0;
    std::memcpy(&value, data, sizeof value);
    CheckFormat(value);
  }
  return 0;
}
