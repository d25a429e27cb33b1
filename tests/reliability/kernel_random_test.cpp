// The kernel's random bytes under failure: getrandom scripted to give short reads, to be
// interrupted, or to fail. A key is always whole or there is an error; never a weak key, and no
// password is made without a key.
#include <gtest/gtest.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "engine/engine.h"
#include "engine/parallel_run.h"
#include "engine/random_source.h"
#include "rtl/kernel_random.h"
#include "tests/reliability/reliability_support.h"
#include "tests/reliability/scripted_getrandom.h"
#include "tests/support/text_rows.h"

namespace morvane::reliability {
namespace {

using engine::RandomSource;
using rtl::KernelRandomBytes;
using Step = GetrandomStep;

std::vector<std::uint8_t> Stream(std::uint8_t salt) {
  std::vector<std::uint8_t> stream(4096);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    stream[i] = static_cast<std::uint8_t>(i * 167 + salt * 29 + 11);
  }
  return stream;
}

std::vector<std::uint32_t> Words(RandomSource& source, int count = 64) {
  std::vector<std::uint32_t> words;
  for (int i = 0; i < count; ++i)
    words.push_back(source.Draw(0x10000));
  return words;
}

// Every byte the kernel is asked for once, in whatever pieces it answers.
struct PieceCase {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.name;
}

class KernelPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(KernelPieces, FillEveryByteInOrder) {
  const auto stream = Stream(1);
  ScriptGetrandom(GetParam().steps, stream);
  std::vector<std::uint8_t> out(16, 0xAA);
  KernelRandomBytes(out.data(), out.size());
  EXPECT_EQ(out, std::vector<std::uint8_t>(stream.begin(), stream.begin() + 16));
  EXPECT_EQ(GetrandomBytesGiven(), 16u);
  EXPECT_EQ(GetrandomStepsLeft(), 0u);
}

std::vector<Step> OneByteCalls() {
  return std::vector<Step>(16, Step::Give(1));
}

INSTANTIATE_TEST_SUITE_P(
    ShortReadsAndInterruptions, KernelPieces,
    ::testing::Values(PieceCase{"whole", {Step::Give(16)}},
                      PieceCase{"one_byte_a_call", OneByteCalls()},
                      PieceCase{"interrupted_first", {Step::Fail(EINTR), Step::Give(64)}},
                      PieceCase{"short_and_interrupted",
                                {Step::Give(3), Step::Fail(EINTR), Step::Fail(EINTR), Step::Give(5),
                                 Step::Give(7), Step::Fail(EINTR), Step::Give(64)}}),
    [](const auto& test) { return std::string(test.param.name); });

// A kernel that cannot give the bytes is an error, also after some bytes came.
struct FailureCase {
  const char* name;
  std::vector<Step> steps;
  int error;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class KernelFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KernelFailures, ThrowWithTheKernelsError) {
  ScriptGetrandom(GetParam().steps, Stream(2));
  std::uint8_t out[16] = {};
  try {
    KernelRandomBytes(out, sizeof out);
    FAIL() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), GetParam().error);
  }
  // No retry after the failure and no quiet second try elsewhere.
  EXPECT_EQ(GetrandomCalls().size(), GetParam().steps.size());
}

TEST_P(KernelFailures, StopANewSource) {
  ScriptGetrandom(GetParam().steps, Stream(2));
  EXPECT_THROW(RandomSource source, std::system_error);
}

TEST_P(KernelFailures, StopAReseedAndLeaveNoKeyFromThePartialBytes) {
  RandomSource source;
  const auto stream = Stream(3);
  ScriptGetrandom(GetParam().steps, stream);
  EXPECT_THROW(source.Reseed(), std::system_error);
  const std::size_t partial = GetrandomBytesGiven();

  // Whatever the source does next, it must not be keyed by the bytes that came before the
  // failure, padded out.
  std::uint8_t padded[16] = {};
  for (std::size_t i = 0; i < partial && i < 16; ++i)
    padded[i] = stream[i];
  RandomSource weak;
  weak.SeedForTesting(padded);
  EXPECT_NE(Words(source), Words(weak));
}

INSTANTIATE_TEST_SUITE_P(
    NoKey, KernelFailures,
    ::testing::Values(FailureCase{"not_implemented", {Step::Fail(ENOSYS)}, ENOSYS},
                      FailureCase{"forbidden", {Step::Fail(EPERM)}, EPERM},
                      FailureCase{"bad_address", {Step::Fail(EFAULT)}, EFAULT},
                      FailureCase{"after_half_a_key", {Step::Give(8), Step::Fail(ENOSYS)}, ENOSYS},
                      FailureCase{"after_an_interruption",
                                  {Step::Give(1), Step::Fail(EINTR), Step::Fail(EIO)},
                                  EIO}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(KernelKey, AsksTheKernelWithoutTheInsecureFlag) {
  ScriptGetrandom({}, {});
  RandomSource source;
  source.Reseed();
  ASSERT_FALSE(GetrandomCalls().empty());
  for (const auto& call : GetrandomCalls()) {
    EXPECT_EQ(call.flags & GRND_INSECURE, 0u);
    EXPECT_EQ(call.flags & GRND_NONBLOCK, 0u);
  }
}

TEST(KernelKey, IsTheSameWhateverPiecesItCameIn) {
  const auto stream = Stream(4);
  ScriptGetrandom({Step::Give(4096)}, stream);
  RandomSource whole;
  const std::size_t keyBytes = GetrandomBytesGiven();
  EXPECT_GE(keyBytes, 16u) << "a key of less than 128 bits";

  std::vector<Step> trickle;
  for (std::size_t i = 0; i < keyBytes; ++i) {
    trickle.push_back(Step::Fail(EINTR));
    trickle.push_back(Step::Give(1));
  }
  ScriptGetrandom(trickle, stream);
  RandomSource pieces;
  EXPECT_EQ(GetrandomBytesGiven(), keyBytes);
  EXPECT_EQ(Words(pieces), Words(whole));
}

TEST(KernelKey, DependsOnEveryByteTheKernelGave) {
  const auto stream = Stream(5);
  ScriptGetrandom({Step::Give(4096)}, stream);
  RandomSource base;
  const std::size_t keyBytes = GetrandomBytesGiven();
  const auto baseWords = Words(base);
  for (std::size_t i = 0; i < keyBytes; ++i) {
    auto changed = stream;
    changed[i] ^= 0x01;
    ScriptGetrandom({Step::Give(4096)}, changed);
    RandomSource source;
    EXPECT_NE(Words(source), baseWords) << "key byte " << i << " plays no part";
  }
}

// A run on worker threads keys a source for each worker from the kernel: when the kernel fails
// there, the run fails with the kernel's error, and no worker makes rows without a key.
struct WorkerCase {
  const char* name;
  std::vector<Step> steps;  // then every call fails
};
void PrintTo(const WorkerCase& c, std::ostream* os) {
  *os << c.name;
}

class RunWithoutKernel : public ::testing::TestWithParam<WorkerCase> {};

class RecordingView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

TEST_P(RunWithoutKernel, FailsWithTheKernelsError) {
  RandomSource source;
  engine::GenerationSettings settings;
  settings.classSet = 15;
  settings.length = 16;
  settings.count = 64;
  engine::RunThreads threads;
  threads.workers = 2;
  threads.rowsPerChunk = 4;
  threads.minimumCharacters = 0;
  threads.minimumWords = 0;
  RecordingView view;

  ScriptGetrandom(GetParam().steps, Stream(6), ENOSYS);
  bool failed = false;
  try {
    morvane::testing::RunSettings(settings, view, source, threads);
  } catch (const std::system_error& error) {
    failed = true;
    EXPECT_EQ(error.code().value(), ENOSYS);
  }
  ScriptGetrandom({}, {});
  if (GetParam().steps.empty()) {
    // No worker has a key: nothing may be made.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(view.rows.empty()) << "rows made on a worker that has no key";
  } else if (!failed) {
    // Workers take the next free chunk, so the keyed worker may make every row before the other
    // one has even asked the kernel; then the run is whole and every row has a keyed source.
    EXPECT_EQ(view.rows.size(), 64u);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, RunWithoutKernel,
                         ::testing::Values(WorkerCase{"no_worker_keyed", {}},
                                           WorkerCase{"one_worker_keyed", {Step::Give(4096)}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The command line end to end: no key, no password, and an existing output file untouched.
class CommandLineWithoutKernel : public ::testing::TestWithParam<int> {};

TEST_P(CommandLineWithoutKernel, MakesNoPasswordAndWritesNoFile) {
  const TempFolder folder;
  const std::string output = folder / "passwords.txt";
  WriteBytes(output, "old\r\n");
  const std::map<std::string, std::string> failing{
      {"MORVANE_TEST_GETRANDOM", "fail:" + std::to_string(GetParam())}};

  const auto printed = RunProgram(MORVANE_FAILING_KERNEL_CLI, {"-n", "3"}, failing);
  EXPECT_EQ(printed.exitCode, 1);
  EXPECT_EQ(printed.out, "");
  EXPECT_NE(printed.err.find("getrandom"), std::string::npos) << printed.err;

  const auto saved = RunProgram(MORVANE_FAILING_KERNEL_CLI, {"-n", "3", "-o", output}, failing);
  EXPECT_EQ(saved.exitCode, 1);
  EXPECT_EQ(ReadBytes(output), "old\r\n");
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"passwords.txt"});
}

INSTANTIATE_TEST_SUITE_P(Errors, CommandLineWithoutKernel, ::testing::Values(ENOSYS, EPERM, EIO));

TEST(CommandLineTricklingKernel, MakesItsPasswords) {
  const auto result = RunProgram(MORVANE_FAILING_KERNEL_CLI, {"-n", "3", "-l", "5"},
                                 {{"MORVANE_TEST_GETRANDOM", "trickle"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.size(), 3u * 6u) << result.out;
}

// The salt of a hash is read from the kernel too, a byte at a time here, through EINTR. One row,
// so that it stays on one thread: the trickle's state is not for several.
TEST(CommandLineTricklingKernel, MakesItsHashes) {
  const auto result =
      RunProgram(MORVANE_FAILING_KERNEL_CLI, {"-n", "1", "-l", "5", "--hash", "sha256crypt"},
                 {{"MORVANE_TEST_GETRANDOM", "trickle"}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(std::regex_match(result.out, std::regex("[a-z]{5} \\$5\\$[^ $]{16}\\$[^ $]+\n")))
      << result.out;
}

}  // namespace
}  // namespace morvane::reliability
