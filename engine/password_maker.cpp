#include "engine/password_maker.h"

#include "engine/draw_options.h"
#include "engine/mask_template.h"
#include "engine/random_source.h"
#include "engine/word_list.h"
#include "rtl/utf8.h"

namespace morvane::engine {

PasswordMaker::PasswordMaker(const RunPlan& plan, FillPath path)
    : plan_(plan),
      tables_(plan.specialSet),
      path_(path),
      length_(static_cast<std::size_t>(plan.passwordLength)),
      bytes_(static_cast<std::size_t>(plan.passwordBytes)) {
  if (plan.wordMode)
    return;
  if (!plan.maskMode) {
    modeRule_ = std::make_unique<PreparedRule>(tables_, DrawRule::Mode(plan.mode));
    return;
  }
  rules_.reserve(length_);
  for (const char32_t c : std::u32string_view(plan.mask).substr(0, length_)) {
    auto& rule = maskRules_[c];
    if (!rule)
      rule = std::make_unique<PreparedRule>(tables_, RuleForMaskCharacter(c, plan.mode));
    rules_.push_back(rule.get());
  }
}

PasswordMaker::~PasswordMaker() {
  WipePool(pool_);
}

namespace {

char* Put(char32_t c, char* out) {
  if (c < 0x80) {
    *out = static_cast<char>(c);
    return out + 1;
  }
  return rtl::PutUtf8(c, out);
}

}  // namespace

std::size_t PasswordMaker::Make(RandomSource& source, char* out) {
  if (plan_.wordMode) {
    return static_cast<std::size_t>(
        PutPassphrase(source, *plan_.words, plan_.passwordLength, plan_.separator, out) - out);
  }
  char* end = out;
  do {
    end = out;
    for (std::size_t i = 0; i < length_; ++i)
      end = Put(NextCharacter(source, modeRule_ ? *modeRule_ : *rules_[i]), end);
  } while (plan_.eachClass &&
           !HasEveryClass(std::string_view(out, static_cast<std::size_t>(end - out)),
                          plan_.classSet, plan_.specialSetText));
  return static_cast<std::size_t>(end - out);
}

char32_t PasswordMaker::NextCharacter(RandomSource& source, const PreparedRule& rule) {
  FillPool(path_, source, tables_, rule, pool_);
  const std::uint32_t pick = source.Draw(kCandidateCount - 1);
  const auto c = static_cast<char32_t>(CandidateCode(tables_, rule, pool_, pick));
  // A constant is a mask literal (or the "*" of no class), which stays as it is.
  if (plan_.leftOut.Any() && rule.shape != PreparedRule::Shape::Constant)
    return ReplaceLeftOut(source, c, plan_.leftOut);
  return c;
}

}  // namespace morvane::engine
