#include "engine/password_maker.h"

#include "engine/draw_options.h"
#include "engine/mask_template.h"
#include "engine/random_source.h"

namespace morvane::engine {

PasswordMaker::PasswordMaker(const GenerationSettings& settings, const RunPlan& plan, FillPath path)
    : specialSet_(SpecialSetToDraw(settings.specialSet, settings.excludeSimilar)),
      classSet_(settings.classSet),
      excludeSimilar_(settings.excludeSimilar),
      eachClass_(settings.eachClass),
      tables_(specialSet_),
      path_(path),
      length_(static_cast<std::size_t>(plan.passwordLength)) {
  if (!settings.maskMode) {
    modeRule_ = std::make_unique<PreparedRule>(tables_, DrawRule::Mode(plan.mode));
    return;
  }
  rules_.reserve(length_);
  for (const char c : UpToNul(settings.mask).substr(0, length_)) {
    auto& rule = maskRules_[static_cast<unsigned char>(c)];
    if (!rule)
      rule = std::make_unique<PreparedRule>(tables_, RuleForMaskCharacter(c, plan.mode));
    rules_.push_back(rule.get());
  }
}

PasswordMaker::~PasswordMaker() {
  WipePool(pool_);
}

void PasswordMaker::Make(RandomSource& source, char* out) {
  do {
    for (std::size_t i = 0; i < length_; ++i)
      out[i] = NextCharacter(source, modeRule_ ? *modeRule_ : *rules_[i]);
  } while (eachClass_ && !HasEveryClass(std::string_view(out, length_), classSet_, specialSet_));
}

char PasswordMaker::NextCharacter(RandomSource& source, const PreparedRule& rule) {
  FillPool(path_, source, tables_, rule, pool_);
  const std::uint32_t pick = source.Draw(kCandidateCount - 1);
  const char c = static_cast<char>(
      static_cast<unsigned char>(CandidateCode(tables_, rule, pool_[pick]) & 0xFF));
  // A constant is a mask literal (or the "*" of no class), which stays as it is.
  if (excludeSimilar_ && rule.shape != PreparedRule::Shape::Constant)
    return ReplaceSimilar(source, c);
  return c;
}

}  // namespace morvane::engine
