#pragma once

#include <string>
#include <string_view>

#include "engine/character_draw.h"
#include "engine/draw_options.h"

namespace morvane::engine {

// "U", "L", "N", "S" ask for a class, "?" for the run's draw mode; every other character,
// lower-case letters included, stands for itself.
constexpr DrawRule RuleForMaskCharacter(char c, DrawMode mode) {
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
      return DrawRule::Literal(static_cast<unsigned char>(c));
  }
}

// One password, a character for every mask character up to the first NUL. With excludeSimilar
// (the special set then holds no look-alikes), a look-alike a class drew is drawn again from the
// rest of its class; literals stay as they are.
template <class Source>
std::string PasswordFromMask(Source& source, std::string_view mask, DrawMode mode,
                             std::string_view specialSet, CandidatePool& pool,
                             bool excludeSimilar = false) {
  mask = UpToNul(mask);
  std::string password;
  password.reserve(mask.size());
  for (const char c : mask) {
    const DrawRule rule = RuleForMaskCharacter(c, mode);
    const char drawn = NextCharacter(source, rule, specialSet, pool);
    password.push_back(
        excludeSimilar && rule.kind != RuleKind::Literal ? ReplaceSimilar(source, drawn) : drawn);
  }
  return password;
}

}  // namespace morvane::engine
