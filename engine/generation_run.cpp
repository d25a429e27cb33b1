#include "engine/generation_run.h"

#include <algorithm>

#include "engine/draw_options.h"
#include "engine/mask_template.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/wipe.h"

namespace morvane::engine {

void AppendTextRow(std::string& out, const Row& row, bool enumerate) {
  if (enumerate) {
    out += rtl::IntToStr(row.number);
    out += " - ";
  }
  if (row.name != nullptr) {
    out += *row.name;
    out += "       ";
  }
  out += row.password;
  if (!row.hash.empty()) {
    out += ' ';
    out += row.hash;
  }
}

void CheckRowCount(std::int64_t count) {
  if (count > kMaxRowCount) {
    throw PlanError(Setting::Count, PlanFault::TooLarge,
                    "A count of " + rtl::IntToStr(count) +
                        " passwords is too large; the largest is " + rtl::IntToStr(kMaxRowCount));
  }
}

bool CharacterRules::DrawsFromSpecialSet() const {
  return std::any_of(stretches.begin(), stretches.end(),
                     [](const Stretch& s) { return engine::DrawsFromSpecialSet(s.rule); });
}

namespace {

// The first class a position draws from that holds no character once the characters are left
// out.
std::optional<CharacterClass> ClassLeftEmpty(const CharacterRules& rules) {
  for (const Stretch& stretch : rules.stretches) {
    if (const auto empty = ClassLeftEmpty(stretch.rule, rules.leftOut, rules.specialSet))
      return empty;
  }
  return std::nullopt;
}

// The names of the classes in messages, by CharacterClass.
constexpr std::string_view kClassNames[4] = {"upper-case letters", "lower-case letters", "digits",
                                             "special characters"};

void CheckPasswordLength(const CharacterRules& rules, Setting setting) {
  if (rules.length > kMaxPasswordLength) {
    throw PlanError(setting, PlanFault::TooLarge,
                    "A password length of " + rtl::IntToStr(rules.length) +
                        " is too large; the largest is " + rtl::IntToStr(kMaxPasswordLength));
  }
}

bool CountsGiven(const GenerationSettings& settings) {
  return std::any_of(settings.minimumCount.begin(), settings.minimumCount.end(),
                     [](std::int32_t count) { return count != 0; });
}

// The setting a refusal of the counts names: the counts where given, else every class once.
Setting CountSetting(const GenerationSettings& settings) {
  return CountsGiven(settings) ? Setting::MinimumCount : Setting::EachClass;
}

// The least characters of each class, from every class at least once and the minimum counts,
// checked so that a password can always meet them and its classes can be told apart, and
// counted.
void CountClasses(const GenerationSettings& settings, CharacterRules& rules) {
  const bool countsGiven = CountsGiven(settings);
  if (!settings.eachClass && !countsGiven)
    return;
  const Setting setting = CountSetting(settings);
  if (settings.maskMode) {
    throw PlanError(setting, PlanFault::Conflict,
                    "A mask already says the class of every character");
  }
  MinimumCounts& minimum = rules.minimumCount;
  std::int64_t least = 0;
  for (std::size_t c = 0; c < 4; ++c) {
    const std::int32_t count = settings.minimumCount[c];
    const bool ticked = (rules.classSet & (1u << c)) != 0;
    if (count < 0) {
      throw PlanError(setting, PlanFault::Conflict,
                      "A minimum count of " + rtl::IntToStr(count) + " " +
                          std::string(kClassNames[c]) + " is below zero");
    }
    if (count > 0 && !ticked) {
      throw PlanError(
          setting, PlanFault::Conflict,
          "A minimum count of " + std::string(kClassNames[c]) + " needs them among the classes");
    }
    minimum[c] = std::max<std::int64_t>(count, settings.eachClass && ticked ? 1 : 0);
    least += minimum[c];
  }
  if (rules.length < least) {
    if (!countsGiven) {
      throw PlanError(setting, PlanFault::Conflict,
                      "A length of " + rtl::IntToStr(settings.length) + " cannot hold " +
                          rtl::IntToStr(ClassCount(rules.classSet)) + " classes");
    }
    throw PlanError(setting, PlanFault::Conflict,
                    "A length of " + rtl::IntToStr(settings.length) + " cannot hold the " +
                        rtl::IntToStr(least) + " characters the minimum counts ask for");
  }
  // A pronounceable password's count holds the minimum counts itself.
  if (settings.pronounceable)
    return;
  // A character of the special set that a letter or digit class also draws would count for
  // either class: refused where either has a minimum, so that a password's counts are plain.
  for (std::size_t c = 0; c < 3 && !rules.specialSet.empty(); ++c) {
    if ((rules.classSet & (1u << c)) == 0 || (minimum[c] == 0 && minimum[3] == 0))
      continue;
    for (const char letter : rules.leftOut.Rest(static_cast<CharacterClass>(c))) {
      if (rules.specialSet.find(static_cast<char32_t>(letter)) != std::u32string::npos) {
        throw PlanError(setting, PlanFault::Conflict,
                        std::string("The special set holds ") + letter + ", one of the " +
                            std::string(kClassNames[c]) +
                            ", so a password's count of each could not be told");
      }
    }
  }
  CheckPasswordLength(rules, Setting::Length);
  const DrawModeShape& shape = ShapeOf(rules.stretches.front().rule);
  const std::int64_t bytes = CountedClasses::BytesFor(shape, minimum, rules.length);
  if (bytes > kMaxCountingBytes) {
    throw PlanError(setting, PlanFault::TooLarge,
                    "Counting the passwords of " + rtl::IntToStr(rules.length) +
                        " characters that meet these minimum counts would take " +
                        rtl::IntToStr(bytes >> 20) + " MiB; the most it may take is " +
                        rtl::IntToStr(kMaxCountingBytes >> 20) + " MiB");
  }
  rules.counted = std::make_shared<const CountedClasses>(shape, minimum, rules.length);
}

// Pronounceable passwords: the grammar over the characters the run may draw, counted with the
// minimum counts; refused where it could make no password.
void MakePronounceable(const GenerationSettings& settings, CharacterRules& rules) {
  if (!settings.pronounceable)
    return;
  if (settings.maskMode) {
    throw PlanError(Setting::Pronounceable, PlanFault::Conflict,
                    "A mask already says the class of every character");
  }
  if ((rules.classSet & (kUpper | kLower)) == 0) {
    throw PlanError(Setting::Pronounceable, PlanFault::Conflict,
                    "Pronounceable passwords need letters: tick upper-case or lower-case letters");
  }
  for (const char32_t c : rules.specialSet) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      throw PlanError(Setting::Pronounceable, PlanFault::Conflict,
                      std::string("The special set holds ") + static_cast<char>(c) +
                          ", which a pronounceable password could not tell from a letter or "
                          "digit");
    }
  }
  CheckPasswordLength(rules, Setting::Length);
  StringAutomaton automaton =
      PronounceableAutomaton(rules.classSet, rules.leftOut, rules.specialSet);
  const std::int64_t bytes = CountedStrings::BytesFor(automaton, rules.minimumCount, rules.length);
  if (bytes > kMaxCountingBytes) {
    throw PlanError(Setting::Pronounceable, PlanFault::TooLarge,
                    "Counting the pronounceable passwords of " + rtl::IntToStr(rules.length) +
                        " characters would take " + rtl::IntToStr(bytes >> 20) +
                        " MiB; the most it may take is " + rtl::IntToStr(kMaxCountingBytes >> 20) +
                        " MiB");
  }
  rules.pronounceable = std::make_shared<const CountedStrings>(std::move(automaton),
                                                               rules.minimumCount, rules.length);
  if (rules.pronounceable->Total().IsZero()) {
    const bool counts = std::any_of(rules.minimumCount.begin(), rules.minimumCount.end(),
                                    [](std::int64_t count) { return count != 0; });
    throw PlanError(
        counts ? CountSetting(settings) : Setting::Pronounceable, PlanFault::Conflict,
        counts ? "No pronounceable password of length " + rtl::IntToStr(rules.length) +
                     " meets these minimum counts"
               : "No pronounceable password has a length of " + rtl::IntToStr(rules.length));
  }
}

// The positions of a password of characters and what they draw from, checked: every text they
// read is UTF-8 without control characters, and every class they draw from holds a character.
CharacterRules CharacterRulesOf(const GenerationSettings& settings) {
  CharacterRules rules;
  rules.classSet = settings.classSet & 15u;
  const DrawMode mode = DrawModeFor(settings.classSet);
  if (settings.maskMode) {
    rules.stretches = StretchesOfMask(
        CodePointsOfSetting(Setting::Mask, "The mask", UpToNul(settings.mask)), mode);
  } else if (mode != 0 && settings.length > 0) {
    rules.stretches.push_back({DrawRule::Mode(mode), settings.length});
  }
  for (const Stretch& stretch : rules.stretches)
    rules.length += stretch.length;

  constexpr std::string_view kLeftOut = "The characters to leave out";
  rules.leftOut =
      Exclusions(CodePointsOfSetting(Setting::Exclude, kLeftOut, UpToNul(settings.exclude)),
                 settings.excludeSimilar);
  // The special set is read only where a position draws from it.
  std::u32string typedSpecialSet;
  if (rules.DrawsFromSpecialSet()) {
    typedSpecialSet = UpToNul(settings.specialSet).empty()
                          ? std::u32string(U"?")
                          : CodePointsOfSetting(Setting::SpecialSet, "The special set",
                                                UpToNul(settings.specialSet));
    rules.specialSet = SpecialSetToDraw(typedSpecialSet, rules.leftOut);
    rules.specialSetText = rtl::EncodeUtf8(rules.specialSet);
  }
  if (const auto empty = ClassLeftEmpty(rules)) {
    // The look-alikes alone can only empty the special set.
    if (*empty == CharacterClass::Special && settings.excludeSimilar &&
        SpecialSetToDraw(typedSpecialSet, Exclusions(U"", true)).empty()) {
      throw PlanError(Setting::ExcludeSimilar, PlanFault::LeftEmpty,
                      "The special set holds only look-alike characters");
    }
    throw PlanError(Setting::Exclude, PlanFault::LeftEmpty, LeftEmptyMessage(*empty));
  }

  CountClasses(settings, rules);
  MakePronounceable(settings, rules);
  return rules;
}

// The most UTF-8 bytes a password of these rules takes.
std::int64_t PasswordBytesOf(const CharacterRules& rules) {
  std::int64_t specialBytes = 1;
  for (const char32_t c : rules.specialSet)
    specialBytes = std::max<std::int64_t>(specialBytes, rtl::Utf8Length(c));
  std::int64_t bytes = 0;
  for (const Stretch& stretch : rules.stretches) {
    std::int64_t each = 1;
    if (stretch.rule.kind == RuleKind::Literal)
      each = static_cast<std::int64_t>(rtl::Utf8Length(static_cast<char32_t>(stretch.rule.value)));
    else if (DrawsFromSpecialSet(stretch.rule))
      each = specialBytes;
    bytes += stretch.length * each;
  }
  return bytes;
}

// The cost asked for, within what the method takes (0: the method's default).
unsigned long HashCostOf(const GenerationSettings& settings) {
  if (!settings.hashCost)
    return 0;
  if (!settings.hash) {
    throw PlanError(Setting::HashCost, PlanFault::Conflict,
                    "Only hashes have a cost; give a hash method");
  }
  const rtl::HashCost cost = rtl::CostOf(*settings.hash);
  const std::int64_t asked = *settings.hashCost;
  if (asked < static_cast<std::int64_t>(cost.least) ||
      asked > static_cast<std::int64_t>(cost.most)) {
    throw PlanError(Setting::HashCost, PlanFault::Conflict,
                    std::string(rtl::NameOf(*settings.hash)) + " hashes take a cost of " +
                        rtl::IntToStr(static_cast<std::int64_t>(cost.least)) + " to " +
                        rtl::IntToStr(static_cast<std::int64_t>(cost.most)) + ", not " +
                        rtl::IntToStr(asked));
  }
  return static_cast<unsigned long>(asked);
}

// A hashed run's passwords must fit what its method hashes whole.
void CheckHashable(const RunPlan& plan) {
  if (!plan.hash)
    return;
  const auto longest = static_cast<std::int64_t>(rtl::LongestHashedPassword(*plan.hash));
  if (plan.passwordBytes <= longest)
    return;
  throw PlanError(Setting::Hash, PlanFault::TooLarge,
                  *plan.hash == rtl::HashMethod::Bcrypt
                      ? "bcrypt hashes only the first " + rtl::IntToStr(longest) +
                            " bytes of a password, and these passwords take up to " +
                            rtl::IntToStr(plan.passwordBytes) + " bytes"
                      : "A password of up to " + rtl::IntToStr(plan.passwordBytes) +
                            " bytes is too long to hash; the longest is " + rtl::IntToStr(longest) +
                            " bytes");
}

// The bounds of a run of characters.
void CheckCharacterBounds(const CharacterRules& rules, std::int64_t count) {
  const Setting lengthSetting =
      rules.stretches.size() == 1 && rules.stretches[0].rule.kind == RuleKind::Mode
          ? Setting::Length
          : Setting::Mask;
  CheckPasswordLength(rules, lengthSetting);
  CheckRowCount(count);
  if (rules.length * count > kMaxRunCharacters) {
    throw PlanError(Setting::Count, PlanFault::TooLarge,
                    "A run of " + rtl::IntToStr(count) + " passwords of " +
                        rtl::IntToStr(rules.length) +
                        " characters is too large; a run makes at most " +
                        rtl::IntToStr(kMaxRunCharacters) + " characters in all");
  }
}

// The bounds on the words' lengths, checked: each at least 1, the shortest no longer than the
// longest.
void CheckWordLengths(const GenerationSettings& settings) {
  const auto atLeastOne = [](std::optional<std::int32_t> length, Setting setting,
                             std::string_view which) {
    if (length && *length < 1) {
      throw PlanError(setting, PlanFault::Conflict,
                      "The " + std::string(which) + " word length must be at least 1, not " +
                          rtl::IntToStr(*length));
    }
  };
  atLeastOne(settings.minWordLength, Setting::MinWordLength, "shortest");
  atLeastOne(settings.maxWordLength, Setting::MaxWordLength, "longest");
  if (settings.minWordLength && settings.maxWordLength &&
      *settings.minWordLength > *settings.maxWordLength) {
    throw PlanError(Setting::MinWordLength, PlanFault::Conflict,
                    "The shortest word length, " + rtl::IntToStr(*settings.minWordLength) +
                        ", is above the longest, " + rtl::IntToStr(*settings.maxWordLength));
  }
}

// A pad of digits or symbols: none to kMaxPadCharacters.
std::int64_t PadOf(std::int32_t asked, Setting setting, std::string_view what) {
  if (asked < 0) {
    throw PlanError(
        setting, PlanFault::Conflict,
        "A pad of " + std::string(what) + " must not be below 0, not " + rtl::IntToStr(asked));
  }
  if (asked > kMaxPadCharacters) {
    throw PlanError(setting, PlanFault::TooLarge,
                    "A pad of " + rtl::IntToStr(asked) + " " + std::string(what) +
                        " is too large; the largest is " + rtl::IntToStr(kMaxPadCharacters));
  }
  return asked;
}

// The special set's distinct characters, for a pad of symbols: an empty set is "?", as for
// characters; a repeat would give two draws of one text, so each character is there once.
std::shared_ptr<const WordList> PadSymbolsOf(const GenerationSettings& settings) {
  const std::string_view typed = UpToNul(settings.specialSet);
  const std::u32string set =
      typed.empty() ? std::u32string(U"?")
                    : CodePointsOfSetting(Setting::SpecialSet, "The special set", typed);
  return CharacterList("The special set", set);
}

// The words of a passphrase, checked: the list of the lengths and in the case asked for holds 2
// distinct words at least (the list's own message), the separators keep the words apart, and the
// pads are within bounds. A pad takes a fixed number of characters at the end, so it is read
// off before the words and separators, and the separators' check holds for it too.
WordRules WordRulesOf(const GenerationSettings& settings) {
  WordRules rules;
  rules.count = std::max<std::int64_t>(settings.words, 0);
  CheckWordLengths(settings);
  rules.list = WordsInCase(
      WordsOfLength(settings.wordList ? settings.wordList : BuiltInWordList(),
                    settings.minWordLength, settings.maxWordLength,
                    settings.minWordLength ? Setting::MinWordLength : Setting::MaxWordLength),
      settings.wordCase);
  if (settings.separatorSet) {
    rules.separators = CheckSeparatorSet(*rules.list, *settings.separatorSet);
  } else {
    CheckSeparator(*rules.list, settings.separator,
                   settings.wordCase == WordCase::Title || settings.wordCase == WordCase::Random);
    rules.separators = std::make_shared<const WordList>(
        "The separator", std::vector<std::string_view>{settings.separator});
  }
  rules.padDigits = PadOf(settings.padDigits, Setting::PadDigits, "digits");
  rules.padSymbols = PadOf(settings.padSymbols, Setting::PadSymbols, "symbols");
  if (rules.padSymbols > 0)
    rules.symbols = PadSymbolsOf(settings);
  return rules;
}

// The bounds of a run of passphrases, and the bytes each takes.
std::int64_t CheckWordBounds(const WordRules& rules, std::int64_t count) {
  const std::int64_t words = rules.count;
  if (words > kMaxPassphraseWords) {
    throw PlanError(Setting::Words, PlanFault::TooLarge,
                    "A passphrase of " + rtl::IntToStr(words) +
                        " words is too large; the largest is " +
                        rtl::IntToStr(kMaxPassphraseWords));
  }
  const auto longest = static_cast<std::int64_t>(rules.list->LongestBytes());
  const std::int64_t separators = words - 1 + (rules.Padded() ? 1 : 0);
  const std::int64_t symbolBytes =
      rules.symbols ? static_cast<std::int64_t>(rules.symbols->LongestBytes()) : 0;
  const std::int64_t bytes =
      words * longest + separators * static_cast<std::int64_t>(rules.separators->LongestBytes()) +
      rules.padDigits + rules.padSymbols * symbolBytes;
  if (bytes > kMaxPassphraseBytes) {
    throw PlanError(Setting::Words, PlanFault::TooLarge,
                    "A passphrase of " + rtl::IntToStr(words) + " words of up to " +
                        rtl::IntToStr(longest) +
                        " bytes is too large; a passphrase takes at most " +
                        rtl::IntToStr(kMaxPassphraseBytes) + " bytes");
  }
  CheckRowCount(count);
  if (bytes * count > kMaxRunCharacters) {
    throw PlanError(Setting::Count, PlanFault::TooLarge,
                    "A run of " + rtl::IntToStr(count) + " passphrases of up to " +
                        rtl::IntToStr(bytes) + " bytes is too large; a run makes at most " +
                        rtl::IntToStr(kMaxRunCharacters) + " bytes in all");
  }
  return bytes;
}

// Whether the settings make passwords of anything: in mask mode a mask (even of text that is not
// UTF-8, which is refused), otherwise a ticked class; passphrases at least one word.
bool DrawsAnything(const GenerationSettings& settings) {
  if (settings.wordMode)
    return settings.words > 0;
  if (settings.maskMode)
    return !UpToNul(settings.mask).empty();
  return DrawModeFor(settings.classSet) != 0;
}

}  // namespace

RunPlan PlanRun(GenerationSettings settings) {
  RunPlan plan;
  plan.enumerate = settings.enumerate;
  plan.userListActive = settings.userListActive;
  plan.hash = settings.hash;
  if (settings.wordMode)
    plan.rules = WordRules{};
  if (!DrawsAnything(settings))
    return plan;

  const bool makesRows = settings.count >= 1;
  // A run that makes no rows is refused only when asked; its rules are still worked out where
  // they can be, for the entropy report.
  try {
    if (settings.wordMode)
      plan.rules = WordRulesOf(settings);
    else
      plan.rules = CharacterRulesOf(settings);
    plan.hashCost = HashCostOf(settings);
  } catch (const PlanError&) {
    if (makesRows || settings.checkWithoutRows)
      throw;
    return plan;
  }
  if (!makesRows)
    return plan;

  const std::int64_t count = settings.count;
  if (const WordRules* words = plan.Words()) {
    plan.passwordBytes = CheckWordBounds(*words, count);
  } else {
    const CharacterRules& characters = *plan.Characters();
    CheckCharacterBounds(characters, count);
    plan.passwordBytes = PasswordBytesOf(characters);
  }
  CheckHashable(plan);

  plan.rows = count;
  plan.passwords = count;
  if (settings.userListActive) {
    plan.passwords =
        std::min<std::int64_t>(count, static_cast<std::int64_t>(settings.userNames.size()) + 1);
  }
  plan.userNames = std::move(settings.userNames);
  return plan;
}

RowReporter::~RowReporter() {
  rtl::Wipe(lastRow_);
}

void RowReporter::Report(std::int64_t k, std::string_view password, std::string_view hash) {
  Row row;
  row.number = k;
  row.password = password;
  row.hash = hash;
  if (plan_.userListActive) {
    const auto index = static_cast<std::size_t>(k - 1);
    if (index >= plan_.userNames.size())
      rtl::ThrowListIndexOutOfBounds(k - 1);
    row.name = &plan_.userNames[index];
  }
  view_.RowReady(row);
  // Rows come in order and a failure ends the run, so only the plan's last row is kept.
  if (k == plan_.rows)
    AppendTextRow(lastRow_, row, plan_.enumerate);
}

}  // namespace morvane::engine
