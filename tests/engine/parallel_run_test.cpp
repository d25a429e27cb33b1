// Runs on the production source: the rows the worker threads make, the order and thread they
// are reported on, and every way a run can fail part-way.
#include "engine/parallel_run.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/character_draw.h"
#include "engine/mask_template.h"
#include "engine/random_source.h"
#include "engine/word_list.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"
#include "tests/support/expect_error.h"
#include "tests/support/text_rows.h"

namespace morvane::engine {
namespace {

void KeyFor(unsigned worker, RandomSource& source) {
  std::uint8_t key[16] = {};
  key[0] = static_cast<std::uint8_t>(0x40 + worker);
  source.SeedForTesting(key);
}

// Keeps the rows and checks that each comes on the thread that called Run.
class RecordingView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    rows.push_back(row);
    if (failAtRow != 0 && rows.size() == failAtRow)
      throw std::runtime_error("view failed");
  }
  std::vector<std::string> rows;
  std::size_t failAtRow = 0;

 private:
  std::thread::id caller_ = std::this_thread::get_id();
};

// The password the plain template makes next from source.
std::string TemplatePassword(RandomSource& source, const GenerationSettings& settings) {
  CandidatePool pool;
  const DrawMode mode = DrawModeFor(settings.classSet);
  std::string password;
  if (settings.wordMode) {
    // The plan's words (of the lengths and in the case asked for); the rest drawn here.
    const RunPlan plan = PlanRun(settings);
    const WordList& list = *plan.Words()->list;
    const std::u32string separators =
        rtl::CodePointsOf(settings.separatorSet.value_or(""), "The separator set");
    const auto separator = [&] {
      if (!settings.separatorSet)
        return settings.separator;
      return rtl::EncodeUtf8(std::u32string(
          1, separators[source.Draw(static_cast<std::uint32_t>(separators.size()))]));
    };
    for (int i = 0; i < settings.words; ++i) {
      if (i != 0)
        password += separator();
      password += list[source.Draw(static_cast<std::uint32_t>(list.Size()))];
    }
    if (settings.padDigits > 0 || settings.padSymbols > 0)
      password += separator();
    for (int i = 0; i < settings.padDigits; ++i)
      password += static_cast<char>('0' + source.Draw(10));
    const std::u32string symbols = rtl::CodePointsOf(settings.specialSet, "The special set");
    for (int i = 0; i < settings.padSymbols; ++i)
      rtl::AppendUtf8(password, symbols[source.Draw(static_cast<std::uint32_t>(symbols.size()))]);
  } else if (settings.maskMode) {
    for (const char32_t c : rtl::CodePointsOf(UpToNul(settings.mask), "The mask")) {
      rtl::AppendUtf8(password, NextCharacter(source, RuleForMaskCharacter(c, mode),
                                              settings.specialSet, pool));
    }
  } else {
    for (int i = 0; i < settings.length; ++i) {
      rtl::AppendUtf8(password,
                      NextCharacter(source, DrawRule::Mode(mode), settings.specialSet, pool));
    }
  }
  return password;
}

RunThreads Threads(unsigned workers, std::size_t rowsPerChunk) {
  RunThreads threads;
  threads.workers = workers;
  threads.rowsPerChunk = rowsPerChunk;
  threads.minimumCharacters = 0;
  threads.minimumWords = 0;
  threads.keyWorker = [](RandomSource& source, unsigned worker) { KeyFor(worker, source); };
  return threads;
}

TEST(ParallelRun, EachWorkerMakesItsChunksInOrderFromItsOwnSource) {
  GenerationSettings lengthMode;
  lengthMode.classSet = kUpper | kLower | kDigit | kSpecial;
  lengthMode.specialSet = std::string(kDefaultSpecialSet);
  lengthMode.length = 7;
  lengthMode.count = 23;
  lengthMode.enumerate = true;
  GenerationSettings maskMode = lengthMode;
  maskMode.maskMode = true;
  maskMode.mask = "U-?S\xC3\xA9NNL";
  maskMode.classSet = kDigit;
  maskMode.userListActive = true;
  for (int r = 0; r < 23; ++r)
    maskMode.userNames.push_back("user" + std::to_string(r));
  // Passwords of varying length in bytes: each takes the room of the longest.
  GenerationSettings scripts = lengthMode;
  scripts.specialSet = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91";  // a, é, €, an emoji
  // Passphrases of varying length: each takes the room of the longest words.
  GenerationSettings passphrases = lengthMode;
  passphrases.wordMode = true;
  passphrases.words = 5;
  passphrases.separator = "\xC2\xB7";
  // Every passphrase style: each part a draw of its own.
  GenerationSettings styles = passphrases;
  styles.separatorSet = "+\xC2\xB7";
  styles.wordCase = WordCase::Random;
  styles.padDigits = 2;
  styles.padSymbols = 2;
  styles.specialSet = "!\xE2\x82\xAC";
  styles.minWordLength = 5;

  struct Case {
    const char* name;
    const GenerationSettings& settings;
    unsigned workers;
    std::size_t rowsPerChunk;
  };
  for (const Case& c :
       {Case{"length mode", lengthMode, 2, 3}, Case{"mask mode", maskMode, 3, 2},
        Case{"one row per chunk", lengthMode, 2, 1},
        Case{"special set beyond ASCII", scripts, 2, 3}, Case{"passphrases", passphrases, 2, 4},
        Case{"passphrase styles", styles, 3, 2}}) {
    const std::size_t chunks = (23 + c.rowsPerChunk - 1) / c.rowsPerChunk;
    std::mutex mutex;
    std::vector<unsigned> madeBy(chunks, c.workers);
    RunThreads threads = Threads(c.workers, c.rowsPerChunk);
    threads.chunkTaken = [&](std::size_t chunk, unsigned worker) {
      std::lock_guard lock(mutex);
      madeBy.at(chunk) = worker;
    };
    RandomSource unused;
    RecordingView view;
    const std::string last = morvane::testing::RunSettings(c.settings, view, unused, threads);

    // Each worker's chunks, in the order it took them, come from its own source.
    std::vector<std::unique_ptr<RandomSource>> references;
    for (unsigned w = 0; w < c.workers; ++w) {
      references.push_back(std::make_unique<RandomSource>());
      KeyFor(w, *references.back());
    }
    std::vector<std::string> expected;
    for (int k = 1; k <= c.settings.count; ++k) {
      const unsigned worker = madeBy[static_cast<std::size_t>(k - 1) / c.rowsPerChunk];
      ASSERT_LT(worker, c.workers) << c.name << ": nobody took the chunk of row " << k;
      std::string row = rtl::IntToStr(k) + " - ";
      if (c.settings.userListActive)
        row += c.settings.userNames[k - 1] + "       ";
      expected.push_back(row + TemplatePassword(*references[worker], c.settings));
    }
    EXPECT_EQ(last, expected.back()) << c.name;
    EXPECT_EQ(view.rows, expected) << c.name;
  }
}

TEST(ParallelRun, ASmallRunDrawsFromTheCallersSourceOnTheCallingThread) {
  const std::uint8_t key[16] = {7};
  RandomSource source;
  RandomSource reference;
  source.SeedForTesting(key);
  reference.SeedForTesting(key);
  GenerationSettings settings;  // ten rows of nine lower-case letters
  std::vector<std::string> expected;
  for (int k = 0; k < settings.count; ++k)
    expected.push_back(TemplatePassword(reference, settings));
  RecordingView view;
  EXPECT_EQ(morvane::testing::RunSettings(settings, view, source), expected.back());
  EXPECT_EQ(view.rows, expected);
  EXPECT_EQ(source.Draw(0xFFFFFFFFu), reference.Draw(0xFFFFFFFFu));
}

TEST(ParallelRun, AShortUserListStopsAtTheFirstRowWithoutAName) {
  for (const std::size_t names : {0, 1, 7, 8}) {
    GenerationSettings settings;
    settings.length = 3;
    settings.count = 40;
    settings.userListActive = true;
    for (std::size_t n = 0; n < names; ++n)
      settings.userNames.push_back(std::to_string(n) + "n");
    RandomSource source;
    RecordingView view;
    EXPECT_THROW_MSG(morvane::testing::RunSettings(settings, view, source, Threads(2, 2)),
                     rtl::Error, "List index out of bounds (" + std::to_string(names) + ")");
    ASSERT_EQ(view.rows.size(), names);
    for (std::size_t n = 0; n < names; ++n) {
      EXPECT_EQ(view.rows[n].substr(0, view.rows[n].size() - 3), settings.userNames[n] + "       ");
    }
  }
}

TEST(ParallelRun, FailuresOfTheViewAndOfAWorkerReachTheCaller) {
  GenerationSettings settings;
  settings.length = 50;
  settings.count = 500;
  {
    RandomSource source;
    RecordingView view;
    view.failAtRow = 5;
    EXPECT_THROW(morvane::testing::RunSettings(settings, view, source, Threads(2, 1)),
                 std::runtime_error);
    EXPECT_EQ(view.rows.size(), 5u);
  }
  {
    // The worker that takes the fourth chunk fails, whichever it is: a failure at its start
    // could come after the other worker had made every row, which is no failure of the run.
    RunThreads threads = Threads(2, 4);
    threads.chunkTaken = [](std::size_t chunk, unsigned) {
      if (chunk == 3)
        throw std::runtime_error("worker failed");
    };
    RandomSource source;
    RecordingView view;
    EXPECT_THROW_MSG(morvane::testing::RunSettings(settings, view, source, threads),
                     std::runtime_error, "worker failed");
    // No row after the failure: what was reported is a prefix of the run, in order.
    EXPECT_LE(view.rows.size(), 12u);
    for (std::size_t r = 0; r < view.rows.size(); ++r)
      EXPECT_EQ(view.rows[r].size(), 50u);
  }
}

TEST(ParallelRun, MakesEveryRowOnceInOrderWithTheRightCharacters) {
  // Kernel-keyed workers and chunks chosen by the run itself, as the command line runs it.
  GenerationSettings settings;
  settings.classSet = kDigit;
  settings.length = 64;
  settings.count = 3001;
  settings.enumerate = true;
  RandomSource source;
  RecordingView view;
  RunThreads threads;
  threads.minimumCharacters = 0;
  threads.minimumWords = 0;
  threads.workers = 2;
  const std::string last = morvane::testing::RunSettings(settings, view, source, threads);
  ASSERT_EQ(view.rows.size(), 3001u);
  EXPECT_EQ(last, view.rows.back());
  for (std::size_t k = 1; k <= view.rows.size(); ++k) {
    const std::string prefix = rtl::IntToStr(static_cast<std::int64_t>(k)) + " - ";
    const std::string& row = view.rows[k - 1];
    ASSERT_EQ(row.compare(0, prefix.size(), prefix), 0) << row;
    ASSERT_EQ(row.size(), prefix.size() + 64) << row;
    ASSERT_EQ(row.find_first_not_of("0123456789", prefix.size()), std::string::npos) << row;
  }
}

// Keeps each row's password and hash, and the thread it came on.
class HashedRowView : public GenerationView {
 public:
  void RowReady(const Row& row) override {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    EXPECT_EQ(row.number, static_cast<std::int64_t>(rows.size()) + 1);
    rows.emplace_back(std::string(row.password), std::string(row.hash));
  }
  std::vector<std::pair<std::string, std::string>> rows;

 private:
  std::thread::id caller_ = std::this_thread::get_id();
};

// Whether hash is what crypt(3) makes of password with hash as the setting.
bool HashMatches(const std::string& password, const std::string& hash) {
  crypt_data data{};
  const char* again = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
  return again != nullptr && hash == again;
}

// Every row carries the hash of its own password, each with a salt of its own, made on the
// workers as soon as a run has two rows (a row of hashing costs milliseconds), or on the calling
// thread where there is one worker; passwords of every byte length in their room.
TEST(ParallelRun, HashesEveryPasswordWithASaltOfItsOwn) {
  GenerationSettings settings;
  settings.hash = rtl::HashMethod::Sha256Crypt;
  settings.classSet = kLower | kSpecial;
  settings.specialSet = "a\xC3\xA9\xE2\x82\xAC:";  // a, é, €, and the colon chpasswd splits at
  settings.length = 6;
  for (const unsigned workers : {1u, 2u}) {
    for (const int count : {2, 9}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " rows");
      settings.count = count;
      std::atomic<int> chunks{0};
      RunThreads threads;  // the run's own chunks and threshold, as the command line runs it
      threads.workers = workers;
      threads.chunkTaken = [&](std::size_t, unsigned) { ++chunks; };
      RandomSource source;
      HashedRowView view;
      const RunPlan plan = PlanRun(settings);
      const std::string last = engine::Run(plan, view, source, threads);
      ASSERT_EQ(view.rows.size(), static_cast<std::size_t>(count));
      EXPECT_EQ(chunks, workers == 1 ? 0 : count) << "one row per chunk, on the workers";
      EXPECT_EQ(last, view.rows.back().first + " " + view.rows.back().second);
      std::set<std::string> salts;
      for (const auto& [password, hash] : view.rows) {
        EXPECT_EQ(rtl::CodePointsOf(password, "password").size(), 6u) << password;
        EXPECT_TRUE(hash.starts_with("$5$")) << hash;
        EXPECT_TRUE(HashMatches(password, hash)) << password << " " << hash;
        salts.insert(hash.substr(0, hash.rfind('$')));
      }
      EXPECT_EQ(salts.size(), view.rows.size());
    }
  }
}

// bcrypt reads only the first 72 bytes of a password: a run that could make longer ones is
// refused (counting bytes, not characters), but not a run that makes no rows.
TEST(ParallelRun, RefusesPasswordsLongerThanTheMethodHashes) {
  GenerationSettings settings;
  settings.hash = rtl::HashMethod::Bcrypt;
  settings.length = 72;
  EXPECT_NO_THROW(PlanRun(settings));
  settings.length = 73;
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "bcrypt hashes only the first 72 bytes of a password, and these passwords take "
                   "up to 73 bytes");
  settings.count = 0;
  EXPECT_NO_THROW(PlanRun(settings));
  settings.count = 1;
  settings.maskMode = true;
  settings.mask = std::string(36, 'S');
  settings.specialSet = "\xC3\xA9";  // é: two bytes
  EXPECT_NO_THROW(PlanRun(settings));
  settings.mask += "L";
  EXPECT_THROW(PlanRun(settings), rtl::Error);
  settings.hash = rtl::HashMethod::Yescrypt;
  settings.mask = std::string(300, 'S');
  EXPECT_THROW_MSG(PlanRun(settings), rtl::Error,
                   "A password of up to 600 bytes is too long to hash; the longest is 511 bytes");
}

}  // namespace
}  // namespace morvane::engine
