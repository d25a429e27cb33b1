#pragma once

#include <string>
#include <string_view>

#include "rtl/errors.h"

namespace morvane::engine {

// The settings a plan can refuse, for callers to name in their own words.
enum class Setting {
  Classes,
  SpecialSet,
  Length,
  Count,
  Mask,
  Exclude,
  ExcludeSimilar,
  EachClass,
  MinimumCount,
  Pronounceable,
  Words,
  WordList,
  Separator,
  SeparatorSet,
  MinWordLength,
  MaxWordLength,
  PadDigits,
  PadSymbols,
  UserNames,
  Hash,
  HashCost,
};

// Why a plan refuses a setting.
enum class PlanFault {
  NotUtf8,           // text that is not UTF-8
  ControlCharacter,  // text that holds a control character, which would break rows and files
  LeftEmpty,         // the characters left out empty a class the run draws from
  Conflict,          // settings that cannot hold together (a run that could never end among them)
  Ambiguous,         // passphrases that would not read back as their words
  TooFewWords,       // a word list of fewer than 2 distinct words in the case asked for
  TooLarge,          // beyond a bound of the run
};

// PlanRun's refusal: the message the user sees, the setting at fault and why.
class PlanError : public rtl::Error {
 public:
  PlanError(Setting setting, PlanFault fault, const std::string& message)
      : rtl::Error(message), setting_(setting), fault_(fault) {}
  Setting WhichSetting() const { return setting_; }
  PlanFault Fault() const { return fault_; }

 private:
  Setting setting_;
  PlanFault fault_;
};

// Text a setting holds as code points; fails, naming the setting, when it is not UTF-8 or holds
// a control character, which would break rows and files. what names the text in the message
// ("The mask").
std::u32string CodePointsOfSetting(Setting setting, std::string_view what, std::string_view text);

}  // namespace morvane::engine
