#include "rtl/line_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtl/errors.h"
#include "rtl/utf8.h"
#include "rtl/wipe.h"

namespace morvane::rtl {

namespace {

constexpr std::size_t kWriteBufferSize = 1 << 16;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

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
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      ::close(fd);
      ThrowCannotOpenFile(path);
    }
    if (got == 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return SplitLines(UserListText(text));
}

PasswordListWriter::PasswordListWriter(std::string path) : path_(std::move(path)) {
  // A link is followed, so that saving through it replaces the file it names, not the link.
  std::string target = path_;
  if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode) || ::access(target.c_str(), W_OK) != 0)
      ThrowCannotCreateFile(path_);
    if (!S_ISREG(info.st_mode)) {
      // A device or a pipe holds no old list to keep: write to it as it is.
      // O_NONBLOCK: opening a pipe that nobody reads would otherwise wait for a reader for ever;
      // once open, writes block again as usual.
      fd_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0)
        ThrowCannotCreateFile(path_);
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0)
        Fail();
      buffer_.reserve(kWriteBufferSize);
      return;
    }
  }
  std::string pattern = FolderOf(target) + "/.morvane-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // mkostemp creates the file with mode 0600
  if (fd_ < 0)
    ThrowCannotCreateFile(path_);
  tempPath_ = std::move(pattern);
  target_ = std::move(target);
  buffer_.reserve(kWriteBufferSize);
}

PasswordListWriter::~PasswordListWriter() {
  Wipe(buffer_);
  if (fd_ >= 0) {
    ::close(fd_);
    if (!tempPath_.empty())
      ::unlink(tempPath_.c_str());
  }
}

void PasswordListWriter::Add(std::string_view row) {
  if (buffer_.size() + row.size() + 2 > kWriteBufferSize)
    Flush();
  if (row.size() + 2 > kWriteBufferSize) {
    if (!WriteAll(fd_, row.data(), row.size()))
      Fail();
  } else {
    buffer_.append(row);
  }
  buffer_.append("\r\n");
}

void PasswordListWriter::Flush() {
  const bool written = WriteAll(fd_, buffer_.data(), buffer_.size());
  Wipe(buffer_);
  buffer_.clear();
  if (!written)
    Fail();
}

void PasswordListWriter::Commit() {
  Flush();
  if (tempPath_.empty()) {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed)
      ThrowCannotCreateFile(path_);
    return;
  }
  if (::fsync(fd_) != 0)
    Fail();
  if (::close(fd_) != 0) {
    fd_ = -1;
    ::unlink(tempPath_.c_str());
    ThrowCannotCreateFile(path_);
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    ::unlink(tempPath_.c_str());
    ThrowCannotCreateFile(path_);
  }
}

void PasswordListWriter::Fail() {
  ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty())
    ::unlink(tempPath_.c_str());
  ThrowCannotCreateFile(path_);
}

void WritePasswordListFile(const std::string& path, const std::vector<std::string>& rows) {
  PasswordListWriter writer(path);
  for (const auto& row : rows)
    writer.Add(row);
  writer.Commit();
}

}  // namespace morvane::rtl
