// Files under failure: a save that cannot finish leaves the old file as it was and no temporary
// file behind; a user list that cannot be read is "Cannot open file <path>", never a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "rtl/errors.h"
#include "rtl/line_files.h"
#include "tests/reliability/reliability_support.h"

namespace morvane::reliability {
namespace {

const std::string kOldFile = "1 - old       secret\r\n2 - kept      secret\r\n";

// Runs body in a child process and returns how it ended: 0 when body threw an rtl::Error whose
// message is expected, 1 for another message, 2 when nothing was thrown; killed by a signal
// (for instance the alarm that ends a hang) counts as neither.
testing::AssertionResult FailsInChildWith(const std::function<void()>& body,
                                          const std::string& expected, unsigned seconds = 10) {
  const pid_t child = ::fork();
  if (child < 0)
    return testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    ::alarm(seconds);
    try {
      body();
    } catch (const rtl::Error& error) {
      if (error.what() == expected)
        ::_exit(0);
      std::cerr << "message: " << error.what() << std::endl;
      ::_exit(1);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(2);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return testing::AssertionFailure() << "ended by signal " << WTERMSIG(status)
                                       << (WTERMSIG(status) == SIGALRM ? " (hung)" : "");
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      return testing::AssertionSuccess();
    case 1:
      return testing::AssertionFailure() << "another message than: " << expected;
    case 2:
      return testing::AssertionFailure() << "no error";
    default:
      return testing::AssertionFailure() << "another exception or exit " << WEXITSTATUS(status);
  }
}

std::vector<std::string> Rows(std::size_t count, std::size_t width) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back(std::string(width, static_cast<char>('a' + i % 26)));
  }
  return rows;
}

// The disk fills up part of the way through a save (the file size limit stands in for a full
// disk: writes beyond it fail with EFBIG as they would with ENOSPC, and it binds root too).
struct FullDiskCase {
  const char* name;
  rlim_t limit;
  std::vector<std::string> rows;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveOnFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(SaveOnFullDisk, KeepsTheOldFileAndLeavesNoTemporaryFile) {
  const TempFolder folder;
  const std::string path = folder / "passwords.txt";
  WriteBytes(path, kOldFile);

  const auto& param = GetParam();
  EXPECT_TRUE(FailsInChildWith(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{param.limit, param.limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
          ::_exit(4);
        rtl::WritePasswordListFile(path, param.rows);
      },
      "Cannot create file " + path));

  EXPECT_EQ(ReadBytes(path), kOldFile);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"passwords.txt"});
}

INSTANTIATE_TEST_SUITE_P(HalfWay, SaveOnFullDisk,
                         testing::Values(
                             // Several buffers' worth: the second buffer's write fails part-way.
                             FullDiskCase{"between_buffers", 100'000, Rows(2'000, 98)},
                             // One row larger than the write buffer goes out on its own, and fails.
                             FullDiskCase{"in_a_long_row", 50'000, Rows(1, 200'000)},
                             // Everything fits the buffer: the failure comes with the final flush.
                             FullDiskCase{"at_the_end", 1'000, Rows(100, 30)},
                             FullDiskCase{"nothing_fits", 0, Rows(3, 10)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveAbandoned, WriterDroppedWithoutCommitLeavesTheOldFile) {
  // A run that fails part-way (a missing user name) drops its writer without committing.
  const TempFolder folder;
  const std::string path = folder / "passwords.txt";
  WriteBytes(path, kOldFile);
  {
    rtl::PasswordListWriter writer(path);
    for (const auto& row : Rows(3'000, 60))
      writer.Add(row);
  }
  EXPECT_EQ(ReadBytes(path), kOldFile);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"passwords.txt"});
}

TEST(SaveInProgress, IsVisibleToTheOwnerOnly) {
  const TempFolder folder;
  const std::string path = folder / "passwords.txt";
  rtl::PasswordListWriter writer(path);
  writer.Add("secret");
  const auto entries = folder.Entries();
  ASSERT_EQ(entries.size(), 1u) << "the rows go to one file beside the target";
  struct stat info {};
  ASSERT_EQ(::stat((folder / *entries.begin()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Targets that cannot be created, whoever runs the test (root included).
struct UncreatableCase {
  const char* name;
  std::function<std::string(const TempFolder&)> prepare;  // returns the path to save to
};
void PrintTo(const UncreatableCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveUncreatable : public testing::TestWithParam<UncreatableCase> {};

TEST_P(SaveUncreatable, FailsWithCannotCreateFileAndLeavesNothing) {
  const TempFolder folder;
  const std::string path = GetParam().prepare(folder);
  const auto before = folder.Entries();
  // In a child with an alarm, so that a save that never ends fails the test instead of hanging it.
  EXPECT_TRUE(FailsInChildWith([&] { rtl::WritePasswordListFile(path, {"row"}); },
                               "Cannot create file " + path, 5));
  EXPECT_EQ(folder.Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveUncreatable,
    testing::Values(
        UncreatableCase{"folder_missing",
                        [](const TempFolder& f) { return f / "missing/passwords.txt"; }},
        UncreatableCase{"folder_is_a_file",
                        [](const TempFolder& f) {
                          WriteBytes(f / "plain", "x");
                          return f / "plain/passwords.txt";
                        }},
        // The rows are written, then cannot replace a folder of that name.
        UncreatableCase{"target_is_a_folder",
                        [](const TempFolder& f) {
                          ::mkdir((f / "passwords.txt").c_str(), 0700);
                          return f / "passwords.txt";
                        }},
        UncreatableCase{"name_too_long",
                        [](const TempFolder& f) { return f / std::string(300, 'n'); }},
        // A device is written directly, and this one is always full.
        UncreatableCase{"full_device", [](const TempFolder&) { return std::string("/dev/full"); }},
        // A pipe that nobody reads: opening it to write would wait for ever.
        UncreatableCase{"pipe_without_reader",
                        [](const TempFolder& f) {
                          ::mkfifo((f / "passwords.fifo").c_str(), 0600);
                          return f / "passwords.fifo";
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// User lists that cannot be read, whoever runs the test (root included).
struct UnreadableCase {
  const char* name;
  std::function<std::string(const TempFolder&)> prepare;  // returns the path to read
};
void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class UserListUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UserListUnreadable, FailsWithCannotOpenFile) {
  const TempFolder folder;
  const std::string path = GetParam().prepare(folder);
  // In a child with an alarm, so that a read that never ends fails the test instead of hanging it.
  EXPECT_TRUE(
      FailsInChildWith([&] { rtl::ReadUserListFile(path); }, "Cannot open file " + path, 5));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UserListUnreadable,
    testing::Values(UnreadableCase{"missing", [](const TempFolder& f) { return f / "names.txt"; }},
                    UnreadableCase{"a_folder",
                                   [](const TempFolder& f) {
                                     ::mkdir((f / "names").c_str(), 0700);
                                     return f / "names";
                                   }},
                    UnreadableCase{"under_a_file",
                                   [](const TempFolder& f) {
                                     WriteBytes(f / "plain", "x");
                                     return f / "plain/names.txt";
                                   }},
                    UnreadableCase{"name_too_long",
                                   [](const TempFolder& f) { return f / std::string(300, 'n'); }},
                    // A device never ends: reading it would fill memory.
                    UnreadableCase{"endless_device",
                                   [](const TempFolder&) { return std::string("/dev/zero"); }},
                    // A pipe with no writer: opening it for reading would wait for one for ever.
                    UnreadableCase{"pipe_without_writer",
                                   [](const TempFolder& f) {
                                     ::mkfifo((f / "names.fifo").c_str(), 0600);
                                     return f / "names.fifo";
                                   }},
                    // Opens as a regular file, then every read fails (EIO).
                    UnreadableCase{
                        "read_fails",
                        [](const TempFolder&) { return std::string("/proc/self/mem"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserListUnreadable, FailsWithCannotOpenFileWhenNotPermitted) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads files of any mode";
  const TempFolder folder;
  const std::string path = folder / "names.txt";
  WriteBytes(path, "ann\n");
  ::chmod(path.c_str(), 0);
  EXPECT_TRUE(FailsInChildWith([&] { rtl::ReadUserListFile(path); }, "Cannot open file " + path));
}

}  // namespace
}  // namespace morvane::reliability
