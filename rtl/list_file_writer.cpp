#include "rtl/list_file_writer.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "rtl/errors.h"
#include "rtl/signal_action.h"
#include "rtl/status_line.h"
#include "rtl/wipe.h"

namespace morvane::rtl {

namespace {

constexpr std::size_t kWriteBufferSize = 1 << 16;
constexpr int kMaxLinks = 40;  // as the kernel allows in one path
constexpr std::string_view kTemporaryPrefix = ".morvane-";
constexpr int kSavingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file of the save in progress, for the signal handler: the folder's descriptor is
// published last, so a handler that sees it also sees the whole name.
struct TemporarySlot {
  std::atomic<int> folder{-1};
  char name[32] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free slot");
TemporarySlot temporarySlot;

// While a file is rewritten in place, a saving signal is held, on whatever thread the handler
// runs: kCommitting while the commit lasts, then the number of the first signal that came.
constexpr int kNotCommitting = 0;
constexpr int kCommitting = -1;
std::atomic<int> inPlaceCommit{kNotCommitting};

void RemoveTemporaryAndDie(int signal) {
  int expected = kCommitting;
  if (inPlaceCommit.compare_exchange_strong(expected, signal) || expected != kNotCommitting)
    return;  // the committing thread ends the program once the file is whole
  const int folder = temporarySlot.folder.exchange(-1);
  if (folder >= 0)
    ::unlinkat(folder, temporarySlot.name, 0);
  EraseStatusLineForSignal();
  RestoreDefaultAction(signal);
  // Blocked until the handler returns, then it ends the program with the default action.
  ::raise(signal);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0)
      ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// The components of a path, last first, so that the next one is at the back. A final slash
// becomes ".", so that the last component then names a folder, as the slash demands.
std::vector<std::string> ComponentsLastFirst(std::string_view path) {
  std::vector<std::string> parts;
  if (!path.empty() && path.back() == '/')
    parts.emplace_back(".");
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > start)
      parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos)
      break;
    end = slash;
  }
  return parts;
}

bool OwnedByUserOrFolderOwner(const struct stat& folder, const struct stat& entry) {
  return entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

// The kernel's protected_symlinks rule: in a sticky, world-writable folder, a link is followed
// only when it belongs to the user who follows it or to the folder's owner. Otherwise another
// user of a shared folder could point a name the user saves to at any of the user's files.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & kShared) != kShared)
    return true;
  return OwnedByUserOrFolderOwner(folder, link);
}

// The kernel's protected_regular and protected_fifos rules at level 2: in a sticky folder that
// others may write, an existing file or FIFO is used only when it belongs to the user or to the
// folder's owner. Otherwise another user could plant a file there that they can read (a second
// hard link, a mode of 666) or a FIFO they read from, and receive the list.
bool MayWriteInto(const struct stat& folder, const struct stat& entry) {
  if ((folder.st_mode & S_ISVTX) == 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return true;
  return OwnedByUserOrFolderOwner(folder, entry);
}

bool ReadLink(int link, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t size = ::readlinkat(link, "", buffer.data(), buffer.size());
    if (size < 0)
      return false;
    if (static_cast<std::size_t>(size) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(size));
      target = std::move(buffer);
      return !target.empty();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Where a path leads: the folder that holds its last component (O_PATH) and that component's
// name, which need not exist. descriptor: the path names one of this process's own descriptors
// (/dev/stdout, /dev/fd/1, /proc/self/fd/5), which is written as the shell set it up: appended
// to, or into a file already deleted. kernelFollows: the name is a link of /proc to a pipe,
// socket or terminal that has no path of its own, so only the kernel can follow it.
struct Target {
  FileDescriptor folder;
  std::string name;
  int descriptor = -1;
  bool kernelFollows = false;
};

bool InProc(int folder) {
  struct statfs info {};
  return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor that name stands for in folder, when folder is this process's (or this
// thread's) own /proc fd folder; -1 otherwise.
int OwnDescriptor(int folder, const std::string& name) {
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  struct stat held {};
  if (::fstat(folder, &held) != 0)
    return -1;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat info {};
    if (::stat(own, &info) == 0 && SameFile(info, held))
      return std::stoi(name);
  }
  return -1;
}

// Walks path one component at a time through descriptors, never letting the kernel follow a
// link on its own: each link is checked by MayFollow and its target walked in its place. False
// when the path names no file that may be written this way.
bool ResolveTarget(const std::string& path, Target& result) {
  std::vector<std::string> pending = ComponentsLastFirst(path);
  if (pending.empty())
    return false;
  constexpr int kWalk = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor current(::open(path.front() == '/' ? "/" : ".", kWalk | O_DIRECTORY));
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    FileDescriptor next(::openat(current.Get(), part.c_str(), kWalk));
    struct stat info {};
    if (next.Get() < 0 || ::fstat(next.Get(), &info) != 0) {
      if (errno == ENOENT && pending.empty()) {
        result.folder = std::move(current);
        result.name = std::move(part);
        return true;
      }
      return false;
    }
    if (S_ISLNK(info.st_mode)) {
      struct stat holder {};
      std::string target;
      if (++links > kMaxLinks || ::fstat(current.Get(), &holder) != 0 || !MayFollow(holder, info) ||
          !ReadLink(next.Get(), target)) {
        return false;
      }
      if (pending.empty() && InProc(current.Get())) {
        result.descriptor = OwnDescriptor(current.Get(), part);
        if (result.descriptor >= 0 || target.front() != '/') {
          result.folder = std::move(current);
          result.name = std::move(part);
          result.kernelFollows = result.descriptor < 0;
          return true;
        }
      }
      if (target.front() == '/')
        current = FileDescriptor(::open("/", kWalk | O_DIRECTORY));
      const auto parts = ComponentsLastFirst(target);
      pending.insert(pending.end(), parts.begin(), parts.end());
      continue;
    }
    if (pending.empty()) {
      result.folder = std::move(current);
      result.name = std::move(part);
      return true;
    }
    if (!S_ISDIR(info.st_mode))
      return false;
    current = std::move(next);
  }
  return false;  // not reached: a link's target adds at least one component
}

// File systems that write every change to new blocks: a reservation there does not promise that
// an overwrite finds space.
bool CopiesOnWrite(int fd) {
  constexpr long kZfs = 0x2fc12fc1;
  constexpr long kBcachefs = 0xca451a4e;
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0)
    return false;
  const auto type = static_cast<long>(info.f_type);
  return type == BTRFS_SUPER_MAGIC || type == NILFS_SUPER_MAGIC || type == kZfs ||
         type == kBcachefs;
}

// Appends to a buffer of passwords; when it has to grow, the old allocation is wiped before it is
// given back.
void AppendWiping(std::string& buffer, std::string_view data) {
  if (buffer.size() + data.size() > buffer.capacity()) {
    std::string grown;
    grown.reserve(std::max(buffer.capacity() * 2, buffer.size() + data.size()));
    grown.append(buffer);
    Wipe(buffer);
    buffer.swap(grown);
  }
  buffer.append(data);
}

std::string TemporaryName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The name only has to be new (O_EXCL catches a clash), so a failed draw is no failure.
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 7919u + ++counter;
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string name(kTemporaryPrefix);
  for (const unsigned char byte : random)
    name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

// Holds off SIGINT, SIGTERM and SIGHUP while a file is rewritten in place, so that a signal ends
// the program only once the file is whole again. The handler holds a signal that lands on another
// thread (the window has several); this thread blocks them, so that none interrupts its calls.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal : kSavingSignals)
      ::sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    inPlaceCommit.store(kCommitting);
  }
  ~SignalsHeld() {
    const int signal = inPlaceCommit.exchange(kNotCommitting);
    if (signal > 0)
      RemoveTemporaryAndDie(signal);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

PasswordListWriter::PasswordListWriter(std::string path, std::string_view lineEnding)
    : path_(std::move(path)), lineEnding_(lineEnding) {
  Target target;
  if (!ResolveTarget(path_, target))
    ThrowCannotCreateFile(path_);
  folder_ = target.folder.Release();
  name_ = std::move(target.name);
  if (target.descriptor >= 0) {
    route_ = Route::kDirect;
    fd_ = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
    const int flags = fd_ < 0 ? -1 : ::fcntl(fd_, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
      Fail();
    buffer_.reserve(kWriteBufferSize);
    return;
  }
  const int noFollow = target.kernelFollows ? 0 : O_NOFOLLOW;

  if (::fstatat(folder_, name_.c_str(), &old_, noFollow != 0 ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    existed_ = true;
    // A link here was put in place after the walk: refuse rather than write where it points.
    if (S_ISLNK(old_.st_mode) || S_ISDIR(old_.st_mode) ||
        (target.kernelFollows && S_ISREG(old_.st_mode)) ||
        ::faccessat(folder_, name_.c_str(), W_OK,
                    AT_EACCESS | (noFollow != 0 ? AT_SYMLINK_NOFOLLOW : 0)) != 0) {
      Fail();
    }
    struct stat folder {};
    if (::fstat(folder_, &folder) != 0 || !MayWriteInto(folder, old_))
      Fail();
    if (!S_ISREG(old_.st_mode)) {
      route_ = Route::kDirect;
    } else if (old_.st_nlink > 1 || ::faccessat(folder_, ".", W_OK, AT_EACCESS) != 0) {
      route_ = Route::kInPlace;
    }
  } else if (errno != ENOENT || target.kernelFollows) {
    Fail();
  }

  if (route_ != Route::kReplace) {
    // O_NONBLOCK: opening a pipe that nobody reads would otherwise wait for a reader for ever;
    // once open, writes block again as usual. Nothing is truncated before Commit.
    fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | noFollow | O_CLOEXEC | O_NONBLOCK);
    struct stat opened {};
    if (fd_ < 0 || ::fstat(fd_, &opened) != 0 || !SameFile(opened, old_))
      Fail();
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0)
      Fail();
    buffer_.reserve(kWriteBufferSize);
    return;
  }

  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = TemporaryName();
    fd_ =
        ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      tempName_ = std::move(name);
    else if (errno != EEXIST)
      break;
  }
  if (fd_ < 0)
    Fail();
  if (temporarySlot.folder.load() < 0) {
    std::memcpy(temporarySlot.name, tempName_.c_str(), tempName_.size() + 1);
    temporarySlot.folder.store(folder_);
    registered_ = true;
  }
  buffer_.reserve(kWriteBufferSize);
}

PasswordListWriter::~PasswordListWriter() {
  Discard();
}

void PasswordListWriter::Discard() {
  Wipe(buffer_);
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  if (!tempName_.empty())
    ::unlinkat(folder_, tempName_.c_str(), 0);
  tempName_.clear();
  if (registered_) {
    temporarySlot.folder.store(-1);
    registered_ = false;
  }
  if (folder_ >= 0)
    ::close(std::exchange(folder_, -1));
}

void PasswordListWriter::Add(std::string_view row) {
  if (route_ != Route::kInPlace &&
      buffer_.size() + row.size() + lineEnding_.size() > kWriteBufferSize) {
    Flush();
    if (row.size() + lineEnding_.size() > kWriteBufferSize) {
      if (!Write(row))
        Fail();
      row = {};
    }
  }
  AppendWiping(buffer_, row);
  AppendWiping(buffer_, lineEnding_);
}

bool PasswordListWriter::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A temporary file is not the target: writing it changes nothing the user has yet.
    if (route_ != Route::kReplace && written > 0)
      targetChanged_ = true;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void PasswordListWriter::Flush() {
  const bool written = Write(buffer_);
  Wipe(buffer_);
  buffer_.clear();
  if (!written)
    Fail();
}

void PasswordListWriter::Commit() {
  switch (route_) {
    case Route::kReplace:
      CommitReplace();
      break;
    case Route::kInPlace:
      CommitInPlace();
      break;
    case Route::kDirect:
      Flush();
      if (::close(std::exchange(fd_, -1)) != 0)
        Fail();
      break;
  }
  Discard();
}

void PasswordListWriter::CommitReplace() {
  Flush();
  if (::fsync(fd_) != 0)
    Fail();
  if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0)
    Fail();
  tempName_.clear();
  targetChanged_ = true;
  if (existed_) {
    // Keep what the user had: the owner where root saves (a user owns the file already, or may
    // not give it away), the group where the user may set it, and the mode. Only now that the
    // list has its name: under the temporary name a wider mode would let others read it before
    // the rename, or when the rename fails. Where one cannot be kept, the file stays as created:
    // the user's own, mode 0600.
    const uid_t owner = ::geteuid() == 0 ? old_.st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd_, owner, old_.st_gid) != 0) {
    }
    if (::fchmod(fd_, old_.st_mode & 07777) != 0) {
    }
    if (::fsync(fd_) != 0)
      Fail();
  }
  if (::close(std::exchange(fd_, -1)) != 0)
    Fail();
  // The rename lives in the folder: sync it too, so that a power cut cannot undo the save.
  const FileDescriptor synced(::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (synced.Get() >= 0 && ::fsync(synced.Get()) != 0)
    Fail();
}

void PasswordListWriter::CommitInPlace() {
  const SignalsHeld held;
  // Reserve the space first, so that a full disk fails before the old contents are touched. Where
  // a reservation is impossible, or promises nothing because every write takes new blocks, the
  // old contents could be lost half-way: refuse instead.
  const auto size = static_cast<off_t>(buffer_.size());
  if (CopiesOnWrite(fd_))
    FailCannotReserve();
  if (size > 0 && ::fallocate(fd_, 0, 0, size) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS)
      FailCannotReserve();
    Fail();
  }
  if (!Write(buffer_))
    Fail();
  targetChanged_ = true;  // the truncation changes it too, even when there was nothing to write
  if (::ftruncate(fd_, size) != 0 || ::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)
    Fail();
}

void PasswordListWriter::Fail() {
  const int error = errno;
  Discard();
  if (targetChanged_)
    ThrowListMayBeIncomplete(path_, std::strerror(error));
  ThrowCannotCreateFile(path_);
}

void PasswordListWriter::FailCannotReserve() {
  Discard();
  ThrowCannotReserveSpace(path_);
}

void WritePasswordListFile(const std::string& path, const std::vector<std::string>& rows) {
  PasswordListWriter writer(path);
  for (const auto& row : rows)
    writer.Add(row);
  writer.Commit();
}

void RemoveTemporaryFileOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndDie;
  action.sa_flags = SA_RESTART;  // a held signal must not break another thread's calls
  ::sigemptyset(&action.sa_mask);
  for (const int signal : kSavingSignals) {
    struct sigaction previous {};
    // A signal ignored from the start (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace morvane::rtl
