#include "engine/password_maker.h"

#include "engine/mask_template.h"
#include "engine/random_source.h"

namespace morvane::engine {

PasswordMaker::PasswordMaker(const GenerationSettings& settings, const RunPlan& plan)
    : tables_(settings.specialSet),
      path_(FastestFillPath()),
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
  if (modeRule_) {
    for (std::size_t i = 0; i < length_; ++i)
      out[i] = NextCharacter(source, *modeRule_);
    return;
  }
  for (std::size_t i = 0; i < length_; ++i)
    out[i] = NextCharacter(source, *rules_[i]);
}

char PasswordMaker::NextCharacter(RandomSource& source, const PreparedRule& rule) {
  FillPool(path_, source, tables_, rule, pool_);
  const std::uint32_t pick = source.Draw(kCandidateCount - 1);
  return static_cast<char>(static_cast<unsigned char>(pool_[pick] & 0xFF));
}

}  // namespace morvane::engine
