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

// A line file's bytes as UTF-8 text, up to the first NUL. UTF-16 after a UTF-16 byte-order
// mark (FF FE little-endian, FE FF big-endian); otherwise, less a leading UTF-8 byte-order mark,
// UTF-8 when valid, else ISO-8859-1. badUtf16Line is the line (counting from 1) on which UTF-16
// text turns out not to be valid (a lone surrogate, an odd byte at the end), 0 when it is.
struct LineFileText {
  std::string text;
  std::size_t badUtf16Line = 0;
};

inline LineFileText DecodeLineFile(std::string_view bytes) {
  LineFileText result;
  const bool little = bytes.starts_with("\xFF\xFE");
  if (little || bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    const auto bad = [&result] {
      const std::string& text = result.text;
      const bool atStart = text.empty() || text.back() == '\r' || text.back() == '\n';
      result.badUtf16Line = SplitLines(text).size() + (atStart ? 1 : 0);
      return result;
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(little ? first + second * 256 : first * 256 + second);
      };
      char32_t c = unit(i);
      if (c == 0)
        return result;
      if (c >= 0xDC00 && c <= 0xDFFF)
        return bad();
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 3 >= bytes.size() || unit(i + 2) < 0xDC00 || unit(i + 2) > 0xDFFF)
          return bad();
        c = 0x10000 + (c - 0xD800) * 0x400 + (unit(i + 2) - 0xDC00);
        i += 2;
      }
      rtl::AppendUtf8(result.text, c);
    }
    if (bytes.size() % 2 != 0)
      return bad();
    return result;
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark))
    bytes.remove_prefix(kByteOrderMark.size());
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  result.text = rtl::IsValidUtf8(bytes) ? std::string(bytes) : rtl::Latin1ToUtf8(bytes);
  return result;
}

// The text alone, up to a UTF-16 fault.
inline std::string UserListText(std::string_view bytes) {
  return DecodeLineFile(bytes).text;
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
