#pragma once

// The user-list rules applied to a whole text at once, in the plainest form: the reference that
// tests and fuzz targets hold the program's reader (which takes a list a piece at a time) to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/utf8.h"

namespace morvane::testing {

// Splits text into lines at CR LF, lone CR and lone LF. A break at the very end adds no empty
// line; a NUL ends the text.
inline std::vector<std::string> SplitLines(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

// A user-list file's bytes as UTF-8 text: up to the first NUL, read as UTF-8 with a leading
// byte-order mark dropped, or as ISO-8859-1 when they are not valid UTF-8.
inline std::string UserListText(std::string_view bytes) {
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  if (!rtl::IsValidUtf8(bytes))
    return rtl::Latin1ToUtf8(bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark))
    bytes.remove_prefix(kByteOrderMark.size());
  return std::string(bytes);
}

// The failure of a user list whose names (UTF-8, as UserListText makes them) hold a control
// character: the first such name, by its line; nullopt when no name holds one.
inline std::optional<std::string> ControlCharacterFailure(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u32string characters = rtl::CodePointsOf(names[i], "A name");
    for (const char32_t c : characters) {
      if (rtl::IsControlCharacter(c)) {
        return "The user name on line " + std::to_string(i + 1) + " holds the control character " +
               rtl::CodePointName(c) + ", which would break rows and files";
      }
    }
  }
  return std::nullopt;
}

}  // namespace morvane::testing
