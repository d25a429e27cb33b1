// The vector pool fills against the plain template on the same keystream: every candidate, every
// pick and the words left over must agree, across rejected words, refills and re-keys.
#include "engine/pool_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/password_maker.h"
#include "engine/pool_fill_internal.h"
#include "engine/random_source.h"
#include "rtl/utf8.h"
#include "tests/support/scripts.h"

namespace morvane::engine {

// How GoogleTest prints the parameter (found beside FillPath): by the path's name, which is also
// the test's, so that a path this machine lacks shows as skipped by name.
static void PrintTo(FillPath path, std::ostream* out) {
  *out << FillPathName(path);
}

namespace {

constexpr std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                   0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// Special sets of code points: every value 1 .. 255 in turn, or those mixed with characters
// from every plane beyond Latin-1 (the euro sign, CJK, emoji).
std::u32string SpecialSetOf(std::size_t length, bool beyondLatin1) {
  std::u32string set(length, U'\0');
  for (std::size_t i = 0; i < length; ++i) {
    const auto latin1 = static_cast<char32_t>(1 + (i * 37) % 255);
    const char32_t beyond[] = {latin1, U'\u20AC', static_cast<char32_t>(0x4E00 + (i * 7) % 400),
                               static_cast<char32_t>(0x1F300 + (i * 11) % 300)};
    set[i] = beyondLatin1 ? beyond[i % 4] : latin1;
  }
  return set;
}

std::vector<DrawRule> EveryRule() {
  std::vector<DrawRule> rules;
  for (DrawMode mode = 0; mode <= 15; ++mode)
    rules.push_back(DrawRule::Mode(mode));
  for (RuleKind kind : {RuleKind::Upper, RuleKind::Lower, RuleKind::Digit, RuleKind::Special}) {
    rules.push_back(DrawRule::Class(kind));
  }
  for (const char32_t literal : {U'\u00E9', U'\u20AC', U'\U0001F511'})
    rules.push_back(DrawRule::Literal(literal));
  return rules;
}

std::string RuleName(DrawRule rule) {
  static const char* kKinds[] = {"Upper", "Lower", "Digit", "Special", "Literal", "Mode"};
  return std::string(kKinds[static_cast<int>(rule.kind)]) + " " + std::to_string(rule.value);
}

// The codes of a filled pool's candidates.
CandidatePool Codes(const DrawTables& tables, const PreparedRule& rule, const PoolRecord& pool) {
  CandidatePool codes;
  for (int i = 0; i < kCandidateCount; ++i)
    codes[i] = CandidateCode(tables, rule, pool, static_cast<std::uint32_t>(i));
  return codes;
}

// Two sources on one key; the reference one only ever sees the template's Draw calls. The tested
// one makes its keystream by OpenSSL for an odd skip, where the fill path marks its words, and
// on the fastest path otherwise (VAES, which marks them as it makes them, where the machine has
// it).
struct Lockstep {
  explicit Lockstep(std::size_t skipWords) {
    if (skipWords % 2 != 0)
      tested.UseKeystreamPath(KeystreamPath::OpenSsl);
    reference.SeedForTesting(kKey);
    tested.SeedForTesting(kKey);
    for (std::size_t i = 0; i < skipWords; ++i) {
      reference.Draw(100);
      tested.Draw(100);
    }
  }
  // Both sources must go on with the same words.
  void ExpectInStep(const std::string& where) {
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(tested.Draw(1u << 20), reference.Draw(1u << 20)) << where;
  }
  RandomSource reference;
  RandomSource tested;
};

// Lengths around every register and lookup size, the window's default set, and sets long
// enough that their draws are rejected a third of the time (21846) or need 32-bit words.
const std::size_t kSpecialLengths[] = {1,  2,  15,  16,    17,    25,    32,    33,   63,
                                       64, 65, 255, 21846, 40000, 65535, 65536, 70000};

class EveryFillPath : public ::testing::TestWithParam<FillPath> {};

TEST_P(EveryFillPath, MatchesTheTemplateForEveryRuleAndSpecialSet) {
  const FillPath path = GetParam();
  if (!FillPathSupported(path))
    GTEST_SKIP() << FillPathName(path) << " is not available on this machine";
  for (const std::size_t length : kSpecialLengths) {
    for (const bool beyondLatin1 : {false, true}) {
      const std::u32string specials = SpecialSetOf(length, beyondLatin1);
      const DrawTables tables(specials);
      for (const DrawRule rule : EveryRule()) {
        const PreparedRule prepared(tables, rule);
        // Each skip shifts where the blocks meet the end of a buffer.
        for (const std::size_t skip : {0, 1, 7}) {
          const std::string where = std::string(FillPathName(path)) + ", " + RuleName(rule) +
                                    (beyondLatin1 ? ", set beyond Latin-1" : ", Latin-1 set") +
                                    " of " + std::to_string(length) + ", skip " +
                                    std::to_string(skip);
          Lockstep sources(skip);
          CandidatePool expected;
          PoolRecord pool;
          // Nine characters of a mixed mode read about two refills' worth of words.
          for (int c = 0; c < 9; ++c) {
            const char32_t want = NextCharacter(sources.reference, rule, specials, expected);
            FillPool(path, sources.tested, tables, prepared, pool);
            ASSERT_EQ(Codes(tables, prepared, pool), expected) << where << ", character " << c;
            const std::uint32_t pick = DrawPick(sources.tested, prepared, pool);
            ASSERT_EQ(static_cast<char32_t>(CandidateCode(tables, prepared, pool, pick)), want)
                << where;
          }
          sources.ExpectInStep(where);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FillPool, EveryFillPath, ::testing::ValuesIn(kFillPaths),
                         [](const ::testing::TestParamInfo<FillPath>& test) {
                           return std::string(FillPathName(test.param));
                         });

// Character after character as the production maker makes them: straight from the marks where
// that can be done, through a record otherwise. Every path gives the template's characters over
// several refills, for every rule, and where only first draws reject, most come from the marks.
TEST_P(EveryFillPath, MakesTheTemplatesCharactersFromTheMarks) {
  const FillPath path = GetParam();
  if (!FillPathSupported(path))
    GTEST_SKIP() << FillPathName(path) << " is not available on this machine";
  for (const std::size_t length : {1, 10, 25, 26, 30, 255, 21846, 70000}) {
    const std::u32string specials = SpecialSetOf(length, true);
    const DrawTables tables(specials);
    for (const DrawRule rule : EveryRule()) {
      const PreparedRule prepared(tables, rule);
      for (const std::size_t skip : {0, 3}) {
        const std::string where = std::string(FillPathName(path)) + ", " + RuleName(rule) +
                                  ", set of " + std::to_string(length) + ", skip " +
                                  std::to_string(skip);
        Lockstep sources(skip);
        CandidatePool expected;
        PoolRecord pool;
        int marked = 0;
        // About eight refills' worth of a mixed mode's characters.
        constexpr int kCharacters = 64;
        for (int c = 0; c < kCharacters; ++c) {
          const char32_t want = NextCharacter(sources.reference, rule, specials, expected);
          std::int32_t code = MarkedCharacter(path, sources.tested, tables, prepared);
          if (code >= 0) {
            ++marked;
          } else {
            FillPool(path, sources.tested, tables, prepared, pool);
            code = CandidateCode(tables, prepared, pool, DrawPick(sources.tested, prepared, pool));
          }
          ASSERT_EQ(static_cast<char32_t>(code), want) << where << ", character " << c;
        }
        sources.ExpectInStep(where);
        if (prepared.firstOnly && prepared.firstBound <= 0xFFFF) {
          EXPECT_GE(marked, kCharacters / 2) << where;
        }
      }
    }
  }
}

// The marks a path makes of a buffer's words: every word at least the bound, and the counts
// before each mask, for the bounds of the rules and the extremes.
TEST_P(EveryFillPath, MarksEveryWordAtLeastTheBound) {
  const FillPath path = GetParam();
  if (!FillPathSupported(path))
    GTEST_SKIP() << FillPathName(path) << " is not available on this machine";
  RandomSource source;
  source.SeedForTesting(kKey);
  source.Draw(1u << 16);
  const std::uint8_t* words = source.Pending() - 18;  // the buffer, from its first byte
  constexpr std::size_t kMasks = RandomSource::kBufferSize / 128;
  for (const std::uint16_t bound :
       std::initializer_list<std::uint16_t>{1, 2, 650, 32768, 64896, 65000, 65534, 65535}) {
    std::uint64_t marks[kMasks];
    std::uint16_t before[kMasks + 1];
    fill::MarkWordsOf(path)(words, RandomSource::kBufferSize, bound, marks, before);
    std::uint32_t marked = 0;
    for (std::size_t k = 0; k < kMasks; ++k) {
      ASSERT_EQ(before[k], marked) << "bound " << bound << ", mask " << k;
      for (std::size_t j = 0; j < 64; ++j) {
        const bool atLeast = fill::WordAt(words, 64 * k + j) >= bound;
        ASSERT_EQ(((marks[k] >> j) & 1) != 0, atLeast) << "bound " << bound << ", word " << j;
        marked += atLeast ? 1 : 0;
      }
    }
    ASSERT_EQ(before[kMasks], marked) << "bound " << bound;
  }
}

// A pool whose last words end the buffer: the pick refills it, so the record must keep the
// words it reads candidates from before the pick, on every path, whether the source marked the
// buffer's words or not. For a few keys, the pool starts at every word of the first buffer in
// turn; where the pick refills (about once a key), the pool and the pick must be the template's.
TEST_P(EveryFillPath, KeepsThePoolsWordsWhenThePickRefills) {
  const FillPath path = GetParam();
  if (!FillPathSupported(path))
    GTEST_SKIP() << FillPathName(path) << " is not available on this machine";
  const std::u32string specials = SpecialSetOf(25, false);
  const DrawTables tables(specials);
  // A source on key k whose next word is word skip of its first buffer. A fill made before
  // has the buffer marked.
  const auto startAt = [](RandomSource& source, std::uint8_t k, std::size_t skip) {
    std::uint8_t key[16] = {k};
    source.SeedForTesting(key);
    source.Draw(1u << 16);  // the first word; no leftover
    source.Advance(2 * skip);
  };
  // One class (two candidates a word) and four (one a word).
  for (const DrawMode mode : {2, 15}) {
    const DrawRule rule = DrawRule::Mode(mode);
    const PreparedRule prepared(tables, rule);
    int refills = 0;
    for (std::uint8_t k = 1; k <= 3; ++k) {
      for (std::size_t skip = 0; 2 * skip + 2 < RandomSource::kBufferSize - 16; ++skip) {
        const bool marked = k != 3;
        RandomSource tested;
        PoolRecord pool;
        if (marked)
          FillPool(path, tested, tables, prepared, pool);
        startAt(tested, k, skip);
        ASSERT_EQ(tested.WordsMarked(prepared.firstBound), marked);
        FillPool(path, tested, tables, prepared, pool);
        if (tested.DrawStaysInBuffer(kCandidateCount - 1))
          continue;
        ++refills;
        RandomSource reference;
        startAt(reference, k, skip);
        CandidatePool expected;
        const char32_t want = NextCharacter(reference, rule, specials, expected);
        const std::uint32_t pick = DrawPick(tested, prepared, pool);
        const std::string where = "mode " + std::to_string(mode) + ", key " + std::to_string(k) +
                                  ", skip " + std::to_string(skip) +
                                  (marked ? ", marked" : ", not marked");
        ASSERT_EQ(Codes(tables, prepared, pool), expected) << where;
        ASSERT_EQ(static_cast<char32_t>(CandidateCode(tables, prepared, pool, pick)), want)
            << where;
        ASSERT_EQ(tested.Draw(1u << 20), reference.Draw(1u << 20)) << where;
      }
    }
    EXPECT_GE(refills, 3) << "mode " << mode << ": the pick seldom refilled";
  }
}

// The vector tests divide words by a mixed rule's share leftover (650) and by a single class's
// fresh k (every n up to 256) with one high multiply; the division must be exact for every word.
TEST(Divider16, ExactForEveryDivisorTheRulesUse) {
  std::vector<std::uint32_t> divisors = {fill::kShareDivisor};
  for (std::uint32_t n = 1; n <= 256; ++n)
    divisors.push_back(RandomSource::FreshStep(n));
  for (const std::uint32_t divisor : divisors) {
    const fill::Divider16 divider = fill::MakeDivider16(divisor);
    for (std::uint32_t word = 0; word < 0x10000; ++word)
      ASSERT_EQ(fill::Divide16(word, divider), word / divisor) << word << " / " << divisor;
  }
}

// A candidate's code divides a leftover by the draw's step from it (by a multiply): exact for
// the step of every class size from a share's leftover or a pair's first draw, over every word.
TEST(DivideByReciprocal, ExactForEveryLeftoverStep) {
  std::vector<std::uint32_t> divisors;
  for (std::uint32_t n = 1; n <= 256; ++n) {
    divisors.push_back(RandomSource::FreshStep(n) / n);
    if (n <= 100)
      divisors.push_back(fill::kShareDivisor / n);
  }
  divisors.push_back(0xFFFF);
  divisors.push_back(0x10000);
  for (const std::uint32_t divisor : divisors) {
    const std::uint64_t reciprocal = fill::Reciprocal(divisor);
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
      ASSERT_EQ(fill::DivideByReciprocal(word, reciprocal), word / divisor)
          << word << " / " << divisor;
    }
  }
}

// The scalar path finds the back word a stretch of rejected words ends on by the rank of a set
// bit: right for every rank in words of every density.
TEST(SelectBitByHalves, FindsEveryRank) {
  std::uint64_t m = 0x9E3779B97F4A7C15u;
  for (int round = 0; round < 2000; ++round) {
    m = m * 6364136223846793005u + 1442695040888963407u;
    // Dense and sparse words as well as halves of both.
    const std::uint64_t words[] = {m, m | (m >> 7), m & (m >> 3), ~std::uint64_t{0} << (m % 64)};
    for (const std::uint64_t word : words) {
      unsigned rank = 0;
      for (unsigned bit = 0; bit < 64; ++bit) {
        if (((word >> bit) & 1) != 0) {
          ASSERT_EQ(fill::SelectBitByHalves(word, rank++), bit) << std::hex << word;
        }
      }
    }
  }
}

TEST(FillPool, NulEndsTheSpecialSet) {
  const std::u32string specials(U"ab\0cd", 5);
  const DrawTables tables(specials);
  EXPECT_EQ(tables.SpecialLength(), 2u);
  Lockstep sources(0);
  CandidatePool expected;
  PoolRecord pool;
  NextCharacter(sources.reference, DrawRule::Mode(4), specials, expected);
  const PreparedRule rule(tables, DrawRule::Mode(4));
  FillPool(FastestFillPath(), sources.tested, tables, rule, pool);
  const CandidatePool codes = Codes(tables, rule, pool);
  EXPECT_EQ(codes, expected);
  for (const std::int32_t code : codes)
    EXPECT_TRUE(code == 'a' || code == 'b') << code;
}

TEST(FillPool, AnEmptySpecialSetFailsOnlyForRulesThatReachIt) {
  const DrawTables tables(U"");
  RandomSource source;
  PoolRecord pool;
  const auto fill = [&](DrawRule rule) {
    FillPool(FastestFillPath(), source, tables, PreparedRule(tables, rule), pool);
  };
  for (const DrawRule rule : EveryRule()) {
    const bool reaches = rule == DrawRule::Class(RuleKind::Special) ||
                         (rule.kind == RuleKind::Mode && rule.value >= 4 && rule.value != 5 &&
                          rule.value != 6 && rule.value != 8 && rule.value != 11);
    if (reaches) {
      EXPECT_THROW(fill(rule), std::invalid_argument) << RuleName(rule);
    } else {
      EXPECT_NO_THROW(fill(rule)) << RuleName(rule);
    }
  }
}

// The production maker makes what the template makes from the same keystream, password after
// password, in length mode and in mask mode.
TEST(PasswordMaker, MakesThePasswordsOfTheTemplate) {
  const auto lengthMode = [](ClassSet classSet, std::int32_t length) {
    GenerationSettings settings;
    settings.classSet = classSet;
    settings.length = length;
    return settings;
  };
  const auto maskMode = [](ClassSet classSet, std::string mask = "ULNS?-uln s*\xC3\xA9UU") {
    GenerationSettings settings;
    settings.classSet = classSet;
    settings.maskMode = true;
    settings.mask = std::move(mask);
    return settings;
  };
  std::vector<GenerationSettings> cases = {lengthMode(15, 6), lengthMode(14, 5), lengthMode(2, 3),
                                           maskMode(0),       maskMode(4),       maskMode(15)};
  for (auto& settings : cases)
    settings.specialSet = std::string(kDefaultSpecialSet);
  // Every script, as the special set and as mask literals beside the classes.
  for (const auto& script : testing::kScriptTexts) {
    for (GenerationSettings settings : {lengthMode(8, 7), lengthMode(15, 9),
                                        maskMode(12, "S-" + std::string(script.utf8) + "?N")}) {
      settings.specialSet = std::string(script.utf8);
      cases.push_back(settings);
    }
  }
  // Each case on both keystream paths in turn (the skip's parity).
  std::size_t skip = 2;
  for (const GenerationSettings& settings : cases) {
    const std::string where = (settings.maskMode ? "mask, class set " : "length, class set ") +
                              std::to_string(settings.classSet) + ", special set " +
                              settings.specialSet + ", skip " + std::to_string(skip);
    const RunPlan plan = PlanRun(settings);
    Lockstep sources(skip++);
    PasswordMaker maker(plan);
    const DrawMode mode = DrawModeFor(settings.classSet);
    CandidatePool pool;
    for (int row = 0; row < 2; ++row) {
      std::string want;
      if (settings.maskMode) {
        want = PasswordFromMask(sources.reference, settings.mask, mode, settings.specialSet, pool);
      } else {
        for (std::int32_t i = 0; i < settings.length; ++i) {
          rtl::AppendUtf8(want, NextCharacter(sources.reference, DrawRule::Mode(mode),
                                              settings.specialSet, pool));
        }
      }
      std::string password(maker.Bytes(), '\0');
      password.resize(maker.Make(sources.tested, password.data()));
      EXPECT_EQ(password, want) << where << ", row " << row;
    }
    sources.ExpectInStep(where);
  }
}

}  // namespace
}  // namespace morvane::engine
