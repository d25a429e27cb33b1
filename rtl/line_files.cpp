#include "rtl/line_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "rtl/errors.h"
#include "rtl/user_list_reader.h"

namespace morvane::rtl {

std::vector<std::string> ReadUserListFile(const std::string& path, std::size_t maxNames,
                                          std::size_t maxBytes) {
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
  // The reading of ReadUserList: only a regular file gets this far.
  return ReadUserListFrom(fd, path, maxNames, maxBytes);
}

}  // namespace morvane::rtl
