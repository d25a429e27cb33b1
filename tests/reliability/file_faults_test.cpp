// Files under failure and under attack: a save that cannot finish leaves the old file as it was
// and no temporary file behind, whether it fails, is stopped by a signal or meets a full disk; a
// save keeps what the user had (mode, owner, ACL, hard links) and cannot be pointed at another file
// by a link that another user planted; a user list that cannot be read is
// "Cannot open file <path>", never a hang.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "rtl/list_file_writer.h"
#include "rtl/user_list_reader.h"
#include "tests/reliability/fallocate_spy.h"
#include "tests/reliability/reliability_support.h"
#include "tests/reliability/rename_spy.h"

namespace morvane::reliability {
namespace {

const std::string kOldFile = "1 - old       secret\r\n2 - kept      secret\r\n";

// Another user for the tests that need two: nobody, switched to in a child process. Only root
// can switch, so those tests skip elsewhere.
struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups = {};  // supplementary groups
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

// Switches a child process to user for good.
bool BecomeUser(const User& user) {
  return ::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0 &&
         ::setuid(user.uid) == 0;
}

// Whether user may open path for reading (in a child process, switched to that user).
bool ReadableBy(const std::string& path, const User& user) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!BecomeUser(user))
      ::_exit(2);
    ::_exit(::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not switch to the user";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
    if (user && !BecomeUser(*user))
      ::_exit(4);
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

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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
                         [](const auto& test) { return std::string(test.param.name); });

// A file-system image of its own, loop-mounted as root, unmounted and removed when the test
// ends however it ends; the test skips by name where the machine cannot make or mount one.
class LoopMountTest : public testing::Test {
 protected:
  // make: the mkfs command line, to which the image's path is added.
  void Mount(const std::string& size, const std::string& make) {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root to mount a file-system image";
    const auto made = RunProgram(
        "/bin/sh", {"-c", "truncate -s " + size + " '" + image_ + "' && " + make + " '" + image_ +
                              "' && mount -o loop '" + image_ + "' '" + mount_.Path() + "'"});
    if (made.exitCode != 0)
      GTEST_SKIP() << "cannot make and mount the image (" << make << "): " << made.err;
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_ && RunProgram("/bin/umount", {mount_.Path()}).exitCode != 0)
      RunProgram("/bin/umount", {"-l", mount_.Path()});
  }

  // Fills the file system, leaving about leave bytes free; returns the filler's path.
  std::string Fill(off_t leave) const {
    const std::string filler = mount_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const std::string chunk(1 << 20, 'f');
    for (std::size_t size = chunk.size(); size >= 512; size /= 2) {
      while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
      }
      ::fsync(fd);
    }
    struct stat info {};
    ::fstat(fd, &info);
    if (leave > 0) {
      EXPECT_EQ(::ftruncate(fd, std::max<off_t>(0, info.st_size - leave)), 0);
    }
    ::fsync(fd);
    ::close(fd);
    return filler;
  }

  static unsigned long long FreeBlocks(const std::string& path) {
    struct statvfs info {};
    EXPECT_EQ(::statvfs(path.c_str(), &info), 0);
    return info.f_bfree;
  }

  const TempFolder scratch_;
  const TempFolder mount_;
  const std::string image_ = scratch_ / "disk.img";
  bool mounted_ = false;
};

// A real full disk, on a file system that cannot reserve space (ext2): a file with one name is
// replaced, and the temporary file meets the full disk; one with two names would be written in
// place without a reservation, so the save is refused before the old contents are touched.
class SaveOnFullExt2 : public LoopMountTest {
 protected:
  void SetUp() override { Mount("2M", "/sbin/mke2fs -q -t ext2 -F"); }
};

TEST_F(SaveOnFullExt2, KeepsTheOldFileWhetherReplacedOrRefused) {
  const std::string old = kOldFile + std::string(9'000 - kOldFile.size(), 'x');
  const struct {
    bool hardLinked;
    std::string message;
  } cases[] = {
      {false, "Cannot create file " + mount_ / "passwords.txt"},
      {true, "Cannot create file " + mount_ / "passwords.txt" +
                 ": its file system cannot reserve the space to rewrite it in place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hardLinked ? "two names" : "one name");
    const std::string path = mount_ / "passwords.txt";
    WriteBytes(path, old);
    if (c.hardLinked) {
      ASSERT_EQ(::link(path.c_str(), (mount_ / "other.txt").c_str()), 0);
    }
    const auto before = mount_.Entries();
    EXPECT_TRUE(
        FailsInChildWith([&] { rtl::WritePasswordListFile(path, Rows(40'000, 98)); }, c.message));
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(mount_.Entries(), before);
    std::filesystem::remove(path);
    std::filesystem::remove(mount_ / "other.txt");
  }
}

// A nearly full ext4, and one with no free block at all: a file with two names is written in
// place, and the reservation for a list far larger than the old one fails. The refusal leaves
// the file as it was, its length and blocks included, and gives the space back.
class SaveOnNearlyFullExt4 : public LoopMountTest {
 protected:
  void SetUp() override { Mount("16M", "/sbin/mkfs.ext4 -q -m 0 -F"); }
};

TEST_F(SaveOnNearlyFullExt4, ARefusedSaveChangesNothing) {
  const std::string old = kOldFile + std::string(3'893 - kOldFile.size(), 'x');
  for (const off_t leave : {off_t{64 << 10}, off_t{0}}) {
    SCOPED_TRACE(leave);
    const std::string path = mount_ / "passwords.txt";
    WriteBytes(path, old);
    ASSERT_EQ(::link(path.c_str(), (mount_ / "other.txt").c_str()), 0);
    const std::string filler = Fill(leave);
    ::sync();
    const struct stat before = StatOf(path);
    const auto freeBefore = FreeBlocks(mount_.Path());

    EXPECT_TRUE(FailsInChildWith([&] { rtl::WritePasswordListFile(path, Rows(3'100, 98)); },
                                 "Cannot create file " + path));
    ::sync();
    EXPECT_EQ(ReadBytes(path), old);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(FreeBlocks(mount_.Path()), freeBefore);
    std::filesystem::remove(path);
    std::filesystem::remove(mount_ / "other.txt");
    std::filesystem::remove(filler);
  }
}

// XFS shares the extents of a copy made with cp (--reflink=auto, the default) with its original:
// overwriting them takes new blocks, which a reservation of the file's own length does not
// cover. The save makes the extents the file's own before it touches anything, or is refused.
class SaveOverReflinkedCopy : public LoopMountTest {
 protected:
  void SetUp() override { Mount("320M", "/sbin/mkfs.xfs -q -f -m reflink=1"); }

  // "passwords.txt" as a reflinked copy of a list of 100,000 rows, with a second name, so that
  // it is written in place; returns its contents.
  std::string ReflinkedCopy() const {
    std::string old;
    for (const auto& row : Rows(100'000, 18))
      old += row + "\r\n";
    WriteBytes(mount_ / "original.txt", old);
    const auto copied = RunProgram(
        "/bin/cp", {"--reflink=always", mount_ / "original.txt", mount_ / "passwords.txt"});
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    EXPECT_EQ(::link((mount_ / "passwords.txt").c_str(), (mount_ / "other.txt").c_str()), 0);
    return old;
  }
  // A new list of the same size, told apart from the old one in every row.
  static std::vector<std::string> UpperRows() {
    auto rows = Rows(100'000, 18);
    for (auto& row : rows)
      std::transform(row.begin(), row.end(), row.begin(), [](char c) { return c - 'a' + 'A'; });
    return rows;
  }
};

TEST_F(SaveOverReflinkedCopy, IsRefusedWhenTheDiskCannotHoldTheFilesOwnCopy) {
  const std::string old = ReflinkedCopy();
  const std::string path = mount_ / "passwords.txt";
  // The first half rewritten as it was, so that it is the file's own and only the second half
  // is shared: a rewrite without room would get through the first half only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::size_t half = old.size() / 2;
  ASSERT_EQ(::pwrite(fd, old.data(), half, 0), static_cast<ssize_t>(half));
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
  Fill(off_t{200} << 10);  // room for the reservation's own bookkeeping, not for the rewrite
  EXPECT_TRUE(FailsInChildWith([&] { rtl::WritePasswordListFile(path, UpperRows()); },
                               "Cannot create file " + path));
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(ReadBytes(mount_ / "other.txt"), old);
  EXPECT_EQ(ReadBytes(mount_ / "original.txt"), old);
}

// Another process takes the free space just after the reservation: the extents were made the
// file's own before it, so the rewrite needs no block more and the list is whole under both
// names.
TEST_F(SaveOverReflinkedCopy, IsWholeWhenAnotherProcessTakesTheSpaceAfterTheReservation) {
  const std::string old = ReflinkedCopy();
  const std::string path = mount_ / "passwords.txt";
  const auto rows = UpperRows();
  std::string fresh;
  for (const auto& row : rows)
    fresh += row + "\r\n";
  bool taken = false;
  AfterFallocate = [&](int fd, int mode) {
    struct stat info {};
    // The reservation of the file itself: not an unnamed trial file, not the unsharing.
    if (taken || (mode & FALLOC_FL_UNSHARE_RANGE) != 0 || ::fstat(fd, &info) != 0 ||
        info.st_nlink == 0) {
      return;
    }
    taken = true;
    Fill(0);
  };
  std::string message;
  try {
    rtl::WritePasswordListFile(path, rows);
  } catch (const rtl::Error& error) {
    message = error.what();
  }
  AfterFallocate = nullptr;
  EXPECT_TRUE(taken);
  EXPECT_EQ(message, "");
  EXPECT_EQ(ReadBytes(path), fresh);
  EXPECT_EQ(ReadBytes(mount_ / "other.txt"), fresh);
  EXPECT_EQ(ReadBytes(mount_ / "original.txt"), old);
}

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
    [](const auto& test) { return std::string(test.param.name); });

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
    [](const auto& test) { return std::string(test.param.name); });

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
    [](const auto& test) { return std::string(test.param.name); });

// ---- Files and FIFOs planted by another user

// Another user makes the name the saver will save to in a shared folder first: a file anyone
// may read and write, such a file with a second name the other user keeps, or a FIFO the other
// user reads from. In a sticky folder that others may write, only what belongs to the saver or
// to the folder's owner is used, as the kernel's protected_regular and protected_fifos rules at
// level 2 would have it; elsewhere anyone may replace any name anyway.
struct PlantedEntryCase {
  const char* name;
  enum Kind { kOpenFile, kHardLinkedFile, kFifo } kind;
  mode_t folderMode;
  bool folderOwnedByPlanter;
  bool plantedBySaver;
  bool savedByNobody;  // else root saves and nobody plants
  bool used;
  bool linksRefused = false;  // refused for its second name, whoever owns the file
};
void PrintTo(const PlantedEntryCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveOverPlantedEntry : public testing::TestWithParam<PlantedEntryCase> {};

TEST_P(SaveOverPlantedEntry, UsesOnlyWhatTheKernelRulesAtLevelTwoWouldUse) {
  const auto nobody = Nobody();
  if (!nobody)
    GTEST_SKIP() << kNeedsNobody;
  const auto& c = GetParam();
  const User saver = c.savedByNobody ? *nobody : kRoot;
  const User other = c.savedByNobody ? kRoot : *nobody;
  const User planter = c.plantedBySaver ? saver : other;
  const User someoneElse{4242, 4242};  // owns the shared folder unless the planter does
  const TempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  const std::string shared = folder / "shared";
  const std::string keep = folder / "kept";  // the planter's own folder, for the second link
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(keep.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
  const User folderOwner = c.folderOwnedByPlanter ? planter : someoneElse;
  ASSERT_EQ(::chown(shared.c_str(), folderOwner.uid, folderOwner.gid), 0);

  const std::string path = shared + "/list.txt";
  const std::string secondName = keep + "/copy.txt";
  int reader = -1;  // the planter's end of the FIFO
  if (c.kind == PlantedEntryCase::kFifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0622), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0622), 0);
    reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
  } else {
    WriteBytes(path, kOldFile);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    if (c.kind == PlantedEntryCase::kHardLinkedFile) {
      ASSERT_EQ(::link(path.c_str(), secondName.c_str()), 0);
    }
  }
  ASSERT_EQ(::lchown(path.c_str(), planter.uid, planter.gid), 0);

  const auto save = [&] { rtl::WritePasswordListFile(path, {"new"}); };
  const std::string refusal =
      "Cannot create file " + path +
      (c.linksRefused ? ": it has other names (hard links), and in this folder another user may "
                        "have made them"
                      : "");
  EXPECT_TRUE(EndsInChild(save, c.used ? std::nullopt : std::optional(refusal), 10, saver));

  std::string received;
  if (reader >= 0) {
    char bytes[64];
    const ssize_t size = ::read(reader, bytes, sizeof bytes);
    received.assign(bytes, size > 0 ? static_cast<std::size_t>(size) : 0);
    ::close(reader);
    EXPECT_EQ(received, c.used ? "new\r\n" : "");
  } else {
    EXPECT_EQ(ReadBytes(path), c.used ? "new\r\n" : kOldFile);
    if (c.kind == PlantedEntryCase::kHardLinkedFile) {
      EXPECT_EQ(ReadBytes(secondName), c.used ? "new\r\n" : kOldFile);
    }
    if (!c.used) {
      EXPECT_EQ(StatOf(path).st_uid, planter.uid);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(shared))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".morvane-")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    SharedFolders, SaveOverPlantedEntry,
    testing::Values(
        // In a folder like /tmp: refused, nothing written, created or handed over.
        PlantedEntryCase{"another_users_open_file", PlantedEntryCase::kOpenFile, 01777, false,
                         false, false, false},
        PlantedEntryCase{"another_users_hard_linked_file", PlantedEntryCase::kHardLinkedFile, 01777,
                         false, false, false, false},
        PlantedEntryCase{"another_users_fifo", PlantedEntryCase::kFifo, 01777, false, false, false,
                         false},
        PlantedEntryCase{"another_users_file_in_a_group_writable_sticky_folder",
                         PlantedEntryCase::kOpenFile, 01770, false, false, false, false},
        PlantedEntryCase{"another_users_file_saved_by_a_user", PlantedEntryCase::kHardLinkedFile,
                         01777, false, false, true, false},
        // The saver's own file with a second name: another user may have linked it there (the
        // kernel's protected_hardlinks aside), to have it overwritten and read through that
        // name. Refused, whoever owns the file.
        PlantedEntryCase{"a_second_name_of_the_savers_own_file", PlantedEntryCase::kHardLinkedFile,
                         01777, false, true, false, false, true},
        PlantedEntryCase{"a_second_name_of_the_savers_own_file_saved_by_a_user",
                         PlantedEntryCase::kHardLinkedFile, 01777, false, true, true, false, true},
        PlantedEntryCase{"folder_owners_hard_linked_file", PlantedEntryCase::kHardLinkedFile, 01777,
                         true, false, false, false, true},
        PlantedEntryCase{"own_hard_linked_file_in_a_group_writable_sticky_folder",
                         PlantedEntryCase::kHardLinkedFile, 01770, false, true, false, false, true},
        // What the saver or the folder's owner made there is used.
        PlantedEntryCase{"own_file", PlantedEntryCase::kOpenFile, 01777, false, true, false, true},
        PlantedEntryCase{"own_fifo", PlantedEntryCase::kFifo, 01777, false, true, true, true},
        PlantedEntryCase{"folder_owners_file", PlantedEntryCase::kOpenFile, 01777, true, false,
                         false, true},
        // Not sticky: whoever may write the folder may replace the name anyway, and a file's
        // other names are kept as everywhere else.
        PlantedEntryCase{"another_users_file_in_a_folder_not_sticky",
                         PlantedEntryCase::kHardLinkedFile, 0777, false, false, false, true},
        PlantedEntryCase{"own_hard_linked_file_in_a_sticky_folder_only_its_owner_writes",
                         PlantedEntryCase::kHardLinkedFile, 01755, true, true, false, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Until the list has its name, its temporary file is the saver's alone, whatever the mode the
// old file had: were it given that mode before the rename, another user could read it then, or
// for good when the rename fails.
TEST(SaveInProgress, TheTemporaryFileStaysOwnerOnlyUntilItsRename) {
  for (const mode_t oldMode : {0644u, 0666u, 0640u}) {
    SCOPED_TRACE(oldMode);
    const TempFolder folder;
    const std::string path = folder / "passwords.txt";
    WriteBytes(path, kOldFile);
    ASSERT_EQ(::chmod(path.c_str(), oldMode), 0);
    std::vector<mode_t> modesAtRename;
    BeforeRename = [&](int from, const char* name) {
      struct stat info {};
      ASSERT_EQ(::fstatat(from, name, &info, AT_SYMLINK_NOFOLLOW), 0);
      modesAtRename.push_back(info.st_mode & 07777);
    };
    rtl::WritePasswordListFile(path, Rows(3'000, 60));
    BeforeRename = nullptr;
    EXPECT_EQ(modesAtRename, std::vector<mode_t>{0600});
    EXPECT_EQ(StatOf(path).st_mode & 07777, oldMode) << "the old mode, once renamed";
  }
}

// ---- The process's own descriptors

// /dev/stdout and its like name a descriptor the shell opened: the list goes through it, so that
// `>>` appends and a deleted file is written where the descriptor points, as with any program.
TEST(SaveToOwnDescriptor, IsWrittenThroughTheDescriptor) {
  const TempFolder folder;
  const std::string log = folder / "log.txt";
  WriteBytes(log, "earlier\n");
  const std::string gone = folder / "gone.txt";
  WriteBytes(gone, "");
  const std::string cli = MORVANE_CLI_PATH;
  const struct {
    std::string shell;
    std::string readBack;
  } cases[] = {
      {"'" + cli + "' -n 2 -l 5 -o /dev/stdout >> '" + log + "'", "cat '" + log + "'"},
      {"'" + cli + "' -n 2 -l 5 -o /dev/fd/1 >> '" + log + "'", "cat '" + log + "'"},
      {"exec 5>>'" + log + "'; '" + cli + "' -n 2 -l 5 -o /proc/self/fd/5", "cat '" + log + "'"},
      // The file is deleted while the shell holds it open: the rows go into it, not into a new
      // file named after the descriptor's link.
      {"exec 3<>'" + gone + "'; rm '" + gone + "'; '" + cli +
           "' -n 2 -l 5 -o /dev/fd/3 && cat /dev/fd/3",
       "ls '" + folder.Path() + "'"},
  };
  std::size_t rowsSoFar = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    const auto saved = RunProgram("/bin/sh", {"-c", c.shell});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    const auto after = RunProgram("/bin/sh", {"-c", c.readBack});
    if (c.shell.find(gone) == std::string::npos) {
      rowsSoFar += 2;
      EXPECT_TRUE(after.out.starts_with("earlier\n")) << after.out;
      EXPECT_EQ(after.out.size(), std::string("earlier\n").size() + rowsSoFar * 7) << after.out;
    } else {
      EXPECT_EQ(saved.out.size(), 14u) << "the rows, read back through the descriptor";
      EXPECT_EQ(after.out, "log.txt\n") << "nothing new in the folder";
    }
  }
}

// ---- Failures after the target has changed

// A failure once the list has reached the target cannot be "not created": the message says that
// the file may hold part of the list.
TEST(SaveFailsAfterTheTargetChanged, SaysTheListMayBeIncomplete) {
  const TempFolder folder;
  // A FIFO whose reader goes after the first bytes: the next write breaks the pipe.
  const std::string fifo = folder / "list.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const int end = ::open(fifo.c_str(), O_RDONLY);
    char bytes[16];
    ::_exit(end >= 0 && ::read(end, bytes, sizeof bytes) > 0 ? 0 : 1);
  }
  EXPECT_TRUE(FailsInChildWith(
      [&] {
        ::signal(SIGPIPE, SIG_IGN);
        // Open now, while the reader waits for a writer; then write until the pipe breaks.
        int end = -1;
        for (int i = 0; i < 5000 && end < 0; ++i) {
          end = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (end < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        rtl::PasswordListWriter writer(fifo);
        ::close(end);
        for (const auto& row : Rows(200'000, 60))
          writer.Add(row);
        writer.Commit();
      },
      "The list in " + fifo + " may be incomplete: Broken pipe"));
  const int status = WaitFor(reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader read the first rows";

  // The file-size limit cuts a list written through a descriptor half-way.
  const std::string log = folder / "log.txt";
  const auto cut =
      RunProgram("/bin/sh", {"-c", "ulimit -f 100; exec '" + std::string(MORVANE_CLI_PATH) +
                                       "' -n 100000 -o /dev/stdout > '" + log + "'"});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.err, "morvane-cli: The list in /dev/stdout may be incomplete: File too large.\n");
  EXPECT_EQ(StatOf(log).st_size, 100 * 512) << "the limit, in the 512-byte blocks of sh's ulimit";
}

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

// A list shared through an ACL, and one whose group the saver may not set again: the replaced
// file is never readable by more people than the old one. Users and groups are numbers no
// account uses, taken in child processes only; nothing is added to the machine's accounts.
class SaveKeepsWhoMayRead : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: the saves and the reads run as other users";
    if (::access("/usr/bin/setfacl", X_OK) != 0 || ::access("/usr/bin/getfacl", X_OK) != 0)
      GTEST_SKIP() << "needs setfacl and getfacl (the acl package)";
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
  }
  static std::string Acl(const std::string& path) {
    const auto shown = RunProgram("/usr/bin/getfacl", {"--numeric", "--omit-header", path});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    return shown.out;
  }

  static constexpr gid_t kStaff = 4310;
  const User saver_{4301, 4301, {kStaff}};
  const User staff_{4302, 4302, {kStaff}};  // another member of the list's group
  const User named_{4303, 4303};            // the one other user the ACL lets read
  const TempFolder folder_;
};

TEST_F(SaveKeepsWhoMayRead, AReplacedFileKeepsItsAcl) {
  const std::string path = folder_ / "passwords.txt";
  WriteBytes(path, kOldFile);
  ASSERT_EQ(::chown(folder_.Path().c_str(), saver_.uid, saver_.gid), 0);
  ASSERT_EQ(::chown(path.c_str(), saver_.uid, kStaff), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const auto set = RunProgram("/usr/bin/setfacl", {"-m", "g::---,u:4303:r,m::r", path});
  if (set.exitCode != 0)
    GTEST_SKIP() << "no ACLs on this file system: " << set.err;
  const std::string acl = Acl(path);
  ASSERT_FALSE(ReadableBy(path, staff_));

  EXPECT_TRUE(
      EndsInChild([&] { rtl::WritePasswordListFile(path, {"new"}); }, std::nullopt, 10, saver_));
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  EXPECT_EQ(Acl(path), acl);
  EXPECT_EQ(StatOf(path).st_gid, kStaff);
  EXPECT_FALSE(ReadableBy(path, staff_)) << "the group had no access through the ACL";
  EXPECT_TRUE(ReadableBy(path, named_));
}

// In a setgid folder a new file takes the folder's group; the old file's group, which the saver
// is no member of, cannot be set again, so its group bits would open it to the folder's group.
TEST_F(SaveKeepsWhoMayRead, AFileWhoseGroupCannotBeKeptHasNoGroupOrOtherBits) {
  constexpr gid_t kFolderGroup = 4320;
  constexpr gid_t kOldGroup = 4330;
  const User saver{4301, 4301, {kFolderGroup}};
  const User folderMember{4304, 4304, {kFolderGroup}};
  const std::string shared = folder_ / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chown(shared.c_str(), 0, kFolderGroup), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  const std::string path = shared + "/passwords.txt";
  WriteBytes(path, kOldFile);
  ASSERT_EQ(::chown(path.c_str(), saver.uid, kOldGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  EXPECT_TRUE(
      EndsInChild([&] { rtl::WritePasswordListFile(path, {"new"}); }, std::nullopt, 10, saver));
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  const struct stat info = StatOf(path);
  EXPECT_EQ(info.st_gid, kFolderGroup);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_FALSE(ReadableBy(path, folderMember));
  EXPECT_EQ(Acl(path).find("user:4"), std::string::npos);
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

// As `> FIFO` in a shell: morvane-cli waits for a reader of a FIFO rather than failing at once,
// and a reader that leaves before the end is reported, with status 1, not a silent SIGPIPE.
TEST(SaveToFifo, WaitsForAReaderAndReportsOneThatLeaves) {
  const TempFolder folder;
  const std::string fifo = folder / "list.fifo";
  const std::string err = folder / "err.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  pid_t cli = StartCli({"-n", "3", "-l", "5", "-o", fifo}, err);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(cli, &status, WNOHANG), 0) << "it waits for a reader";
  int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  std::string rows;
  char buffer[4096];
  for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
    rows.append(buffer, static_cast<std::size_t>(n));
  ::close(in);
  status = WaitFor(cli);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(rows.size(), 3u * 7u) << rows;
  EXPECT_EQ(ReadBytes(err), "");

  cli = StartCli({"-n", "200000", "-l", "60", "-o", fifo}, err);
  in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  EXPECT_GT(::read(in, buffer, 100), 0);
  ::close(in);
  status = WaitFor(cli);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(ReadBytes(err),
            "morvane-cli: The list in " + fifo + " may be incomplete: Broken pipe.\n");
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
                         [](const auto& test) {
                           return std::string(test.param.signal == SIGINT    ? "SIGINT"
                                              : test.param.signal == SIGTERM ? "SIGTERM"
                                                                             : "SIGHUP") +
                                  (test.param.hardLinked ? "_in_place" : "");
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
