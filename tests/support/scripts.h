#pragma once

// One table of text across scripts, shared by the tests of every layer: each entry is UTF-8 and
// names the characters it holds as code points, so a test can check that what comes out is made
// of exactly those characters.

#include <string_view>

namespace morvane::testing {

struct ScriptText {
  const char* name;
  std::string_view utf8;
  std::u32string_view codePoints;
};

inline constexpr ScriptText kScriptTexts[] = {
    {"Latin-1 e-acute and sharp s", "\xC3\xA9\xC3\x9F", U"\u00E9\u00DF"},
    {"euro sign, not in Latin-1", "\xE2\x82\xAC", U"\u20AC"},
    {"Cyrillic", "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB6",
     U"\u0430\u0431\u0432\u0433\u0434\u0436"},
    {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97", U"\u6F22\u5B57"},
    {"emoji of four bytes", "\xF0\x9F\x94\x91", U"\U0001F511"},
    {"e and a combining acute", "e\xCC\x81", U"e\u0301"},
    {"ASCII with the others", "a\xC3\xA9\xE2\x82\xAC\xD0\xB6\xE6\xBC\xA2\xF0\x9F\x94\x91",
     U"a\u00E9\u20AC\u0436\u6F22\U0001F511"},
};

}  // namespace morvane::testing
