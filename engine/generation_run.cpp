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
    throw rtl::Error("A count of " + rtl::IntToStr(count) +
                     " passwords is too large; the largest is " + rtl::IntToStr(kMaxRowCount));
  }
}

std::u32string SpecialSetOf(std::string_view typed, const Exclusions& leftOut) {
  typed = UpToNul(typed);
  const std::u32string set =
      typed.empty() ? std::u32string(U"?") : rtl::CodePointsOf(typed, "The special set");
  rtl::CheckNoControlCharacters(set, "The special set");
  return SpecialSetToDraw(set, leftOut);
}

Exclusions ExclusionsOf(const GenerationSettings& settings) {
  constexpr std::string_view kWhat = "The characters to leave out";
  const std::u32string given = rtl::CodePointsOf(UpToNul(settings.exclude), kWhat);
  rtl::CheckNoControlCharacters(given, kWhat);
  return Exclusions(given, settings.excludeSimilar);
}

namespace {

std::optional<CharacterClass> ClassLeftEmpty(const RunPlan& plan) {
  if (!plan.leftOut.Any())
    return std::nullopt;
  if (!plan.maskMode)
    return ClassLeftEmpty(DrawRule::Mode(plan.mode), plan.leftOut, plan.specialSet);
  for (const char32_t c : plan.mask) {
    if (const auto empty =
            ClassLeftEmpty(RuleForMaskCharacter(c, plan.mode), plan.leftOut, plan.specialSet))
      return empty;
  }
  return std::nullopt;
}

// The characters left out, the special set and the mask as code points, and what they make of
// the password's size.
void DecodeText(const GenerationSettings& settings, RunPlan& plan) {
  plan.leftOut = ExclusionsOf(settings);
  plan.specialSet = SpecialSetOf(settings.specialSet, plan.leftOut);
  plan.specialSetText = rtl::EncodeUtf8(plan.specialSet);
  std::int64_t specialBytes = 1;
  for (const char32_t c : plan.specialSet)
    specialBytes = std::max<std::int64_t>(specialBytes, rtl::Utf8Length(c));
  if (settings.maskMode) {
    plan.mask = rtl::CodePointsOf(UpToNul(settings.mask), "The mask");
    rtl::CheckNoControlCharacters(plan.mask, "The mask");
    plan.passwordLength = static_cast<std::int64_t>(plan.mask.size());
    for (const char32_t c : plan.mask) {
      const bool special = DrawsFromSpecialSet(RuleForMaskCharacter(c, plan.mode));
      plan.passwordBytes += special ? specialBytes : static_cast<std::int64_t>(rtl::Utf8Length(c));
    }
  } else {
    plan.passwordBytes =
        plan.passwordLength * (DrawsFromSpecialSet(DrawRule::Mode(plan.mode)) ? specialBytes : 1);
  }
}

// A hashed run's passwords must fit what its method hashes whole.
void CheckHashable(const RunPlan& plan) {
  if (!plan.hash)
    return;
  const auto longest = static_cast<std::int64_t>(rtl::LongestHashedPassword(*plan.hash));
  if (plan.passwordBytes <= longest)
    return;
  throw rtl::Error(*plan.hash == rtl::HashMethod::Bcrypt
                       ? "bcrypt hashes only the first " + rtl::IntToStr(longest) +
                             " bytes of a password, and these passwords take up to " +
                             rtl::IntToStr(plan.passwordBytes) + " bytes"
                       : "A password of up to " + rtl::IntToStr(plan.passwordBytes) +
                             " bytes is too long to hash; the longest is " +
                             rtl::IntToStr(longest) + " bytes");
}

// The rows of a run that makes them, and the names they are paired with.
void SetRows(GenerationSettings& settings, RunPlan& plan) {
  const std::int64_t count = settings.count;
  plan.rows = count;
  plan.passwords = count;
  if (settings.userListActive) {
    plan.passwords =
        std::min<std::int64_t>(count, static_cast<std::int64_t>(settings.userNames.size()) + 1);
  }
  plan.userNames = std::move(settings.userNames);
}

RunPlan PlanPassphrases(GenerationSettings settings, RunPlan plan) {
  plan.wordMode = true;
  plan.maskMode = false;
  plan.eachClass = false;
  plan.passwordLength = std::max<std::int64_t>(settings.words, 0);
  if (plan.passwordLength == 0)
    return plan;
  // As for characters, a run that makes no rows is never refused, and its words are still worked
  // out where they can be, for the entropy report.
  try {
    plan.words =
        WordsInCase(settings.wordList ? settings.wordList : BuiltInWordList(), settings.wordCase);
    CheckSeparator(*plan.words, settings.separator);
    plan.separator = settings.separator;
  } catch (const rtl::Error&) {
    if (settings.count >= 1)
      throw;
    plan.words.reset();
    return plan;
  }
  if (settings.count < 1)
    return plan;

  const std::int64_t words = plan.passwordLength;
  if (words > kMaxPassphraseWords) {
    throw rtl::Error("A passphrase of " + rtl::IntToStr(words) +
                     " words is too large; the largest is " + rtl::IntToStr(kMaxPassphraseWords));
  }
  const auto longest = static_cast<std::int64_t>(plan.words->LongestBytes());
  plan.passwordBytes =
      words * longest + (words - 1) * static_cast<std::int64_t>(plan.separator.size());
  if (plan.passwordBytes > kMaxPassphraseBytes) {
    throw rtl::Error("A passphrase of " + rtl::IntToStr(words) + " words of up to " +
                     rtl::IntToStr(longest) + " bytes is too large; a passphrase takes at most " +
                     rtl::IntToStr(kMaxPassphraseBytes) + " bytes");
  }
  const std::int64_t count = settings.count;
  CheckRowCount(count);
  if (plan.passwordBytes * count > kMaxRunCharacters) {
    throw rtl::Error("A run of " + rtl::IntToStr(count) + " passphrases of up to " +
                     rtl::IntToStr(plan.passwordBytes) +
                     " bytes is too large; a run makes at most " +
                     rtl::IntToStr(kMaxRunCharacters) + " bytes in all");
  }
  CheckHashable(plan);
  SetRows(settings, plan);
  return plan;
}

}  // namespace

std::optional<CharacterClass> ClassLeftEmpty(const GenerationSettings& settings) {
  RunPlan plan;
  plan.mode = DrawModeFor(settings.classSet);
  plan.maskMode = settings.maskMode;
  DecodeText(settings, plan);
  return ClassLeftEmpty(plan);
}

RunPlan PlanRun(GenerationSettings settings) {
  RunPlan plan;
  plan.classSet = settings.classSet;
  plan.mode = DrawModeFor(settings.classSet);
  plan.maskMode = settings.maskMode;
  plan.enumerate = settings.enumerate;
  plan.eachClass = settings.eachClass;
  plan.userListActive = settings.userListActive;
  plan.hash = settings.hash;
  if (settings.wordMode)
    return PlanPassphrases(std::move(settings), std::move(plan));
  const std::string_view mask = UpToNul(settings.mask);
  if (settings.maskMode) {
    // Characters, not bytes: every byte but a UTF-8 continuation byte begins one.
    plan.passwordLength = std::count_if(mask.begin(), mask.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
  } else {
    plan.passwordLength = std::max<std::int64_t>(settings.length, 0);
  }
  // A mask of bytes that begin no character is not empty but not UTF-8: refused below.
  const bool hasCharacters = settings.maskMode ? !mask.empty() : plan.mode != 0;
  if (!hasCharacters)
    return plan;
  // A run that makes no rows is never refused; its text is still worked out where it can be, for
  // the entropy report.
  try {
    DecodeText(settings, plan);
  } catch (const rtl::Error&) {
    if (settings.count >= 1)
      throw;
    plan.leftOut = Exclusions();
    plan.specialSet.clear();
    plan.mask.clear();
    return plan;
  }
  if (settings.count < 1)
    return plan;
  if (const auto empty = ClassLeftEmpty(plan))
    throw rtl::Error(LeftEmptyMessage(*empty));

  const std::int64_t length = plan.passwordLength;
  const std::int64_t count = settings.count;
  if (length > kMaxPasswordLength) {
    throw rtl::Error("A password length of " + rtl::IntToStr(length) +
                     " is too large; the largest is " + rtl::IntToStr(kMaxPasswordLength));
  }
  CheckRowCount(count);
  if (length * count > kMaxRunCharacters) {
    throw rtl::Error("A run of " + rtl::IntToStr(count) + " passwords of " + rtl::IntToStr(length) +
                     " characters is too large; a run makes at most " +
                     rtl::IntToStr(kMaxRunCharacters) + " characters in all");
  }
  CheckHashable(plan);
  SetRows(settings, plan);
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
