#include "rtl/list_file_writer.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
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

// A sticky folder that others may write, such as /tmp.
bool SharedSticky(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The kernel's protected_regular and protected_fifos rules at level 2: in a sticky folder that
// others may write, an existing file or FIFO is used only when it belongs to the user or to the
// folder's owner. Otherwise another user could plant a file there that they can read (a second
// hard link, a mode of 666) or a FIFO they read from, and receive the list.
bool MayWriteInto(const struct stat& folder, const struct stat& entry) {
  return !SharedSticky(folder) || OwnedByUserOrFolderOwner(folder, entry);
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The access ACL of the file open (O_PATH) at fd, as its xattr: empty for none. False when it
// cannot be read, so that it cannot be kept either.
bool ReadAccessAcl(int fd, std::string& acl) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    const ssize_t size = ::getxattr(path.c_str(), kAccessAcl, nullptr, 0);
    if (size < 0)
      return errno == ENODATA || errno == EOPNOTSUPP;
    acl.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path.c_str(), kAccessAcl, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE)
      return false;  // else it grew meanwhile: ask again
  }
}

// Whether any extent of the file's first size bytes is shared with another file (a reflinked
// copy, a snapshot): overwriting it takes new blocks, which a reservation does not cover.
bool SharesExtents(int fd, off_t size) {
  constexpr unsigned kExtents = 64;
  alignas(struct fiemap) unsigned char
      buffer[sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  std::uint64_t start = 0;
  while (start < static_cast<std::uint64_t>(size)) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = start;
    map->fm_length = static_cast<std::uint64_t>(size) - start;
    map->fm_extent_count = kExtents;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
      return false;  // no extents to share, or a file system that does not say (and shares none)
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0)
        return true;
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0)
        return false;
      start = extent.fe_logical + extent.fe_length;
    }
  }
  return false;
}

// Whether the file system in folder has room for bytes more, tried in an unnamed file of its own
// (O_TMPFILE), whose blocks all go back when it is closed. True where that cannot be told (no
// such file may be made there, or nothing can be reserved), for the reservation itself to say.
bool RoomFor(int folder, off_t bytes) {
  const FileDescriptor probe(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (probe.Get() < 0)
    return true;
  return ::fallocate(probe.Get(), 0, 0, bytes) == 0 || (errno != ENOSPC && errno != EDQUOT);
}

constexpr std::string_view kCannotReserve =
    "its file system cannot reserve the space to rewrite it in place";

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

// Holds SIGPIPE off this thread while it writes a FIFO, so that a reader who leaves makes the
// write fail with EPIPE (reported) instead of ending the program; the signal the write raised
// is taken back before the mask is restored.
class PipeSignalHeld {
 public:
  explicit PipeSignalHeld(bool hold) : hold_(hold) {
    if (!hold_)
      return;
    ::sigemptyset(&pipe_);
    ::sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalHeld() {
    if (!hold_)
      return;
    const int saved = errno;
    const timespec none{0, 0};
    while (::sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  bool hold_;
  sigset_t pipe_{};
  sigset_t previous_{};
};

}  // namespace

PasswordListWriter::PasswordListWriter(std::string path, std::string_view lineEnding,
                                       const WaitForReader& waitForReader)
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
    // Its other names may be another user's, made to have the user's own file overwritten and
    // read through them: the protected_hardlinks rule may be off, and even when on, a file the
    // other user may read and write (mode 666, an ACL) may be linked.
    if (S_ISREG(old_.st_mode) && old_.st_nlink > 1 && SharedSticky(folder)) {
      FailBecause(
          "it has other names (hard links), and in this folder another user may have made them");
    }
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
    fifo_ = S_ISFIFO(old_.st_mode) && !target.kernelFollows;
    if (fd_ < 0 && errno == ENXIO && fifo_ && waitForReader) {
      waitForReader();
      do {
        fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | noFollow | O_CLOEXEC);
      } while (fd_ < 0 && errno == EINTR);
    }
    struct stat opened {};
    if (fd_ < 0 || ::fstat(fd_, &opened) != 0 || !SameFile(opened, old_))
      Fail();
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0)
      Fail();
    buffer_.reserve(kWriteBufferSize);
    return;
  }

  if (existed_) {
    const FileDescriptor old(::openat(folder_, name_.c_str(), O_PATH | noFollow | O_CLOEXEC));
    struct stat opened {};
    aclRead_ = old.Get() >= 0 && ::fstat(old.Get(), &opened) == 0 && SameFile(opened, old_) &&
               ReadAccessAcl(old.Get(), oldAcl_);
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
  const PipeSignalHeld held(fifo_);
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
    // not give it away), the group where the user may set it, the mode and the access ACL (the
    // mode first: setting the ACL sets the group bits to its mask). Only now that the list has
    // its name: under the temporary name a wider mode would let others read it before the
    // rename, or when the rename fails. Where the group or the ACL cannot be kept, the group and
    // other bits would mean other people than they did (the folder's group, a group without the
    // ACL's limits), so the file is the user's alone. An ACL the folder's default gave the new
    // file is removed where the old file had none.
    const uid_t owner = ::geteuid() == 0 ? old_.st_uid : static_cast<uid_t>(-1);
    const bool groupKept = ::fchown(fd_, owner, old_.st_gid) == 0;
    bool kept = false;
    if (groupKept && aclRead_ && ::fchmod(fd_, old_.st_mode & 07777) == 0) {
      kept = oldAcl_.empty()
                 ? ::fremovexattr(fd_, kAccessAcl) == 0 || errno == ENODATA || errno == EOPNOTSUPP
                 : ::fsetxattr(fd_, kAccessAcl, oldAcl_.data(), oldAcl_.size(), 0) == 0;
    }
    if (!kept) {
      ::fremovexattr(fd_, kAccessAcl);
      if (::fchmod(fd_, old_.st_mode & 0700) != 0)
        Fail();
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
  struct stat now {};
  if (::fstat(fd_, &now) != 0)
    Fail();
  if (CopiesOnWrite(fd_))
    FailBecause(kCannotReserve);
  // Extents shared with a reflinked copy would each take new blocks when overwritten: make them
  // the file's own first (the contents stay as they are).
  if (SharesExtents(fd_, now.st_size) &&
      ::fallocate(fd_, FALLOC_FL_UNSHARE_RANGE, 0, now.st_size) != 0) {
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
      FailBecause(kCannotReserve);
    Fail();
  }
  // A reservation that keeps the size is not held to the file-size limit, which the writes are.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur) {
    errno = EFBIG;
    Fail();
  }
  // A reservation that fails half-way may keep a block of the file's extent tree, so the room
  // is first tried in a file of no name, which gives back all it took when closed.
  const auto allocated = static_cast<off_t>(now.st_blocks) * 512;
  if (size > allocated && !RoomFor(folder_, size - allocated)) {
    errno = ENOSPC;
    Fail();
  }
  // KEEP_SIZE: a refused reservation must not leave the file longer (and the disk full).
  if (size > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
    const int error = errno;
    // Give back the blocks it took past the end: a truncation to the same length frees them.
    // The times stay as they were.
    if (::ftruncate(fd_, now.st_size) == 0) {
      const struct timespec times[2] = {now.st_atim, now.st_mtim};
      ::futimens(fd_, times);
    }
    errno = error;
    if (errno == EOPNOTSUPP || errno == ENOSYS)
      FailBecause(kCannotReserve);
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

void PasswordListWriter::FailBecause(std::string_view reason) {
  Discard();
  ThrowCannotCreateFile(path_, reason);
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
