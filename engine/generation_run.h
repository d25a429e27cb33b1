#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/character_draw.h"
#include "engine/draw_options.h"
#include "engine/mask_template.h"
#include "engine/minimum_counts.h"
#include "engine/plan_error.h"
#include "engine/pronounceable.h"
#include "engine/word_list.h"
#include "rtl/password_hash.h"
#include "rtl/utf8.h"

namespace morvane::engine {

// The settings a new window starts with and Defaults restores, and those a command takes where
// no option says otherwise: ten passwords of nine lower-case letters, and the default special set.
struct DefaultSettings {
  ClassSet classSet = kLower;
  std::int32_t length = 9;
  std::int32_t count = 10;
  std::string_view specialSet = kDefaultSpecialSet;
};
inline constexpr DefaultSettings kDefaults;

// A snapshot of the window's settings at Start, or of the command's options. Text is UTF-8, as
// typed: PlanRun checks and decodes it.
struct GenerationSettings {
  ClassSet classSet = kDefaults.classSet;
  std::string specialSet = "?";  // an empty set (up to its first NUL) is drawn as "?"
  std::int32_t length = kDefaults.length;
  std::int32_t count = kDefaults.count;
  bool maskMode = false;
  std::string mask;  // used only in mask mode
  bool enumerate = false;
  bool userListActive = false;
  std::vector<std::string> userNames;
  // Command line only (draw_options.h): look-alikes left out; in length mode, every class at
  // least once; the characters to leave out as well (UTF-8).
  bool excludeSimilar = false;
  bool eachClass = false;
  std::string exclude;
  // Command line only, in length mode: at least so many characters of each class (by
  // CharacterClass), every one a ticked class; with eachClass, at least one of each ticked class.
  std::array<std::int32_t, 4> minimumCount{};
  // Command line only, in length mode: passwords a person can read aloud (pronounceable.h),
  // drawn uniformly over every string of the length the grammar makes.
  bool pronounceable = false;
  // Passphrases instead of characters: words words from wordList (the built-in list when
  // null) of minWordLength to maxWordLength characters, in wordCase, joined by separator or by
  // separators drawn each from separatorSet; after the last word, when padDigits or padSymbols
  // ask for them, a separator, padDigits digits and padSymbols characters of the special set.
  // Classes, mask and length then play no part.
  bool wordMode = false;
  std::int32_t words = 6;
  std::shared_ptr<const WordList> wordList;
  std::string separator = " ";
  std::optional<std::string> separatorSet;
  WordCase wordCase = WordCase::AsListed;
  std::optional<std::int32_t> minWordLength;
  std::optional<std::int32_t> maxWordLength;
  std::int32_t padDigits = 0;
  std::int32_t padSymbols = 0;
  // Command line only: every row also carries the crypt(3) hash of its password, at the method's
  // default cost or at this one.
  std::optional<rtl::HashMethod> hash;
  std::optional<std::int64_t> hashCost;
  // Command line only: the settings are checked in full even when the count makes no rows, so
  // that a script hears of its mistake. The window refuses nothing that a run does not use.
  bool checkWithoutRows = false;
};

// One row of a run as data: its number (from 1), its user name when a user list is in force, its
// password, and the password's hash when the run makes them (empty otherwise). name, password
// and hash are valid only while the row is being reported.
struct Row {
  std::int64_t number = 0;
  const std::string* name = nullptr;
  std::string_view password;
  std::string_view hash;
};

// The row as the window lists it and the text format writes it: the number and " - " when
// enumerated, the user name and seven blanks when there is one, then the password, and its hash
// after one blank when there is one.
void AppendTextRow(std::string& out, const Row& row, bool enumerate);

// Where a run reports its rows: once per row, in row order, before the next row is begun.
class GenerationView {
 public:
  virtual ~GenerationView() = default;
  virtual void RowReady(const Row& row) = 0;
};

// The largest run accepted, so that a mistyped number gives an error, not a run that could never
// finish or fit in memory. A thousand times what the window's spinners offer per password and
// per run in rows; a hundred times in characters.
inline constexpr std::int64_t kMaxPasswordLength = 1'000'000;
inline constexpr std::int64_t kMaxRowCount = 10'000'000;
inline constexpr std::int64_t kMaxRunCharacters = 1'000'000'000;
// Passphrases: words per passphrase, and the bytes one may take (the longest words of the list
// and the separators), which is the room every row is given.
inline constexpr std::int64_t kMaxPassphraseWords = 1000;
inline constexpr std::int64_t kMaxPassphraseBytes = 1'000'000;

// A password of characters: a rule for each position, and what the rules draw from.
struct CharacterRules {
  // Every position in order, like neighbours together; empty when the settings draw nothing.
  std::vector<Stretch> stretches;
  std::int64_t length = 0;  // the positions: characters of every password
  ClassSet classSet = 0;    // the ticked classes
  // The least characters of each class a password holds (every class at least once is one of
  // each ticked class), and their count: only with one stretch of the ticked classes' rule that
  // can hold them all, whose classes share no character with the special set. counted is null
  // when no class has a minimum.
  MinimumCounts minimumCount{};
  std::shared_ptr<const CountedClasses> counted;
  // Pronounceable passwords, with the minimum counts: the count of every string the grammar
  // makes; the stretch then only bounds the bytes. Null when not asked for.
  std::shared_ptr<const CountedStrings> pronounceable;
  // Every character left out (the look-alikes among them when they are), and what each letter
  // or digit class still holds.
  Exclusions leftOut;
  // The special set to draw from, as code points and as UTF-8: up to its first NUL, "?" for an
  // empty set, without the characters left out. Empty when no position draws from it.
  std::u32string specialSet;
  std::string specialSetText;

  // Whether a position draws from the special set.
  bool DrawsFromSpecialSet() const;
};

// A passphrase: count words of list, a separator of separators between them, and when padded,
// a separator, padDigits digits and padSymbols characters of symbols after the last word. Every
// part is one draw from its list, and no two different draws read alike (PlanRun checks it), so
// every passphrase is equally likely.
struct WordRules {
  // The words of the lengths and in the case asked for; null when the settings draw none.
  std::shared_ptr<const WordList> list;
  std::int64_t count = 0;  // words of every passphrase
  // One separator (not drawn), or the characters of a separator set.
  std::shared_ptr<const WordList> separators;
  std::int64_t padDigits = 0;
  std::int64_t padSymbols = 0;
  // The special set's distinct characters, when padSymbols asks for them.
  std::shared_ptr<const WordList> symbols;

  bool Padded() const { return padDigits > 0 || padSymbols > 0; }
};

// The longest pad accepted, in digits or in symbols.
inline constexpr std::int64_t kMaxPadCharacters = 1000;

// One passphrase written at out (which has room for the plan's passwordBytes); returns the end.
// The one passphrase draw of every run, the reference and the production alike: each word is
// one draw of its list, each separator one draw of the set (none for a single separator), then
// the pad's separator, digits and symbols in that order.
template <class Source>
char* PutPassphrase(Source& source, const WordRules& rules, char* out) {
  for (std::int64_t i = 0; i < rules.count; ++i) {
    if (i != 0)
      out = PutOneOf(source, *rules.separators, out);
    out = PutOneOf(source, *rules.list, out);
  }
  if (!rules.Padded())
    return out;
  out = PutOneOf(source, *rules.separators, out);
  for (std::int64_t i = 0; i < rules.padDigits; ++i)
    out = PutOneOf(source, DigitList(), out);
  for (std::int64_t i = 0; i < rules.padSymbols; ++i)
    out = PutOneOf(source, *rules.symbols, out);
  return out;
}

// A run, checked and worked out once from the settings: the only way into a run. The run, the
// password maker, the entropy report and the output formats read nothing else. A plan that
// PlanRun returns always ends: every rule it holds can make a password.
struct RunPlan {
  std::variant<CharacterRules, WordRules> rules;
  bool enumerate = false;
  // Rows the run makes: the count, or none (in mask mode when the mask is empty, otherwise when
  // no class is ticked, and whenever the count is below 1).
  std::int64_t rows = 0;
  // Passwords the run draws: a short user list ends it at the first row without a name.
  std::int64_t passwords = 0;
  // Filled only for a run that makes rows: the most UTF-8 bytes a password takes (for
  // characters, their number when every character is ASCII).
  std::int64_t passwordBytes = 0;
  // The names rows are paired with, when a user list is in force.
  bool userListActive = false;
  std::vector<std::string> userNames;
  // Every password is hashed with this method on the thread that made it, at this cost (0: the
  // method's default).
  std::optional<rtl::HashMethod> hash;
  unsigned long hashCost = 0;

  bool MakesRows() const { return rows > 0; }
  // The rules of a password of characters or of words; null for the other kind.
  const CharacterRules* Characters() const { return std::get_if<CharacterRules>(&rules); }
  const WordRules* Words() const { return std::get_if<WordRules>(&rules); }
};

// Fails as a run of count rows too many does ("A count of ... passwords is too large; ..."):
// also for a user list of more names than a run may have rows.
void CheckRowCount(std::int64_t count);

// Fails with a PlanError naming the setting at fault: when the run exceeds one of the limits
// above; when the special set (where a position draws from it), the mask (in mask mode) or the
// characters to leave out are not valid UTF-8 or hold a control character, which would break rows
// and files; naming the class when the characters left out leave a class the run draws from
// empty; with every class at least once, in mask mode or with fewer characters than classes; for
// passphrases, when the separator is refused or the list in its case holds fewer than 2
// distinct words; and when a hashed run makes passwords longer than its method hashes whole
// (bcrypt reads only 72 bytes). A run that makes no rows is refused only for settings that could
// never make one, and only with checkWithoutRows; its rules are still worked out where they
// can be, for the entropy report. The user names move into the plan.
RunPlan PlanRun(GenerationSettings settings);

// Reports row k around its password, with its user name; a missing user name fails with
// "List index out of bounds (k-1)" before the report. Every way of making rows reports them
// through here, and it keeps the last row's text for the run to return.
class RowReporter {
 public:
  RowReporter(const RunPlan& plan, GenerationView& view) : plan_(plan), view_(view) {}
  ~RowReporter();
  RowReporter(const RowReporter&) = delete;
  RowReporter& operator=(const RowReporter&) = delete;

  void Report(std::int64_t k, std::string_view password, std::string_view hash = {});
  // The last row, as text (AppendTextRow); empty until it is reported.
  const std::string& LastRow() const { return lastRow_; }

 private:
  const RunPlan& plan_;
  GenerationView& view_;
  std::string lastRow_;
};

// The run itself: Run(plan, view, RandomSource&) in parallel_run.h, the production path; the
// reference it is held to in the tests is the template in reference_run.h.

}  // namespace morvane::engine
