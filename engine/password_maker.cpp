/*
 * Makes a run's passwords one at a time into a caller's UTF-8 buffer. The constructor prepares
 * each distinct rule once and points every stretch, and with minimum counts every class, at its
 * shared PreparedRule. Make takes the passphrase, pronounceable, counted or stretch path by what
 * the plan holds. Each drawn character comes from NextCharacter, which first tries a single marked
 * draw and otherwise fills a pool and picks from it.
 */
#include "engine/password_maker.h"

#include "engine/draw_options.h"
#include "engine/random_source.h"
#include "engine/word_list.h"
#include "rtl/utf8.h"
#include "rtl/wipe.h"

namespace morvane::engine {

PasswordMaker::PasswordMaker(const RunPlan& plan, FillPath path)
    : plan_(plan),
      characters_(plan.Characters()),
      tables_(characters_ ? std::u32string_view(characters_->specialSet) : std::u32string_view()),
      path_(path),
      bytes_(static_cast<std::size_t>(plan.passwordBytes)) {
  if (!characters_)
    return;
  for (const Stretch& stretch : characters_->stretches) {
    // Stretches with the same kind and value share one PreparedRule; stretches_ keeps raw pointers
    // to the map's entries, which live as long as the maker.
    auto& rule = rules_[{stretch.rule.kind, stretch.rule.value}];
    if (!rule)
      rule = std::make_unique<PreparedRule>(tables_, stretch.rule);
    stretches_.push_back({rule.get(), stretch.length});
  }
  if (const auto& counted = characters_->counted) {
    for (int k = 0; k < counted->Classes(); ++k) {
      const auto kind = static_cast<RuleKind>(counted->ClassAt(k));
      // A class rule is keyed as (kind, 0), so it is prepared once however many stretches or
      // classes use it.
      auto& rule = rules_[{kind, 0}];
      if (!rule)
        rule = std::make_unique<PreparedRule>(tables_, DrawRule::Class(kind));
      classRules_[static_cast<std::size_t>(counted->ClassAt(k))] = rule.get();
    }
  }
}

PasswordMaker::~PasswordMaker() = default;

namespace {

// ASCII takes one byte written directly; anything else goes through rtl::PutUtf8, whose return is
// the new end.
char* Put(char32_t c, char* out) {
  if (c < 0x80) {
    *out = static_cast<char>(c);
    return out + 1;
  }
  return rtl::PutUtf8(c, out);
}

}  // namespace

std::size_t PasswordMaker::Make(RandomSource& source, char* out) {
  if (const WordRules* words = plan_.Words()) {
    return static_cast<std::size_t>(PutPassphrase(source, *words, out) - out);
  }
  char* end = out;
  if (characters_->pronounceable) {
    characters_->pronounceable->Draw(source, pronounceable_, drawn_);
    for (const char32_t c : drawn_)
      end = Put(c, end);
    // The drawn code points are wiped before clearing, so no password lingers in the reused
    // buffer.
    rtl::Wipe(drawn_.data(), drawn_.size() * sizeof(char32_t));
    drawn_.clear();
    return static_cast<std::size_t>(end - out);
  }
  if (characters_->counted) {
    // The first positions' classes, then each of their characters from its class alone, then
    // the positions left as the mode draws them, as the reference.
    characters_->counted->Draw(source, scratch_);
    for (const CharacterClass c : scratch_.classes)
      end = Put(NextCharacter(source, *classRules_[static_cast<std::size_t>(c)]), end);
    // Example: a length of 12 with 3 classes drawn first leaves 9 positions, each drawn from the
    // first stretch's rule.
    const std::int64_t left =
        characters_->length - static_cast<std::int64_t>(scratch_.classes.size());
    // Wiped only after left has been taken from its size.
    WipeClasses(scratch_);
    for (std::int64_t i = 0; i < left; ++i)
      end = Put(NextCharacter(source, *stretches_.front().rule), end);
    return static_cast<std::size_t>(end - out);
  }
  for (const PreparedStretch& stretch : stretches_) {
    for (std::int64_t i = 0; i < stretch.length; ++i)
      end = Put(NextCharacter(source, *stretch.rule), end);
  }
  return static_cast<std::size_t>(end - out);
}

char32_t PasswordMaker::NextCharacter(RandomSource& source, const PreparedRule& rule) {
  // A negative code means no marked character was taken, so a full pool is filled and DrawPick
  // chooses one.
  std::int32_t code = MarkedCharacter(path_, source, tables_, rule);
  if (code < 0) {
    FillPool(path_, source, tables_, rule, pool_);
    code = CandidateCode(tables_, rule, pool_, DrawPick(source, rule, pool_));
  }
  const auto c = static_cast<char32_t>(code);
  // A constant is a mask literal (or the "*" of no class), which stays as it is.
  if (characters_->leftOut.Any() && rule.shape != PreparedRule::Shape::Constant)
    return ReplaceLeftOut(source, c, characters_->leftOut);
  return c;
}

}  // namespace morvane::engine
