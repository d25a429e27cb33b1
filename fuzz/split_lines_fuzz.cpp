// Fuzz target for the whole-text line splitter that user lists are read as (SplitLines in
// tests/support/whole_text_lines.h; the list_file target holds the reader to it).
//
// Properties, beyond not crashing:
// - no line holds CR, LF or NUL;
// - whatever follows the first NUL changes nothing;
// - the lines joined by LF, with a final LF when the text ended in a break, give back the text
//   up to its first NUL with every CR LF and every lone CR written as LF: no byte is lost,
//   added or moved;
// - there is a line for every break, and one more when the text does not end in a break.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/support/whole_text_lines.h"

namespace {

using morvane::testing::SplitLines;

std::string BreaksAsLf(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      result += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitLines(text);

  for (const auto& line : lines) {
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }

  const std::string_view beforeNul = text.substr(0, text.find('\0'));
  if (beforeNul.size() < text.size()) {
    FUZZ_CHECK(SplitLines(beforeNul) == lines);
    FUZZ_CHECK(SplitLines(std::string(beforeNul) + '\0' + "tail\r\nmore") == lines);
  }

  const std::string expected = BreaksAsLf(beforeNul);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      joined += '\n';
    joined += lines[i];
  }
  if (!expected.empty() && expected.back() == '\n')
    joined += '\n';
  FUZZ_CHECK(joined == expected);
  const auto breaks = static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n'));
  const bool unfinished = !expected.empty() && expected.back() != '\n';
  FUZZ_CHECK(lines.size() == breaks + (unfinished ? 1 : 0));
  return 0;
}
