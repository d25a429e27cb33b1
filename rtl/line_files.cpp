#include "rtl/line_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "rtl/errors.h"
#include "rtl/user_list_reader.h"
#include "rtl/utf8.h"

namespace morvane::rtl {

std::vector<std::string> SplitLines(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    text = text.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

std::string UserListText(std::string_view bytes) {
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
    bytes = bytes.substr(0, nul);
  if (!IsValidUtf8(bytes))
    return Latin1ToUtf8(bytes);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark))
    bytes.remove_prefix(kByteOrderMark.size());
  return std::string(bytes);
}

std::vector<std::string> ReadUserListFile(const std::string& path) {
  // O_NONBLOCK: opening a pipe that has no writer would otherwise wait for one for ever; it
  // changes nothing for the regular files that pass the check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    ThrowCannotOpenFile(path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    ThrowCannotOpenFile(path);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The reading of ReadUserList, without its bounds: only a regular file gets this far.
  return ReadUserListFrom(fd, path, SIZE_MAX, SIZE_MAX);
}

}  // namespace morvane::rtl
