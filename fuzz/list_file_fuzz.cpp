// Fuzz target for the password-list writer (rtl::PasswordListWriter) and the user-list reader
// (rtl::ReadUserListFile), on real files in a scratch folder.
//
// The first byte chooses the case: bits 0-1 the target (a new file; an existing file of mode
// 0644, replaced; an existing file with a second hard link, written in place; a link to an
// existing file), bits 2-5 how many times each row's text is repeated (1 to 1024, to reach past
// the write buffer), bit 6 a writer dropped without Commit. The rest is the rows, split at LF.
//
// Properties, beyond not crashing:
// - a committed file holds exactly every row followed by CR LF; a dropped writer leaves the old
//   file byte for byte;
// - the folder holds no other names afterwards (no temporary file is left);
// - a new file has mode 0600, a replaced one keeps its mode, a file written in place keeps its
//   inode and the other name sees the same bytes, a link stays a link;
// - reading the file back as a user list gives SplitLines of its text (UserListText), or fails
//   naming the first line with a control character (ControlCharacterFailure), and gives back the
//   rows themselves when no row holds a CR or a NUL and the file is UTF-8 as it stands (UTF-16
//   when it opens with a UTF-16 mark, failing on the line where it is not valid);
// - the input itself, read as a user-list file, gives SplitLines of its text or that failure.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "rtl/errors.h"
#include "rtl/list_file_writer.h"
#include "rtl/user_list_reader.h"
#include "tests/support/whole_text_lines.h"

namespace {

using morvane::rtl::PasswordListWriter;
using morvane::rtl::ReadUserListFile;
using morvane::testing::ControlCharacterFailure;
using morvane::testing::DecodeLineFile;
using morvane::testing::LineFileText;
using morvane::testing::SplitLines;
using morvane::testing::UserListText;

// The names a user list gives, or the message it fails with.
using Names = std::variant<std::vector<std::string>, std::string>;

Names ReadNames(const std::string& path) {
  try {
    return ReadUserListFile(path);
  } catch (const morvane::rtl::Error& error) {
    return std::string(error.what());
  }
}

// What the whole-text rules say a list of these bytes at path gives.
Names NamesOf(std::string_view bytes, const std::string& path) {
  const LineFileText text = DecodeLineFile(bytes);
  if (text.badUtf16Line != 0) {
    return "The user list " + path + " is not valid UTF-16 on line " +
           std::to_string(text.badUtf16Line);
  }
  std::vector<std::string> names = SplitLines(text.text);
  if (auto failure = ControlCharacterFailure(names))
    return *failure;
  return names;
}

const std::string kOld = "old\r\ncontents\r\n";

void RemoveFolder();

// One scratch folder for the whole run, removed at exit.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvane-list-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  // Registered after the name is made, so that it runs before the name is destroyed.
  [[maybe_unused]] static const int removal = std::atexit(RemoveFolder);
  return folder;
}

std::string PathOf(const std::string& name) {
  return Folder() + "/" + name;
}

std::set<std::string> Entries() {
  std::set<std::string> names;
  DIR* dir = ::opendir(Folder().c_str());
  FUZZ_CHECK(dir != nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.insert(name);
  }
  ::closedir(dir);
  return names;
}

void Clear() {
  for (const auto& name : Entries())
    FUZZ_CHECK(::unlink(PathOf(name).c_str()) == 0);
}

void RemoveFolder() {
  Clear();
  ::rmdir(Folder().c_str());
}

void WriteRaw(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(::close(fd) == 0);
}

std::string ReadRaw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  std::string bytes;
  char chunk[1 << 16];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  FUZZ_CHECK(::lstat(path.c_str(), &info) == 0);
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const unsigned control = data[0];
  const unsigned target = control & 3;
  const std::size_t repeat = std::size_t{1} << std::min(10u, (control >> 2) & 15);
  const bool dropped = (control & 0x40) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> rows;
  for (std::size_t start = 0; !input.empty() && start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    std::string row;
    for (std::size_t i = 0; i < repeat; ++i)
      row.append(input.substr(start, end - start));
    rows.push_back(std::move(row));
    start = end + 1;
  }
  if (!input.empty() && input.back() == '\n')
    rows.pop_back();

  Clear();
  const std::string file = PathOf("list.txt");
  std::string path = file;
  std::set<std::string> names{"list.txt"};
  if (target != 0) {
    WriteRaw(file, kOld);
    FUZZ_CHECK(::chmod(file.c_str(), 0644) == 0);
  }
  if (target == 2) {
    FUZZ_CHECK(::link(file.c_str(), PathOf("other.txt").c_str()) == 0);
    names.insert("other.txt");
  }
  if (target == 3) {
    path = PathOf("link.txt");
    FUZZ_CHECK(::symlink("list.txt", path.c_str()) == 0);
    names.insert("link.txt");
  }
  struct stat before {};
  if (target != 0)
    before = StatOf(file);

  {
    PasswordListWriter writer(path);
    for (const auto& row : rows)
      writer.Add(row);
    if (!dropped)
      writer.Commit();
  }

  if (dropped && target == 0)
    names.clear();
  FUZZ_CHECK(Entries() == names);
  if (dropped) {
    if (target != 0)
      FUZZ_CHECK(ReadRaw(file) == kOld);
  } else {
    std::string expected;
    for (const auto& row : rows)
      expected += row + "\r\n";
    const std::string written = ReadRaw(file);
    FUZZ_CHECK(written == expected);
    const struct stat after = StatOf(file);
    FUZZ_CHECK((after.st_mode & 07777) == (target == 0 ? 0600u : 0644u));
    if (target == 2) {
      FUZZ_CHECK(after.st_ino == before.st_ino);
      FUZZ_CHECK(ReadRaw(PathOf("other.txt")) == expected);
    }
    if (target == 3)
      FUZZ_CHECK(S_ISLNK(StatOf(path).st_mode));

    const Names read = ReadNames(path);
    FUZZ_CHECK(read == NamesOf(written, path));
    const bool plain = std::none_of(rows.begin(), rows.end(), [](const std::string& row) {
      return row.find_first_of(std::string_view("\r\0", 2)) != std::string::npos;
    });
    if (plain && UserListText(written) == written &&
        std::holds_alternative<std::vector<std::string>>(read)) {
      FUZZ_CHECK(std::get<std::vector<std::string>>(read) == rows);
    }
  }

  const std::string raw = PathOf("users.txt");
  WriteRaw(raw, input);
  FUZZ_CHECK(ReadNames(raw) == NamesOf(input, raw));
  return 0;
}
