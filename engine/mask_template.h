#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Positions of a password that one rule draws: the whole password in length mode, a run of like
// mask characters in mask mode.
struct Stretch {
  DrawRule rule;
  std::int64_t length = 0;
};

// The rule of every mask character (code point) up to the first NUL, like neighbours together.
inline std::vector<Stretch> StretchesOfMask(std::u32string_view mask, DrawMode mode) {
  std::vector<Stretch> stretches;
  for (const char32_t c : UpToNul(mask)) {
    const DrawRule rule = RuleForMaskCharacter(c, mode);
    if (stretches.empty() || !(stretches.back().rule == rule))
      stretches.push_back({rule, 0});
    ++stretches.back().length;
  }
  return stretches;
}

// A character for every position of one stretch, appended as UTF-8 (as below).
template <class Source>
void AppendStretch(Source& source, const Stretch& stretch, std::u32string_view specialSet,
                   CandidatePool& pool, const Exclusions& leftOut, std::string& password) {
  for (std::int64_t i = 0; i < stretch.length; ++i) {
    const char32_t drawn = NextCharacter(source, stretch.rule, specialSet, pool);
    rtl::AppendUtf8(password, stretch.rule.kind != RuleKind::Literal
                                  ? ReplaceLeftOut(source, drawn, leftOut)
                                  : drawn);
  }
}

// One password as UTF-8, a character for every position of the stretches. With characters left
// out (the special set then holds none of them), a left-out letter or digit a class drew is drawn
// again from the rest of its class; literals stay as they are.
template <class Source>
void AppendPassword(Source& source, const std::vector<Stretch>& stretches,
                    std::u32string_view specialSet, CandidatePool& pool, const Exclusions& leftOut,
                    std::string& password) {
  for (const Stretch& stretch : stretches)
    AppendStretch(source, stretch, specialSet, pool, leftOut, password);
}

// One password as UTF-8, a character for every mask character (code point) up to the first NUL.
template <class Source>
std::string PasswordFromMask(Source& source, std::u32string_view mask, DrawMode mode,
                             std::u32string_view specialSet, CandidatePool& pool,
                             const Exclusions& leftOut = Exclusions()) {
  std::string password;
  password.reserve(mask.size());
  AppendPassword(source, StretchesOfMask(mask, mode), specialSet, pool, leftOut, password);
  return password;
}

// The same with the mask and the special set as UTF-8 text; fails when either is not.
template <class Source>
std::string PasswordFromMask(Source& source, std::string_view mask, DrawMode mode,
                             std::string_view specialSet, CandidatePool& pool,
                             const Exclusions& leftOut = Exclusions()) {
  return PasswordFromMask(source, rtl::CodePointsOf(UpToNul(mask), "The mask"), mode,
                          rtl::CodePointsOf(UpToNul(specialSet), "The special set"), pool, leftOut);
}

}  // namespace morvane::engine
