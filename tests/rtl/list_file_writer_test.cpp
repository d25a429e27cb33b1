/*
 * Tests WritePasswordListFile and PasswordListWriter against real files in a scratch folder. Each
 * row must end with CRLF, a new file gets mode 0600 and an existing one keeps its mode. Links,
 * hard links, devices and pipes are written through rather than replaced. After each save the
 * folder's listing is compared with the one expected, so a temporary file left behind shows up as
 * a failure. A path that cannot be created must throw "Cannot create file" with the path and leave
 * the folder as it was.
 */
#include "rtl/list_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtl/errors.h"
#include "tests/support/expect_error.h"
#include "tests/support/temp_folder.h"

namespace morvane::rtl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class ListFileWriterTest : public morvane::testing::TempFolderTest {
 protected:
  // ASSERT_TRUE in a helper returns only from the helper, so the test goes on and fails later at
  // its own checks.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    // EXPECT rather than ASSERT, since the function must return a value; a file that cannot be
    // opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the folder: a temporary file left behind shows up here.
  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so that listings compare equal whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
  }
  static struct stat StatOf(const std::string& path) {
    // lstat reports a link itself rather than the file it names.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
  }
};

TEST_F(ListFileWriterTest, WritesEveryRowWithCrLfAndNothingElse) {
  const struct {
    const char* name;
    Lines rows;
    std::string bytes;
  } kCases[] = {
      {"three rows", {"1 - alice       ab", "b", "c"}, "1 - alice       ab\r\nb\r\nc\r\n"},
      {"no rows", {}, ""},
      {"empty rows", {"", ""}, "\r\n\r\n"},
      {"bytes of any value", {"\xE9\xFF\x01", "*\x7F"}, "\xE9\xFF\x01\r\n*\x7F\r\n"},
      {"rows around the write buffer's size",
       {std::string(65534, 'a'), "b", std::string(65535, 'c'), std::string(200000, 'd'), "e"},
       std::string(65534, 'a') + "\r\nb\r\n" + std::string(65535, 'c') + "\r\n" +
           std::string(200000, 'd') + "\r\ne\r\n"},
  };
  // Each case removes its file at the end, so every case creates a new file and must get mode
  // 0600.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("passwords.txt");
    WritePasswordListFile(path, c.rows);
    EXPECT_EQ(ReadBytes(path), c.bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "a password list is for its owner only";
    EXPECT_EQ(FolderContents(), Lines{"passwords.txt"});
    fs::remove(path);
  }
}

TEST_F(ListFileWriterTest, OverwritesAnExistingFileWhole) {
  const std::string path = PathOf("passwords.txt");
  WriteBytes(path, std::string(1000, 'x'));
  // The old file is 1000 bytes and the new contents 5, so a write that did not truncate would
  // leave old bytes behind.
  WritePasswordListFile(path, {"new"});
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  WritePasswordListFile(path, {});
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(FolderContents(), Lines{"passwords.txt"});
}

TEST_F(ListFileWriterTest, AFileThatCannotBeCreatedFailsAndLeavesNothing) {
  fs::create_directory(PathOf("folder"));
  fs::create_symlink("loop", PathOf("loop"));
  fs::create_symlink("folder", PathOf("to-folder"));
  const auto before = FolderContents();
  // Each path fails for its own reason: a missing folder, a folder or a name ending in a slash, a
  // link loop, a link to a folder, an empty path or the root.
  for (const std::string& path :
       {PathOf("no/such.txt"), PathOf("folder"), PathOf("folder/"), PathOf("new.txt/"),
        PathOf("loop"), PathOf("loop/list.txt"), PathOf("to-folder"), PathOf("folder/.."),
        std::string(""), std::string("/")}) {
    EXPECT_THROW_MSG(WritePasswordListFile(path, {"a", "b"}), Error, "Cannot create file " + path);
    // An unchanged listing shows that no temporary file was left after the failure.
    EXPECT_EQ(FolderContents(), before) << path;
  }
}

// Links the user made are followed as the kernel would: relative or absolute, in a chain, for a
// folder in the middle of the path, and to a file that does not exist yet.
TEST_F(ListFileWriterTest, SavingThroughLinksWritesTheFileTheyNameAndKeepsTheLinks) {
  fs::create_directories(PathOf("real/sub"));
  const std::string real = PathOf("real/list.txt");
  fs::create_symlink(real, PathOf("absolute.txt"));
  fs::create_symlink("real/list.txt", PathOf("relative.txt"));
  fs::create_symlink("relative.txt", PathOf("chain.txt"));
  fs::create_symlink(PathOf("real"), PathOf("dir"));
  fs::create_symlink("real/sub", PathOf("sub"));
  fs::create_symlink("real/new.txt", PathOf("dangling.txt"));
  const auto before = FolderContents();
  for (const char* name : {"absolute.txt", "relative.txt", "chain.txt", "dir/list.txt",
                           "sub/../list.txt", "dir/./sub/../list.txt"}) {
    SCOPED_TRACE(name);
    // The real file is rewritten and set to 0640 before each save, so each case shows on its own
    // that the contents change and the mode stays.
    WriteBytes(real, "old\r\n");
    ::chmod(real.c_str(), 0640);
    WritePasswordListFile(PathOf(name), {name});
    EXPECT_EQ(ReadBytes(real), std::string(name) + "\r\n");
    EXPECT_EQ(StatOf(real).st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(), before);
  }
  // A dangling link makes the file it names and stays a link.
  WritePasswordListFile(PathOf("dangling.txt"), {"new"});
  EXPECT_EQ(ReadBytes(PathOf("real/new.txt")), "new\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("dangling.txt")));
}

TEST_F(ListFileWriterTest, ReplacingAFileKeepsItsMode) {
  const std::string path = PathOf("passwords.txt");
  for (const mode_t mode : {0644u, 0640u, 0660u, 0604u, 0600u, 0700u}) {
    WriteBytes(path, "old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    WritePasswordListFile(path, {"new"});
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    EXPECT_EQ(StatOf(path).st_mode & 07777, mode);
  }
  EXPECT_EQ(FolderContents(), Lines{"passwords.txt"});
}

// A rename would give the name a new file and leave the other names on the old one.
TEST_F(ListFileWriterTest, AFileWithSeveralHardLinksIsWrittenInPlace) {
  const std::string path = PathOf("passwords.txt");
  WriteBytes(path, "old contents\r\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(::link(path.c_str(), PathOf("other.txt").c_str()), 0);
  const ino_t inode = StatOf(path).st_ino;
  // The lists grow, shrink, empty and pass the write buffer, so a rewrite in place must also cut
  // the file to its new length.
  const Lines kLists[] = {{"longer than the old contents", "b"},
                          {"short"},
                          {},
                          {std::string(200000, 'x'), "after the buffer"}};
  for (const auto& rows : kLists) {
    std::string expected;
    for (const auto& row : rows)
      expected += row + "\r\n";
    WritePasswordListFile(path, rows);
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(ReadBytes(PathOf("other.txt")), expected);
    const struct stat info = StatOf(path);
    // Same inode and still two links: the file was rewritten, not replaced by a new one.
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(), (Lines{"other.txt", "passwords.txt"}));
  }
}

// A save killed outright (SIGKILL) leaves its temporary file; the next save picks another name
// and leaves the old one alone, whatever it is.
TEST_F(ListFileWriterTest, ATemporaryFileLeftBehindIsNoObstacle) {
  // A plain file and a link to a missing target sit under names of the form .morvane- and six
  // letters.
  WriteBytes(PathOf(".morvane-AAAAAA"), "killed save\r\n");
  fs::create_symlink(PathOf("elsewhere"), PathOf(".morvane-BBBBBB"));
  auto expected = FolderContents();
  expected.push_back("passwords.txt");
  WritePasswordListFile(PathOf("passwords.txt"), {"new"});
  EXPECT_EQ(ReadBytes(PathOf("passwords.txt")), "new\r\n");
  EXPECT_EQ(ReadBytes(PathOf(".morvane-AAAAAA")), "killed save\r\n");
  // elsewhere must still be absent, so the save did not write through the leftover link.
  EXPECT_FALSE(fs::exists(PathOf("elsewhere")));
  EXPECT_EQ(FolderContents(), expected);
}

TEST_F(ListFileWriterTest, ADeviceIsWrittenAsItIsAndNotReplaced) {
  WritePasswordListFile("/dev/null", {"a", "b"});
  // The device must still be a character device after the save, not a file put in its place.
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

// As with --output /dev/stdout into a pipe: the link in /proc names the pipe, which has no path.
TEST_F(ListFileWriterTest, APipeOpenInTheProgramIsWrittenThroughItsLinkInProc) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  WritePasswordListFile("/proc/self/fd/" + std::to_string(ends[1]), {"a", "b"});
  ::close(ends[1]);
  char bytes[16] = {};
  // Six bytes: a, CRLF, b, CRLF; the zeroed buffer is larger, so the string ends right after them.
  EXPECT_EQ(::read(ends[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes), "a\r\nb\r\n");
  ::close(ends[0]);
}

TEST_F(ListFileWriterTest, AWriterDroppedWithoutCommitLeavesTheOldFile) {
  const std::string path = PathOf("passwords.txt");
  WriteBytes(path, "old\r\n");
  {
    PasswordListWriter writer(path);
    writer.Add("new");
    writer.Add(std::string(100000, 'n'));  // past the buffer, so some of it reached the disk
  }
  // Both rows were added but nothing was committed, so the old contents must survive even though
  // part of the new data was already written.
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(FolderContents(), Lines{"passwords.txt"});
}

}  // namespace
}  // namespace morvane::rtl
