#pragma once

#include <string>
#include <string_view>

#include "engine/character_draw.h"
#include "engine/draw_options.h"
#include "rtl/utf8.h"

namespace morvane::engine {

// "U", "L", "N", "S" ask for a class, "?" for the run's draw mode; every other character,
// lower-case letters and any character beyond ASCII included, stands for itself.
constexpr DrawRule RuleForMaskCharacter(char32_t c, DrawMode mode) {
  switch (c) {
    case 'U':
      return DrawRule::Class(RuleKind::Upper);
    case 'L':
      return DrawRule::Class(RuleKind::Lower);
    case 'N':
      return DrawRule::Class(RuleKind::Digit);
    case 'S':
      return DrawRule::Class(RuleKind::Special);
    case '?':
      return DrawRule::Mode(mode);
    default:
      return DrawRule::Literal(c);
  }
}

// One password as UTF-8, a character for every mask character (code point) up to the first NUL.
// With characters left out (the special set then holds none of them), a left-out letter or digit
// a class drew is drawn again from the rest of its class; literals stay as they are.
template <class Source>
std::string PasswordFromMask(Source& source, std::u32string_view mask, DrawMode mode,
                             std::u32string_view specialSet, CandidatePool& pool,
                             const Exclusions* leftOut = nullptr) {
  mask = UpToNul(mask);
  std::string password;
  password.reserve(mask.size());
  for (const char32_t c : mask) {
    const DrawRule rule = RuleForMaskCharacter(c, mode);
    const char32_t drawn = NextCharacter(source, rule, specialSet, pool);
    rtl::AppendUtf8(password, leftOut != nullptr && rule.kind != RuleKind::Literal
                                  ? ReplaceLeftOut(source, drawn, *leftOut)
                                  : drawn);
  }
  return password;
}

// The same with the mask and the special set as UTF-8 text; fails when either is not.
template <class Source>
std::string PasswordFromMask(Source& source, std::string_view mask, DrawMode mode,
                             std::string_view specialSet, CandidatePool& pool,
                             const Exclusions* leftOut = nullptr) {
  return PasswordFromMask(source, rtl::CodePointsOf(UpToNul(mask), "The mask"), mode,
                          rtl::CodePointsOf(UpToNul(specialSet), "The special set"), pool, leftOut);
}

}  // namespace morvane::engine
