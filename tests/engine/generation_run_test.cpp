/*
 * Tests a generation run and the plan it works from, reading rows back through a recording view
 * fed by a scripted source. Each run test queues draws on a ScriptedSource, runs the settings
 * through RunSettings, and compares the reported rows and the returned last row. Other tests call
 * PlanRun directly. These check how it counts characters, rows, passwords and UTF-8 bytes, and
 * which sizes, texts and hash costs it refuses. A source left empty fails on any draw, so those
 * tests also show that nothing was drawn.
 */
#include "engine/generation_run.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/random_source.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"
#include "tests/engine/scripted_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/scripts.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using testing::ScriptClassCharacter;
using testing::ScriptedSource;
using testing::ScriptPickOnly;

// Keeps every row, and how many draws the source had made when it came: a row must be reported
// as soon as its password is built, before the next row draws anything.
class RecordingView : public morvane::testing::TextRowView {
 public:
  // Only a reference to the source is held, so every test declares the source before the view and
  // keeps it alive while the view is used.
  explicit RecordingView(const ScriptedSource& source) : source_(source) {}
  void TextRowReady(const std::string& row) override {
    rows.push_back(row);
    // Reading the draw count at report time shows whether a row was reported before the next row's
    // draws began.
    drawsAtRow.push_back(source_.DrawsMade());
  }
  std::vector<std::string> rows;
  std::vector<std::size_t> drawsAtRow;

 private:
  const ScriptedSource& source_;
};

// Scripts `count` rows of lower-case letters of `length` characters each and returns them.
std::vector<std::string> ScriptLowerRows(ScriptedSource& source, int count, int length) {
  std::vector<std::string> rows;
  for (int r = 0; r < count; ++r) {
    std::string password;
    for (int i = 0; i < length; ++i) {
      // Letters run on through the alphabet across rows: with length 9, row 1 position 2 gives
      // value 11, the letter 'l'; with length 2, row 0 gives "ab" and row 1 gives "cd".
      const auto value = static_cast<std::uint32_t>((r * length + i) % 26);
      ScriptClassCharacter(source, 26, value, static_cast<std::uint32_t>(r + i));
      password += static_cast<char>('a' + value);
    }
    rows.push_back(password);
  }
  return rows;
}

// RunSettings returns the last row made, which is why the result is compared with expected.back().
TEST(Run, DefaultsGiveTenRowsOfNineLowerCaseLetters) {
  ScriptedSource source;
  const auto expected = ScriptLowerRows(source, 10, 9);
  RecordingView view(source);
  const GenerationSettings settings;  // Lower only, length 9, count 10
  EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), expected.back());
  EXPECT_EQ(view.rows, expected);
  for (std::size_t r = 0; r < view.drawsAtRow.size(); ++r) {
    // Row r must arrive exactly when its own draws are done, so the counts grow by the same step
    // each row, with no draws from the next row mixed in.
    EXPECT_EQ(view.drawsAtRow[r], (r + 1) * 9 * 1001) << "row " << r + 1;
  }
  EXPECT_EQ(source.Reseeds(), 0) << "the caller reseeds, never the run";
}

TEST(Run, MakesNoRowsAndDrawsNothingWhenThereIsNothingToMake) {
  // Each case starts from default settings and changes only what its lambda touches.
  const auto settingsWith = [](auto change) {
    GenerationSettings settings;
    change(settings);
    return settings;
  };
  const struct {
    const char* name;
    GenerationSettings settings;
  } kCases[] = {
      {"no class, mask mode off", settingsWith([](auto& s) { s.classSet = 0; })},
      {"no class and a length too large to make", settingsWith([](auto& s) {
         s.classSet = 0;
         // With no class ticked nothing is made, so even this length draws no refusal, unlike the
         // limit cases of PlanRun.
         s.length = INT32_MAX;
       })},
      {"mask mode with an empty mask", settingsWith([](auto& s) { s.maskMode = true; })},
      {"mask mode with a mask that begins with NUL", settingsWith([](auto& s) {
         s.maskMode = true;
         // The explicit size keeps the NUL in the string; a mask counts only up to its first NUL,
         // so this mask is empty.
         s.mask = std::string("\0N", 2);
       })},
      {"an empty mask with a user list lacking names", settingsWith([](auto& s) {
         s.maskMode = true;
         // No rows are made here, so the missing names are never looked up and cause no failure.
         s.userListActive = true;
         s.count = 3;
       })},
      {"count 0", settingsWith([](auto& s) { s.count = 0; })},
      {"count 0 and a length too large to make", settingsWith([](auto& s) {
         s.count = 0;
         s.length = INT32_MAX;
       })},
      {"count -1", settingsWith([](auto& s) { s.count = -1; })},
      {"the lowest count", settingsWith([](auto& s) { s.count = INT32_MIN; })},
      {"count 0 with a user list lacking names", settingsWith([](auto& s) {
         s.count = 0;
         s.userListActive = true;
       })},
  };
  // Every case must return an empty string and report no rows.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;  // empty: any draw fails
    RecordingView view(source);
    EXPECT_EQ(morvane::testing::RunSettings(c.settings, view, source), "");
    EXPECT_TRUE(view.rows.empty());
  }
}

TEST(Run, QuestionMarkInAMaskWithNoClassTickedIsAStar) {
  ScriptedSource source;
  for (std::uint32_t r = 0; r < 3; ++r) {
    // Each row scripts a digit, a pick for the '?' and another digit, so row r reads r, '*', 9 -
    // r; for r = 2 that gives "2*7".
    ScriptClassCharacter(source, 10, r);
    ScriptPickOnly(source, r);
    ScriptClassCharacter(source, 10, 9 - r);
  }
  GenerationSettings settings;
  // With no class ticked, the '?' position still takes its scripted pick but comes out as '*'.
  settings.classSet = 0;
  settings.count = 3;
  settings.length = 100;  // plays no part in mask mode
  settings.maskMode = true;
  settings.mask = "N?N";
  RecordingView view(source);
  EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), "2*7");
  EXPECT_EQ(view.rows, (std::vector<std::string>{"0*9", "1*8", "2*7"}));
}

TEST(Run, PrefixesNumberThenUserNameThenPassword) {
  const struct {
    const char* name;
    bool enumerate;
    std::vector<std::string> names;
    std::vector<std::string> expected;
  } kCases[] = {
      {"numbers", true, {}, {"1 - ab", "2 - cd"}},
      {"user names", false, {"alice", "bob"}, {"alice       ab", "bob       cd"}},
      {"both", true, {"alice", "bob"}, {"1 - alice       ab", "2 - bob       cd"}},
      {"an empty name and a name with blanks", false, {"", " x "}, {"       ab", " x        cd"}},
      {"more names than rows", false, {"a", "b", "c"}, {"a       ab", "b       cd"}},
  };
  // A user name is followed by seven blanks and then the password, and a number comes first as "k
  // - ". An empty name leaves only the blanks.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedSource source;
    // Both rows use the same two scripted passwords, "ab" then "cd", so only the prefix differs
    // between cases.
    ScriptLowerRows(source, 2, 2);
    GenerationSettings settings;
    settings.length = 2;
    settings.count = 2;
    settings.enumerate = c.enumerate;
    // The user list is switched on only when names are given. Names beyond the row count are
    // ignored.
    settings.userListActive = !c.names.empty();
    settings.userNames = c.names;
    RecordingView view(source);
    EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), c.expected.back());
    EXPECT_EQ(view.rows, c.expected);
  }
}

TEST(Run, NumbersRowsFromOneWithoutLeadingZeros) {
  ScriptedSource source;
  // Length 1 gives each row a single letter, row k-1 getting 'a' + (k-1) % 26.
  const auto passwords = ScriptLowerRows(source, 12, 1);
  GenerationSettings settings;
  settings.length = 1;
  settings.count = 12;
  settings.enumerate = true;
  RecordingView view(source);
  morvane::testing::RunSettings(settings, view, source);
  ASSERT_EQ(view.rows.size(), 12u);
  for (std::size_t k = 1; k <= 12; ++k) {
    // Numbers are plain decimal, so row 10 is "10 - ..." and the first nine rows have no padding.
    EXPECT_EQ(view.rows[k - 1], std::to_string(k) + " - " + passwords[k - 1]);
  }
}

TEST(Run, ALengthOfZeroOrBelowStillReportsEveryRow) {
  // A length of zero or below gives empty passwords without drawing, since the source here is
  // empty, yet every row is still reported.
  for (const std::int32_t length : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(::testing::Message() << "length " << length);
    GenerationSettings settings;
    settings.length = length;
    settings.count = 2;
    {
      ScriptedSource source;
      RecordingView view(source);
      EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), "");
      EXPECT_EQ(view.rows, (std::vector<std::string>{"", ""}));
    }
    settings.enumerate = true;
    settings.userListActive = true;
    settings.userNames = {"ann", ""};
    ScriptedSource source;
    RecordingView view(source);
    // Row 2 is "2 - ", then the empty name, then seven blanks, with no password after them.
    EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), "2 -        ");
    EXPECT_EQ(view.rows, (std::vector<std::string>{"1 - ann       ", "2 -        "}));
  }
}

// A row whose name is missing fails after its password is built and before it is reported; the
// rows before it stay reported.
TEST(Run, FailsAtTheFirstRowWithoutAName) {
  const struct {
    std::vector<std::string> names;
    int rowsReported;
    const char* message;
  } kCases[] = {
      {{}, 0, "List index out of bounds (0)"},
      {{"a"}, 1, "List index out of bounds (1)"},
      {{"a", "b"}, 2, "List index out of bounds (2)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    ScriptedSource source;
    // One more password is scripted than rows reported, because the failing row draws its password
    // before the name lookup fails.
    const auto passwords = ScriptLowerRows(source, c.rowsReported + 1, 2);
    GenerationSettings settings;
    settings.length = 2;
    settings.count = 3;
    settings.userListActive = true;
    settings.userNames = c.names;
    RecordingView view(source);
    // The index in the message is the first missing position, which equals the number of names
    // given.
    EXPECT_THROW_MSG(morvane::testing::RunSettings(settings, view, source), rtl::Error, c.message);
    ASSERT_EQ(view.rows.size(), static_cast<std::size_t>(c.rowsReported));
    for (int r = 0; r < c.rowsReported; ++r) {
      EXPECT_EQ(view.rows[r], c.names[r] + "       " + passwords[r]);
    }
    // No scripted draws may be left over, so the failing row used all the draws queued for it and
    // no later row began.
    EXPECT_EQ(source.Remaining(), 0u) << "the failing row's password was not built";
  }
}

// What a run makes, as every way of running reads it.
TEST(PlanRun, WorksOutCharactersAndRows) {
  const auto settingsOf = [](ClassSet classSet, std::int32_t length, std::int32_t count) {
    GenerationSettings settings;
    settings.classSet = classSet;
    settings.length = length;
    settings.count = count;
    return settings;
  };
  GenerationSettings mask = settingsOf(0, 50, 4);
  mask.maskMode = true;
  // The mask holds seven bytes, but only "N?N" before the NUL counts, so each of the 4 rows has 3
  // characters. The length of 50 is not used.
  mask.mask = std::string("N?N\0UUU", 7);
  GenerationSettings emptyMask = mask;
  emptyMask.mask = std::string("\0N", 2);
  GenerationSettings shortList = settingsOf(kLower, 9, 10);
  shortList.userListActive = true;
  // Ten rows are planned but only three passwords: one for each of the two names, plus the row
  // that fails on its missing name.
  shortList.userNames = {"a", "b"};
  GenerationSettings fullList = shortList;
  fullList.count = 2;
  GenerationSettings scripts = settingsOf(kSpecial, 5, 2);
  // The set mixes 1-, 2-, 3- and 4-byte characters. The byte room assumes the widest, so 5
  // positions need 5 × 4 = 20 bytes.
  scripts.specialSet = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91";  // a, é, €, an emoji
  GenerationSettings scriptMask = scripts;
  scriptMask.maskMode = true;
  // Literals count their own bytes (ж 2, "-" 1, combining acute 2), 'N' counts 1, and 'S' and '?'
  // can draw the 4-byte emoji, giving 14 bytes for 6 characters.
  scriptMask.mask = "\xD0\xB6-S?N\xCC\x81";  // ж, "-", S, ?, N, a combining acute
  struct Expected {
    std::int64_t characters;
    std::int64_t rows;
    std::int64_t passwords;
    // Zero means the case does not check bytes, so cases without a byte count skip that
    // comparison.
    std::int64_t passwordBytes = 0;
  };
  const struct {
    const char* name;
    GenerationSettings settings;
    Expected plan;
  } kCases[] = {
      {"defaults", settingsOf(kLower, 9, 10), {9, 10, 10}},
      {"all four classes", settingsOf(15, 1024, 3), {1024, 3, 3}},
      {"no class ticked", settingsOf(0, 9, 10), {0, 0, 0}},
      {"count 0", settingsOf(kDigit, 9, 0), {9, 0, 0}},
      {"negative count", settingsOf(kDigit, 9, -5), {9, 0, 0}},
      {"negative length still makes rows", settingsOf(kUpper, -3, 2), {0, 2, 2}},
      {"a mask counts up to its NUL", mask, {3, 4, 4}},
      {"an empty mask", emptyMask, {0, 0, 0}},
      {"a short user list", shortList, {9, 10, 3}},
      {"a user list for every row", fullList, {9, 2, 2}},
      // Characters are code points; the room a password needs counts its UTF-8 bytes.
      {"defaults, in bytes", settingsOf(kLower, 9, 10), {9, 10, 10, 9}},
      {"a special set beyond ASCII", scripts, {5, 2, 2, 20}},
      {"a mask beyond ASCII", scriptMask, {6, 2, 2, 2 + 1 + 4 + 4 + 1 + 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunPlan plan = PlanRun(c.settings);
    EXPECT_EQ(plan.Characters()->length, c.plan.characters);
    EXPECT_EQ(plan.rows, c.plan.rows);
    EXPECT_EQ(plan.passwords, c.plan.passwords);
    if (c.plan.passwordBytes != 0) {
      EXPECT_EQ(plan.passwordBytes, c.plan.passwordBytes);
    }
  }
}

TEST(PlanRun, AcceptsRunsUpToEachLimitAndNoFurther) {
  const auto lengthMode = [](std::int64_t length, std::int64_t count) {
    GenerationSettings settings;
    settings.length = static_cast<std::int32_t>(length);
    settings.count = static_cast<std::int32_t>(count);
    return settings;
  };
  const auto maskMode = [](std::size_t maskLength, std::int64_t count) {
    GenerationSettings settings;
    settings.maskMode = true;
    settings.mask = std::string(maskLength, 'N');
    settings.length = INT32_MAX;  // plays no part in mask mode
    settings.count = static_cast<std::int32_t>(count);
    return settings;
  };
  const std::int64_t perRow = 1000;
  // Integer division gives the most 1000-character rows that fit, so one row more must exceed
  // kMaxRunCharacters.
  const std::int64_t rowsAtCharacterLimit = kMaxRunCharacters / perRow;
  const struct {
    const char* name;
    GenerationSettings settings;
    std::int64_t limitNamed;  // 0 when the run is accepted
  } kCases[] = {
      {"longest password", lengthMode(kMaxPasswordLength, 1), 0},
      {"password one too long", lengthMode(kMaxPasswordLength + 1, 1), kMaxPasswordLength},
      {"most rows", lengthMode(1, kMaxRowCount), 0},
      {"one row too many", lengthMode(1, kMaxRowCount + 1), kMaxRowCount},
      {"one row too many, even empty", lengthMode(0, kMaxRowCount + 1), kMaxRowCount},
      {"most characters", lengthMode(perRow, rowsAtCharacterLimit), 0},
      {"one row of characters too many", lengthMode(perRow, rowsAtCharacterLimit + 1),
       kMaxRunCharacters},
      {"largest run the window offers", lengthMode(1024, 10000), 0},
      {"a mask counts, not the length", maskMode(4, 1), 0},
      {"a mask one too long", maskMode(kMaxPasswordLength + 1, 1), kMaxPasswordLength},
      {"a mask over the character limit", maskMode(perRow, rowsAtCharacterLimit + 1),
       kMaxRunCharacters},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Accepted runs must not throw. Refused ones must name the limit they broke, as decimal text
    // in the message.
    if (c.limitNamed == 0) {
      EXPECT_NO_THROW(PlanRun(c.settings));
      continue;
    }
    const std::string message =
        morvane::testing::ThrownMessage<rtl::Error>([&] { PlanRun(c.settings); });
    EXPECT_NE(message.find(rtl::IntToStr(c.limitNamed)), std::string::npos) << message;
  }
}

// Defaults give 10 rows, but the password length is one over the limit. The empty source shows the
// run draws nothing before refusing.
TEST(Run, RefusesAnOversizedRunBeforeDrawingOrReporting) {
  GenerationSettings settings;
  settings.length = static_cast<std::int32_t>(kMaxPasswordLength + 1);
  ScriptedSource source;
  RecordingView view(source);
  EXPECT_THROW(morvane::testing::RunSettings(settings, view, source), rtl::Error);
  EXPECT_TRUE(view.rows.empty());
}

// Every script through a whole run: Draw(L) counts the set's characters, each mask character is
// one position, and the rows are UTF-8 of exactly those characters.
TEST(Run, TextInEveryScriptComesOutAsItself) {
  for (const auto& script : morvane::testing::kScriptTexts) {
    SCOPED_TRACE(script.name);
    // Counting code points, not bytes, gives the size of the set that each Draw ranges over.
    const auto n = static_cast<std::uint32_t>(script.codePoints.size());
    GenerationSettings settings;
    settings.classSet = kSpecial;
    settings.specialSet = std::string(script.utf8);
    settings.length = 2;
    settings.count = 1;
    ScriptedSource source;
    // Drawing n - 1 and then 0 gives the set's last code point followed by its first.
    ScriptClassCharacter(source, n, n - 1);
    ScriptClassCharacter(source, n, 0);
    RecordingView view(source);
    std::u32string expected{script.codePoints.back(), script.codePoints.front()};
    EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), rtl::EncodeUtf8(expected));

    // The same characters as a mask: each a literal, then "S" draws from the set.
    settings.maskMode = true;
    // Each code point of the text becomes one literal position taking a scripted pick, and the
    // trailing "S" then draws the set's last character.
    settings.mask = std::string(script.utf8) + "S";
    ScriptedSource maskSource;
    for (std::uint32_t i = 0; i < n; ++i)
      ScriptPickOnly(maskSource, i);
    ScriptClassCharacter(maskSource, n, n - 1);
    RecordingView maskView(maskSource);
    // The mask row is the script text unchanged, followed by its last code point.
    expected = script.codePoints;
    expected += script.codePoints.back();
    EXPECT_EQ(morvane::testing::RunSettings(settings, maskView, maskSource),
              rtl::EncodeUtf8(expected));
  }
}

// A control character would break rows and files, and text that is not UTF-8 has no characters
// to draw: both are refused before any draw or row, naming the text; a run that makes no rows
// does not look at them.
TEST(Run, RefusesControlCharactersAndTextThatIsNotUtf8) {
  const auto settingsOf = [](std::string specialSet, std::string mask) {
    GenerationSettings settings;
    settings.classSet = kLower | kSpecial;
    settings.specialSet = std::move(specialSet);
    // Mask mode is on only when a mask is given, so cases with an empty mask test the special set
    // alone.
    settings.maskMode = !mask.empty();
    settings.mask = std::move(mask);
    return settings;
  };
  const struct {
    GenerationSettings settings;
    std::string message;
  } kCases[] = {
      {settingsOf("ab\tc", ""),
       "The special set holds the control character U+0009, which would break rows and files"},
      {settingsOf("\n", "N-S"),
       "The special set holds the control character U+000A, which would break rows and files"},
      {settingsOf("?", "NN\x7F"),
       "The mask holds the control character U+007F, which would break rows and files"},
      {settingsOf("?", "\xC2\x9F"),
       "The mask holds the control character U+009F, which would break rows and files"},
      {settingsOf("\xE9t\xE9", ""), "The special set is not valid UTF-8"},
      {settingsOf("?", "N\xE2\x82"), "The mask is not valid UTF-8"},
      {settingsOf("?", "\xB3\xB3"), "The mask is not valid UTF-8"},  // no byte begins a character
  };
  for (const auto& c : kCases) {
    ScriptedSource source;
    RecordingView view(source);
    EXPECT_THROW_MSG(morvane::testing::RunSettings(c.settings, view, source), rtl::Error,
                     c.message);
    EXPECT_TRUE(view.rows.empty());
  }
  // After the first NUL nothing counts; with no rows to make nothing is looked at, and the special
  // set only where a position draws from it.
  GenerationSettings settings = settingsOf(std::string("ab\0\t", 4), "");
  settings.count = 1;
  settings.length = 0;
  ScriptedSource source;
  RecordingView view(source);
  EXPECT_NO_THROW(morvane::testing::RunSettings(settings, view, source));
  // With count 0 the tab in the special set is not checked at all.
  settings = settingsOf("\t", "");
  settings.count = 0;
  EXPECT_NO_THROW(morvane::testing::RunSettings(settings, view, source));
  // With the special class unticked, or a mask with no 'S' or '?', the tab is never reached. The
  // real random source stands in because only the number of rows is checked.
  for (const auto& [classes, mask] : {std::pair{kLower, ""}, std::pair{kLower | kSpecial, "LN"}}) {
    settings = settingsOf("\t", mask);
    settings.classSet = classes;
    settings.count = 2;
    settings.length = 3;
    struct : morvane::testing::TextRowView {
      void TextRowReady(const std::string&) override { ++rows; }
      int rows = 0;
    } made;
    RandomSource random;
    morvane::testing::RunSettings(settings, made, random);
    EXPECT_EQ(made.rows, 2) << mask;
  }
}

// A hash's cost must be one its method takes, and asks for a method.
TEST(PlanRun, TakesAHashCostWithinItsMethodsRange) {
  // Each case either gives the accepted cost back from PlanRun or expects the exact refusal text.
  const struct {
    std::optional<rtl::HashMethod> method;
    std::int64_t cost;
    const char* refusal;  // nullptr: accepted
  } kCases[] = {
      {rtl::HashMethod::Bcrypt, 4, nullptr},
      {rtl::HashMethod::Bcrypt, 31, nullptr},
      {rtl::HashMethod::Bcrypt, 3, "bcrypt hashes take a cost of 4 to 31, not 3"},
      {rtl::HashMethod::Bcrypt, 32, "bcrypt hashes take a cost of 4 to 31, not 32"},
      {rtl::HashMethod::Yescrypt, 0, "yescrypt hashes take a cost of 1 to 11, not 0"},
      {rtl::HashMethod::Yescrypt, 11, nullptr},
      {rtl::HashMethod::Sha512Crypt, 999,
       "sha512crypt hashes take a cost of 1000 to 999999999, "
       "not 999"},
      {rtl::HashMethod::Sha256Crypt, -1,
       "sha256crypt hashes take a cost of 1000 to 999999999, "
       "not -1"},
      {std::nullopt, 5, "Only hashes have a cost; give a hash method"},
  };
  for (const auto& c : kCases) {
    GenerationSettings settings;
    settings.hash = c.method;
    settings.hashCost = c.cost;
    if (c.refusal == nullptr) {
      // The plan holds the cost as an unsigned value, so the signed test value is cast before
      // comparing.
      EXPECT_EQ(PlanRun(settings).hashCost, static_cast<unsigned long>(c.cost));
      continue;
    }
    EXPECT_THROW_MSG(PlanRun(settings), PlanError, c.refusal);
    settings.count = 0;  // nothing made, nothing refused
    EXPECT_NO_THROW(PlanRun(settings));
  }
  // With a method set and the cost left at its default, the plan's cost is 0.
  GenerationSettings settings;
  settings.hash = rtl::HashMethod::Bcrypt;
  EXPECT_EQ(PlanRun(settings).hashCost, 0u);  // the method's default
}

}  // namespace
}  // namespace morvane::engine
