// Pronounceable passwords: every string of small lengths listed and read against the grammar as
// docs/pronounceable.md gives it (written out here apart from the engine), counted, and drawn
// once each from the numbers below the count; the refusals; the production path against the
// reference on fixed keys.
#include "engine/pronounceable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/entropy.h"
#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/random_source.h"
#include "engine/reference_run.h"
#include "pronounceable_listing.h"
#include "rank_source.h"
#include "reference_check.h"
#include "rtl/utf8.h"
#include "scripted_source.h"
#include "tests/support/expect_error.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

using testing::Case;
using testing::Listed;
using testing::RankSource;
using testing::ScriptedSource;
using testing::SettingsOf;

using RecordingView = testing::RowsView;

// The count is every string the grammar makes, listed one by one, and the numbers below it draw
// each of them exactly once: the draw is uniform, and the entropy log2 of the count.
TEST(Pronounceable, EveryStringIsCountedAndDrawnOnce) {
  // Letters left out keep the lists short enough to walk; the clusters stay.
  const std::string notAbst = "cdefghijklmnopqruvwxyz";
  const std::string notAeost = "bcdfghijklmnpqruvwxyz";
  const std::string notClusters = "bdfgjklmnpquvwxyz";  // a c e h i o r s t stay
  const Case kCases[] = {
      {"lower case, 2", kLower, "", "", 2, {}},
      {"lower case, 3", kLower, "", "", 3, {}},
      {"lower case, 4", kLower, "", "", 4, {}},
      {"clusters of three", kLower, "", notClusters, 6, {}},
      {"both cases", kUpper | kLower, "", "", 3, {}},
      {"capitals alone, some left out", kUpper, "", "AEIOB", 4, {}},
      {"digits between chunks, one at least",
       kLower | kDigit,
       "",
       notAbst + "01234569",
       5,
       {0, 0, 1, 0}},
      {"special characters, a repeat", kLower | kSpecial, "#%#", notAeost, 5, {0, 0, 0, 1}},
      {"every class",
       kUpper | kLower | kDigit | kSpecial,
       "#",
       "BCDFGHJKLMNPQRSTVWXZbcdfghjklmnpqrstvwxz03456789",
       5,
       {1, 1, 1, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::set<std::string> listed = Listed(c);
    ASSERT_FALSE(listed.empty());
    const RunPlan plan = PlanRun(SettingsOf(c));
    const CountedStrings& counted = *plan.Characters()->pronounceable;
    ASSERT_EQ(counted.Total(), BigNumber(listed.size()));
    EXPECT_NEAR(PasswordEntropyBits(plan), std::log2(static_cast<double>(listed.size())), 1e-9);
    std::map<std::string, int> drawn;
    CountedStrings::Scratch scratch;
    for (std::uint64_t rank = 0; rank < listed.size(); ++rank) {
      RankSource source(counted.Total(), rank);
      std::u32string password;
      counted.Draw(source, scratch, password);
      EXPECT_EQ(source.PiecesLeft(), 0);
      ++drawn[rtl::EncodeUtf8(password)];
    }
    EXPECT_EQ(drawn.size(), listed.size());
    for (const auto& [password, times] : drawn) {
      EXPECT_EQ(times, 1) << password;
      EXPECT_TRUE(listed.contains(password)) << password;
    }
  }
}

// A password is one Draw below the count and nothing else: the first and the last number.
TEST(Pronounceable, APasswordIsOneNumberBelowTheCount) {
  GenerationSettings settings = SettingsOf({"", kLower, "", "", 2, {}});
  const std::size_t count = Listed({"", kLower, "", "", 2, {}}).size();
  for (const auto& [number, password] : std::vector<std::pair<std::uint32_t, std::string>>{
           {0, "ab"}, {static_cast<std::uint32_t>(count - 1), "zu"}}) {
    ScriptedSource source;
    source.Then(static_cast<std::uint32_t>(count), number);
    RecordingView view;
    morvane::testing::RunSettings(settings, view, source);
    EXPECT_EQ(view.rows, std::vector<std::string>{password});
  }
}

// Settings that make no pronounceable password, or none that could be told apart, or whose count
// takes too much memory, are refused naming the setting.
TEST(Pronounceable, SettingsItCannotMakeAreRefusedByName) {
  GenerationSettings masked = SettingsOf({"", kLower, "", "", 8, {}});
  masked.maskMode = true;
  masked.mask = "LLL";
  const struct {
    const char* name;
    GenerationSettings settings;
    Setting setting;
    PlanFault fault;
    const char* message;
  } kCases[] = {
      {"a mask", masked, Setting::Pronounceable, PlanFault::Conflict,
       "A mask already says the class of every character"},
      {"no letters", SettingsOf({"", kDigit | kSpecial, "#", "", 8, {}}), Setting::Pronounceable,
       PlanFault::Conflict,
       "Pronounceable passwords need letters: tick upper-case or lower-case letters"},
      {"a letter in the special set", SettingsOf({"", kLower | kSpecial, "#x", "", 8, {}}),
       Setting::Pronounceable, PlanFault::Conflict,
       "The special set holds x, which a pronounceable password could not tell from a letter or "
       "digit"},
      {"one letter", SettingsOf({"", kLower, "", "", 1, {}}), Setting::Pronounceable,
       PlanFault::Conflict, "No pronounceable password has a length of 1"},
      {"a digit in four", SettingsOf({"", kLower | kDigit, "", "", 4, {0, 0, 1, 0}}),
       Setting::MinimumCount, PlanFault::Conflict,
       "No pronounceable password of length 4 meets these minimum counts"},
      {"too large",
       SettingsOf({"", kUpper | kLower | kDigit | kSpecial, "#", "", 600, {3, 3, 3, 3}}),
       Setting::Pronounceable, PlanFault::TooLarge,
       "Counting the pronounceable passwords of 600 characters would take 6786 MiB; the most "
       "it may take is 64 MiB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GenerationSettings settings = c.settings;
    testing::ExpectRefused(settings, c.setting, c.fault, c.message);
  }
  // The longest the documentation promises, with every class at least once.
  GenerationSettings longest = SettingsOf(
      {"", kUpper | kLower | kDigit | kSpecial, std::string(kDefaultSpecialSet), "", 64, {}});
  longest.eachClass = true;
  EXPECT_TRUE(PlanRun(longest).MakesRows());
  const StringAutomaton automaton = PronounceableAutomaton(
      kUpper | kLower | kDigit | kSpecial, Exclusions(), U"~!#$%^&*()_+`-=,./\\<>?|:;");
  EXPECT_LE(CountedStrings::BytesFor(automaton, {1, 1, 1, 1}, 205), kMaxCountingBytes);
  EXPECT_GT(CountedStrings::BytesFor(automaton, {1, 1, 1, 1}, 206), kMaxCountingBytes);
  EXPECT_LE(CountedStrings::BytesFor(automaton, {}, 937), kMaxCountingBytes);
}

// The production path makes what the reference makes from the same keystream, on the calling
// thread and on workers.
TEST(Pronounceable, TheProductionPathDrawsAsTheReference) {
  GenerationSettings settings =
      SettingsOf({"", kUpper | kLower | kDigit | kSpecial, "#\xC3\xA9!", "0O", 40, {0, 0, 2, 1}});
  settings.count = 30;
  testing::ExpectProductionDrawsAsReference(settings);
}

}  // namespace
}  // namespace morvane::engine
