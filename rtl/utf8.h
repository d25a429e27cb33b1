#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::rtl {

// All text is UTF-8: a character is one Unicode code point, however many bytes it takes.

// The code points of UTF-8 text; nullopt when the text is not valid UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF).
std::optional<std::u32string> DecodeUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);

// The code points of text the program was handed; fails with "<what> is not valid UTF-8".
std::u32string CodePointsOf(std::string_view text, std::string_view what);

// Writes one code point (at most U+10FFFF, no surrogate) as UTF-8 at out; returns the end.
char* PutUtf8(char32_t c, char* out);

// How many bytes PutUtf8 writes for c.
constexpr std::size_t Utf8Length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

std::string EncodeUtf8(std::u32string_view text);

// ISO-8859-1 text as UTF-8: every byte is the code point of the same value.
std::string Latin1ToUtf8(std::string_view text);

// Where the last character of valid UTF-8 text begins (0 for empty text).
std::size_t LastCharacterStart(std::string_view text);

// A character that would break a row or a file: U+0000 to U+001F and U+007F to U+009F.
constexpr bool IsControlCharacter(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// "U+000A": how a character is named in a message.
std::string CodePointName(char32_t c);

// Fails with "<what> holds the control character U+000A, which would break rows and files"
// at the first control character of text.
void CheckNoControlCharacters(std::u32string_view text, std::string_view what);

// The first control character of valid UTF-8 text; nullopt when it holds none.
std::optional<char32_t> FirstControlCharacter(std::string_view text);

// Fails as CheckNoControlCharacters does for the control character c.
[[noreturn]] void ThrowControlCharacter(char32_t c, std::string_view what);

// Unicode's simple case mappings (one code point to one; characters without a mapping stay as
// they are), from the C library's tables of the C.UTF-8 locale, so that they do not hang on the
// user's locale. Fails when the C library has no C.UTF-8 locale.
char32_t UpperCase(char32_t c);
char32_t LowerCase(char32_t c);
// The upper case, except for the four digraphs (DŽ, LJ, NJ, DZ) that have a title form of their
// own: Dž, Lj, Nj, Dz.
char32_t TitleCase(char32_t c);
bool IsLetter(char32_t c);

}  // namespace morvane::rtl
