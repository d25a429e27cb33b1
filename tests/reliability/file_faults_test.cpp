// Files under failure and under attack: a save that cannot finish leaves the old file as it was
// and no temporary file behind, whether it fails, is stopped by a signal or meets a full disk; a
// save keeps what the user had (mode, owner, hard links) and cannot be pointed at another file
// by a link that another user planted; a user list that cannot be read is
// "Cannot open file <path>", never a hang.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "rtl/errors.h"
#include "rtl/line_files.h"
#include "rtl/list_file_writer.h"
#include "tests/reliability/reliability_support.h"

namespace morvane::reliability {
namespace {

const std::string kOldFile = "1 - old       secret\r\n2 - kept      secret\r\n";

// Another user for the tests that need two: nobody, switched to in a child process. Only root
// can switch, so those tests skip elsewhere.
struct User {
  uid_t uid;
  gid_t gid;
};
std::optional<User> Nobody() {
  if (::geteuid() != 0)
    return std::nullopt;
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr)
    return std::nullopt;
  return User{entry->pw_uid, entry->pw_gid};
}
constexpr const char* kNeedsNobody =
    "needs root and the user nobody: part of the test runs as another user";
const User kRoot{0, 0};

// Runs body in a child process (as user, when given) and returns how it ended: with expected,
// body must throw an rtl::Error with exactly that message; without, it must return. A child
// killed by a signal (for instance the alarm that ends a hang) fails.
testing::AssertionResult EndsInChild(const std::function<void()>& body,
                                     const std::optional<std::string>& expected,
                                     unsigned seconds = 10, std::optional<User> user = {}) {
  const pid_t child = ::fork();
  if (child < 0)
    return testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    ::alarm(seconds);
    if (user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) {
      ::_exit(4);
    }
    try {
      body();
    } catch (const rtl::Error& error) {
      if (expected && error.what() == *expected)
        ::_exit(0);
      std::cerr << "message: " << error.what() << std::endl;
      ::_exit(1);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(expected ? 2 : 0);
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
      return testing::AssertionFailure()
             << (expected ? "another message than: " + *expected : std::string("an error"));
    case 2:
      return testing::AssertionFailure() << "no error";
    case 4:
      return testing::AssertionFailure() << "could not switch to the other user";
    default:
      return testing::AssertionFailure() << "another exception or exit " << WEXITSTATUS(status);
  }
}

testing::AssertionResult FailsInChildWith(const std::function<void()>& body,
                                          const std::string& expected, unsigned seconds = 10) {
  return EndsInChild(body, expected, seconds);
}

// "passwords.txt" with the old contents, and with a second name when hardLinked.
std::string OldFile(const TempFolder& folder, bool hardLinked) {
  const std::string path = folder / "passwords.txt";
  WriteBytes(path, kOldFile);
  if (hardLinked) {
    EXPECT_EQ(::link(path.c_str(), (folder / "other.txt").c_str()), 0);
  }
  return path;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    ADD_FAILURE() << "no such file: " << path;
  return info;
}

// Other names than the target's in a folder: a temporary file left behind shows up here.
std::set<std::string> Temporaries(const TempFolder& folder) {
  std::set<std::string> found;
  for (const auto& name : folder.Entries()) {
    if (name.starts_with(".morvane-"))
      found.insert(name);
  }
  return found;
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
  const auto& param = GetParam();
  // A file with one name is replaced; one with two is written in place, where the space is
  // reserved before the old contents are touched.
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "written in place" : "replaced");
    const TempFolder folder;
    const std::string path = OldFile(folder, hardLinked);
    const auto before = folder.Entries();

    EXPECT_TRUE(FailsInChildWith(
        [&] {
          rtl::RemoveTemporaryFileOnSignals();  // as both programs do: SIGXFSZ is ignored
          const rlimit limit{param.limit, param.limit};
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(4);
          rtl::WritePasswordListFile(path, param.rows);
        },
        "Cannot create file " + path));

    EXPECT_EQ(ReadBytes(path), kOldFile);
    EXPECT_EQ(folder.Entries(), before);
  }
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

// ---- Links planted by another user

// A shared folder (mode and owner as the case says) holds a link to the saver's own file, or to
// the saver's folder; the link belongs to someone. Following it is allowed exactly where the
// kernel's protected_symlinks rule allows it: outside a sticky, world-writable folder, or when
// the link belongs to the saver or to the folder's owner.
struct PlantedLinkCase {
  const char* name;
  mode_t sharedMode;
  bool sharedOwnedByNobody;
  bool linkOwnedByNobody;
  bool savedByNobody;
  bool linkToFolder;  // the link stands for a folder in the middle of the path
  bool followed;
};
void PrintTo(const PlantedLinkCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveThroughPlantedLink : public testing::TestWithParam<PlantedLinkCase> {};

TEST_P(SaveThroughPlantedLink, FollowsOnlyWhereTheKernelRuleWould) {
  const auto nobody = Nobody();
  if (!nobody)
    GTEST_SKIP() << kNeedsNobody;
  const auto& c = GetParam();
  const User saver = c.savedByNobody ? *nobody : kRoot;
  const TempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  // The saver's own folder and file.
  const std::string home = folder / "home";
  const std::string important = home + "/important.txt";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  WriteBytes(important, kOldFile);
  ASSERT_EQ(::chmod(important.c_str(), 0600), 0);
  ASSERT_EQ(::chown(home.c_str(), saver.uid, saver.gid), 0);
  ASSERT_EQ(::chown(important.c_str(), saver.uid, saver.gid), 0);
  // The shared folder, like /tmp, and the link in it.
  const std::string shared = folder / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), c.sharedMode), 0);
  const User sharedOwner = c.sharedOwnedByNobody ? *nobody : kRoot;
  ASSERT_EQ(::chown(shared.c_str(), sharedOwner.uid, sharedOwner.gid), 0);
  const std::string link = shared + (c.linkToFolder ? "/dir" : "/list.txt");
  ASSERT_EQ(::symlink(c.linkToFolder ? home.c_str() : important.c_str(), link.c_str()), 0);
  const User linkOwner = c.linkOwnedByNobody ? *nobody : kRoot;
  ASSERT_EQ(::lchown(link.c_str(), linkOwner.uid, linkOwner.gid), 0);

  const std::string path = c.linkToFolder ? link + "/important.txt" : link;
  const auto save = [&] { rtl::WritePasswordListFile(path, {"new"}); };
  if (c.followed) {
    EXPECT_TRUE(EndsInChild(save, std::nullopt, 10, saver));
    EXPECT_EQ(ReadBytes(important), "new\r\n");
  } else {
    EXPECT_TRUE(EndsInChild(save, "Cannot create file " + path, 10, saver));
    EXPECT_EQ(ReadBytes(important), kOldFile);
  }
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode)) << "the link itself stays";
  EXPECT_EQ(StatOf(important).st_uid, saver.uid);
  EXPECT_EQ(StatOf(important).st_mode & 07777, 0600u);
  const std::string names[] = {"shared", "home"};
  for (const auto& name : names) {
    for (const auto& entry : std::filesystem::directory_iterator(folder / name))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".morvane-")) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    SharedFolders, SaveThroughPlantedLink,
    testing::Values(
        // Another user points a name in /tmp at the saver's file: refused, nothing touched.
        PlantedLinkCase{"another_users_link_in_sticky_folder", 01777, false, true, false, false,
                        false},
        PlantedLinkCase{"another_users_link_to_a_folder", 01777, false, true, false, true, false},
        PlantedLinkCase{"own_link_in_sticky_folder", 01777, false, false, false, false, true},
        PlantedLinkCase{"folder_owners_link", 01777, false, false, true, false, true},
        PlantedLinkCase{"link_of_the_folder_owner_who_is_another_user", 01777, true, true, false,
                        false, true},
        // Not sticky: anyone may replace any name there anyway, and the kernel follows too.
        PlantedLinkCase{"another_users_link_in_folder_not_sticky", 0777, false, true, false, false,
                        true},
        // Sticky but not world-writable: only its owner and group can plant anything.
        PlantedLinkCase{"another_users_link_in_sticky_group_folder", 01775, false, true, false,
                        false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What the user had

TEST(SaveKeepsWhatTheUserHad, OwnerGroupAndModeWhenRootSavesOverAUsersFile) {
  const auto nobody = Nobody();
  if (!nobody)
    GTEST_SKIP() << kNeedsNobody;
  const TempFolder folder;
  const std::string path = folder / "passwords.txt";
  WriteBytes(path, kOldFile);
  ASSERT_EQ(::chown(path.c_str(), nobody->uid, nobody->gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  rtl::WritePasswordListFile(path, {"new"});
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  const struct stat info = StatOf(path);
  EXPECT_EQ(info.st_uid, nobody->uid) << "the user can still read the file";
  EXPECT_EQ(info.st_gid, nobody->gid);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{"passwords.txt"});
}

// A file the user may write, in a folder the user may not: a rename is impossible there, so the
// file is written in place, as `echo > file` would.
TEST(SaveKeepsWhatTheUserHad, WritesInPlaceInAFolderTheUserMayNotWrite) {
  const auto nobody = Nobody();
  const bool asNobody = nobody.has_value();
  if (!asNobody && ::geteuid() == 0)
    GTEST_SKIP() << "root may write any folder, and there is no user nobody to switch to";
  const User saver = asNobody ? *nobody : User{::geteuid(), ::getegid()};
  const TempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  const std::string locked = folder / "locked";
  const std::string path = locked + "/passwords.txt";
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  WriteBytes(path, kOldFile);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::chown(path.c_str(), saver.uid, saver.gid), 0);
  ASSERT_EQ(::chown(locked.c_str(), saver.uid, saver.gid), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  const ino_t inode = StatOf(path).st_ino;

  for (const auto& rows : {std::vector<std::string>{"short"}, Rows(3'000, 60)}) {
    EXPECT_TRUE(EndsInChild([&] { rtl::WritePasswordListFile(path, rows); }, std::nullopt, 10,
                            asNobody ? nobody : std::nullopt));
    std::string expected;
    for (const auto& row : rows)
      expected += row + "\r\n";
    EXPECT_EQ(ReadBytes(path), expected) << "longer and shorter than what was there";
    const struct stat info = StatOf(path);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
  ::chmod(locked.c_str(), 0755);  // so that the folder can be removed
}

// ---- Signals during a save from the command line

// Starts morvane-cli with its output to nowhere; inChild runs in the child before the program.
pid_t StartCli(
    const std::vector<std::string>& arguments, const std::string& errPath,
    const std::function<void()>& inChild = [] {}) {
  const pid_t child = ::fork();
  if (child != 0)
    return child;
  const int null = ::open("/dev/null", O_RDWR);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (null < 0 || err < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0)
    ::_exit(127);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
    ::signal(signal, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  inChild();
  std::vector<char*> argv{const_cast<char*>(MORVANE_CLI_PATH)};
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits until the save has written part of its temporary file; false after ten seconds.
bool SaveUnderWay(const TempFolder& folder) {
  for (int i = 0; i < 10'000; ++i) {
    for (const auto& name : Temporaries(folder)) {
      struct stat info {};
      if (::stat((folder / name).c_str(), &info) == 0 && info.st_size > 0)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

struct SignalCase {
  int signal;
  bool hardLinked;  // written in place: the rows are held in memory, no temporary file
};
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << ::strsignal(c.signal) << (c.hardLinked ? " (in place)" : "");
}

class SaveStoppedBySignal : public testing::TestWithParam<SignalCase> {};

TEST_P(SaveStoppedBySignal, LeavesTheOldFileAndNoTemporaryFile) {
  const auto& c = GetParam();
  const TempFolder folder;
  const std::string path = OldFile(folder, c.hardLinked);
  const auto before = folder.Entries();
  const TempFolder capture;
  // Far more rows than can be written before the signal; the file-size limit keeps a late signal
  // from filling the disk.
  const pid_t child = StartCli({"-n", "10000000", "-l", "100", "-o", path}, capture / "err", [] {
    const rlimit limit{1u << 30, 1u << 30};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_GT(child, 0);
  if (c.hardLinked)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  else
    EXPECT_TRUE(SaveUnderWay(folder)) << "no temporary file was written";
  ASSERT_EQ(::kill(child, c.signal), 0);
  const int status = WaitFor(child);

  ASSERT_TRUE(WIFSIGNALED(status))
      << "exit " << WEXITSTATUS(status) << ": " << ReadBytes(capture / "err");
  EXPECT_EQ(WTERMSIG(status), c.signal) << "ended as the signal ends a program: 128 + signal";
  EXPECT_EQ(ReadBytes(path), kOldFile);
  EXPECT_EQ(folder.Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, SaveStoppedBySignal,
                         testing::Values(SignalCase{SIGINT, false}, SignalCase{SIGTERM, false},
                                         SignalCase{SIGHUP, false}, SignalCase{SIGTERM, true}),
                         [](const auto& info) {
                           return std::string(info.param.signal == SIGINT    ? "SIGINT"
                                              : info.param.signal == SIGTERM ? "SIGTERM"
                                                                             : "SIGHUP") +
                                  (info.param.hardLinked ? "_in_place" : "");
                         });

// Past the file-size limit (ulimit -f) a write raises SIGXFSZ, which would end the program at
// once with its temporary file left behind; ignored, the write fails and the save is undone.
TEST(SaveOverFileSizeLimit, FailsWithItsMessageAndLeavesTheOldFile) {
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "written in place" : "replaced");
    const TempFolder folder;
    const std::string path = OldFile(folder, hardLinked);
    const auto before = folder.Entries();
    const TempFolder capture;
    const pid_t child = StartCli({"-n", "100000", "-o", path}, capture / "err", [] {
      const rlimit limit{100'000, 100'000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_GT(child, 0);
    const int status = WaitFor(child);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(capture / "err"), "morvane-cli: Cannot create file " + path + ".\n");
    EXPECT_EQ(ReadBytes(path), kOldFile);
    EXPECT_EQ(folder.Entries(), before);
  }
}

}  // namespace
}  // namespace morvane::reliability
