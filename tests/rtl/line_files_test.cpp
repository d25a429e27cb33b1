#include "rtl/line_files.h"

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
#include "rtl/list_file_writer.h"
#include "tests/support/expect_error.h"
#include "tests/support/scripts.h"
#include "tests/support/temp_folder.h"
#include "tests/support/whole_text_lines.h"

namespace morvane::rtl {
namespace {

using morvane::testing::SplitLines;
using morvane::testing::UserListText;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(SplitLines, BreaksAtCrLfLoneCrAndLoneLf) {
  const struct {
    std::string text;
    Lines lines;
  } kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"\n\r", {"", ""}},  // LF then CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"a\r\r", {"a", ""}},
      {"alice\r\nbob", {"alice", "bob"}},
      {"alice\r\nbob\r\n", {"alice", "bob"}},
      {"alice\r\nbob\r\n\r\n", {"alice", "bob", ""}},
      {"alice\nbob\n\n", {"alice", "bob", ""}},
      {" x \t\r\n  ", {" x \t", "  "}},  // nothing is trimmed
      {"\xE9t\xE9\r\n\xFF\x01", {"\xE9t\xE9", "\xFF\x01"}},
      {std::string("a\0b\nc", 5), {"a"}},  // a NUL ends the text
      {std::string("a\nb\0\nc", 6), {"a", "b"}},
      {std::string("\0abc", 4), {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << "text of " << c.text.size() << " bytes";
  }
}

class LineFilesTest : public morvane::testing::TempFolderTest {
 protected:
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the folder: a temporary file left behind shows up here.
  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
  }
};

TEST_F(LineFilesTest, ReadsAUserListWholeAsSplitLinesDoes) {
  const struct {
    std::string bytes;
    Lines names;
  } kCases[] = {
      {"", {}},
      {"alice\r\nbob", {"alice", "bob"}},
      {"alice\r\nbob\r\n", {"alice", "bob"}},
      {"alice\r\nbob\r\n\r\n", {"alice", "bob", ""}},
      {"alice\nbob\n", {"alice", "bob"}},
      {std::string("alice\nbob\0carol\n", 16), {"alice", "bob"}},
  };
  const std::string path = PathOf("users.txt");
  for (const auto& c : kCases) {
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ReadUserListFile(path), c.names) << "file of " << c.bytes.size() << " bytes";
  }
}

// Names come out as UTF-8 whichever way the file was written: UTF-8 (a leading byte-order mark
// dropped), or ISO-8859-1 when the bytes are not valid UTF-8.
TEST_F(LineFilesTest, ReadsUserListsInUtf8OrIso88591AsUtf8Names) {
  const std::string path = PathOf("users.txt");
  for (const auto& script : testing::kScriptTexts) {
    SCOPED_TRACE(script.name);
    const std::string name(script.utf8);
    WriteBytes(path, name + "\r\nbob\n" + name);
    EXPECT_EQ(ReadUserListFile(path), (Lines{name, "bob", name}));
    WriteBytes(path, "\xEF\xBB\xBF" + name + "\r\nbob");
    EXPECT_EQ(ReadUserListFile(path), (Lines{name, "bob"}));
  }
  const struct {
    const char* what;
    std::string bytes;
    Lines names;
  } kCases[] = {
      {"ISO-8859-1",
       "\xC9mile\r\nJ\xF6rg\r\n\xA3\xFF",
       {"\xC3\x89mile", "J\xC3\xB6rg", "\xC2\xA3\xC3\xBF"}},
      {"UTF-8 and ISO-8859-1 mixed: all ISO-8859-1",
       "\xE9mile\r\n\xC3\xA9mile",
       {"\xC3\xA9mile", "\xC3\x83\xC2\xA9mile"}},
      {"a byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"a byte-order mark only at the start is dropped",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {"\xEF\xBB\xBF"
        "a"}},
      {"a byte-order mark before ISO-8859-1 is three characters",
       "\xEF\xBB\xBF\xE9",
       {"\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xA9"}},
      {"invalid UTF-8 after the NUL does not count",
       std::string("\xC3\xA9\0\xFF", 4),
       {"\xC3\xA9"}},
      {"a UTF-8 character cut by the NUL", std::string("a\xC3\0\xA9", 4), {"a\xC3\x83"}},
  };
  for (const auto& c : kCases) {
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ReadUserListFile(path), c.names) << c.what;
  }
}

// A file larger than any one read, with a CR LF split across a 64 KiB boundary: still one break.
TEST_F(LineFilesTest, ReadsALargeUserListAsOneText) {
  std::string bytes(65535, 'n');
  bytes += "\r\nlast";
  WriteBytes(PathOf("users.txt"), bytes);
  EXPECT_EQ(ReadUserListFile(PathOf("users.txt")), (Lines{std::string(65535, 'n'), "last"}));
}

TEST_F(LineFilesTest, AUserListThatCannotBeOpenedFails) {
  fs::create_directory(PathOf("folder"));
  for (const std::string& path : {PathOf("missing.txt"), PathOf("folder"), PathOf("no/such")}) {
    EXPECT_THROW_MSG(ReadUserListFile(path), Error, "Cannot open file " + path);
  }
}

TEST_F(LineFilesTest, WritesEveryRowWithCrLfAndNothingElse) {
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

TEST_F(LineFilesTest, OverwritesAnExistingFileWhole) {
  const std::string path = PathOf("passwords.txt");
  WriteBytes(path, std::string(1000, 'x'));
  WritePasswordListFile(path, {"new"});
  EXPECT_EQ(ReadBytes(path), "new\r\n");
  WritePasswordListFile(path, {});
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_EQ(FolderContents(), Lines{"passwords.txt"});
}

TEST_F(LineFilesTest, AFileThatCannotBeCreatedFailsAndLeavesNothing) {
  fs::create_directory(PathOf("folder"));
  fs::create_symlink("loop", PathOf("loop"));
  fs::create_symlink("folder", PathOf("to-folder"));
  const auto before = FolderContents();
  for (const std::string& path :
       {PathOf("no/such.txt"), PathOf("folder"), PathOf("folder/"), PathOf("new.txt/"),
        PathOf("loop"), PathOf("loop/list.txt"), PathOf("to-folder"), PathOf("folder/.."),
        std::string(""), std::string("/")}) {
    EXPECT_THROW_MSG(WritePasswordListFile(path, {"a", "b"}), Error, "Cannot create file " + path);
    EXPECT_EQ(FolderContents(), before) << path;
  }
}

// Links the user made are followed as the kernel would: relative or absolute, in a chain, for a
// folder in the middle of the path, and to a file that does not exist yet.
TEST_F(LineFilesTest, SavingThroughLinksWritesTheFileTheyNameAndKeepsTheLinks) {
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
    WriteBytes(real, "old\r\n");
    ::chmod(real.c_str(), 0640);
    WritePasswordListFile(PathOf(name), {name});
    EXPECT_EQ(ReadBytes(real), std::string(name) + "\r\n");
    EXPECT_EQ(StatOf(real).st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(), before);
  }
  WritePasswordListFile(PathOf("dangling.txt"), {"new"});
  EXPECT_EQ(ReadBytes(PathOf("real/new.txt")), "new\r\n");
  EXPECT_TRUE(fs::is_symlink(PathOf("dangling.txt")));
}

TEST_F(LineFilesTest, ReplacingAFileKeepsItsMode) {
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
TEST_F(LineFilesTest, AFileWithSeveralHardLinksIsWrittenInPlace) {
  const std::string path = PathOf("passwords.txt");
  WriteBytes(path, "old contents\r\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(::link(path.c_str(), PathOf("other.txt").c_str()), 0);
  const ino_t inode = StatOf(path).st_ino;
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
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(), (Lines{"other.txt", "passwords.txt"}));
  }
}

// A save killed outright (SIGKILL) leaves its temporary file; the next save picks another name
// and leaves the old one alone, whatever it is.
TEST_F(LineFilesTest, ATemporaryFileLeftBehindIsNoObstacle) {
  WriteBytes(PathOf(".morvane-AAAAAA"), "killed save\r\n");
  fs::create_symlink(PathOf("elsewhere"), PathOf(".morvane-BBBBBB"));
  auto expected = FolderContents();
  expected.push_back("passwords.txt");
  WritePasswordListFile(PathOf("passwords.txt"), {"new"});
  EXPECT_EQ(ReadBytes(PathOf("passwords.txt")), "new\r\n");
  EXPECT_EQ(ReadBytes(PathOf(".morvane-AAAAAA")), "killed save\r\n");
  EXPECT_FALSE(fs::exists(PathOf("elsewhere")));
  EXPECT_EQ(FolderContents(), expected);
}

TEST_F(LineFilesTest, ADeviceIsWrittenAsItIsAndNotReplaced) {
  WritePasswordListFile("/dev/null", {"a", "b"});
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

// As with --output /dev/stdout into a pipe: the link in /proc names the pipe, which has no path.
TEST_F(LineFilesTest, APipeOpenInTheProgramIsWrittenThroughItsLinkInProc) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  WritePasswordListFile("/proc/self/fd/" + std::to_string(ends[1]), {"a", "b"});
  ::close(ends[1]);
  char bytes[16] = {};
  EXPECT_EQ(::read(ends[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes), "a\r\nb\r\n");
  ::close(ends[0]);
}

TEST_F(LineFilesTest, AWriterDroppedWithoutCommitLeavesTheOldFile) {
  const std::string path = PathOf("passwords.txt");
  WriteBytes(path, "old\r\n");
  {
    PasswordListWriter writer(path);
    writer.Add("new");
    writer.Add(std::string(100000, 'n'));  // past the buffer, so some of it reached the disk
  }
  EXPECT_EQ(ReadBytes(path), "old\r\n");
  EXPECT_EQ(FolderContents(), Lines{"passwords.txt"});
}

}  // namespace
}  // namespace morvane::rtl
