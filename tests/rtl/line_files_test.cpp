#include "rtl/line_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "rtl/errors.h"
#include "tests/support/scripts.h"

namespace morvane::rtl {
namespace {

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

class LineFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morvane-rtl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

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
  static void ExpectFailure(const std::function<void()>& action, const std::string& message) {
    try {
      action();
      ADD_FAILURE() << "no failure, expected " << message;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), message);
    }
  }

  fs::path folder_;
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
    ExpectFailure([&] { ReadUserListFile(path); }, "Cannot open file " + path);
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
  for (const std::string& path : {PathOf("no/such.txt"), PathOf("folder")}) {
    ExpectFailure([&] { WritePasswordListFile(path, {"a", "b"}); }, "Cannot create file " + path);
    EXPECT_EQ(FolderContents(), Lines{"folder"}) << path;
  }
}

TEST_F(LineFilesTest, SavingThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
  fs::create_directory(PathOf("real"));
  const std::string real = PathOf("real/list.txt");
  WriteBytes(real, "old\r\n");
  fs::create_symlink(real, PathOf("link.txt"));
  WritePasswordListFile(PathOf("link.txt"), {"new"});
  EXPECT_TRUE(fs::is_symlink(PathOf("link.txt")));
  EXPECT_EQ(ReadBytes(real), "new\r\n");
  EXPECT_EQ(FolderContents(), (Lines{"link.txt", "real"}));
}

TEST_F(LineFilesTest, ADeviceIsWrittenAsItIsAndNotReplaced) {
  WritePasswordListFile("/dev/null", {"a", "b"});
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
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
