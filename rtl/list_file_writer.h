#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::rtl {

// Writes a password-list file: every row as its bytes followed by CR LF (or the line ending
// given, for formats whose readers take a CR for part of the line), nothing else.
//
// Where the rows go:
// - A new file, or an existing one with a single name in a folder the user may write: the rows go
//   to a temporary file (owner-only) beside the target, which is synced and renamed over the
//   target only on Commit, and the folder is synced after it. A failure half-way leaves the old
//   file as it was. The new file keeps the old one's mode and access ACL, and its owner and group
//   where the user may set them, from the moment of the rename on; where the group or the ACL
//   cannot be kept it gets no group or other bits, so that it never becomes readable by more
//   people than the old one. A file that did not exist gets mode 0600.
// - An existing file with several hard links, or in a folder the user may not write: a rename
//   would split the links or is not allowed, so the file is written in place, on Commit, from the
//   rows held in memory. Before the old contents are touched, extents the file shares with other
//   files (reflinks) are made its own, and the space is reserved without changing the file's size;
//   where either cannot be done the save is refused, and the file keeps its length and blocks.
//   SIGINT, SIGTERM and SIGHUP wait until it is whole.
// - A device or a pipe is written directly; one of the process's own descriptors (/dev/stdout,
//   /proc/self/fd/N) is written through that descriptor. A FIFO that nobody reads yet fails at
//   once, unless waitForReader is given: it is called, and the FIFO is then opened as a shell's
//   redirection opens it, waiting for a reader. A reader that leaves a FIFO before the end is a
//   failure like any other ("may be incomplete: Broken pipe"), not a SIGPIPE that ends the
//   program without a word.
// In a sticky folder that others may write, a symbolic link, a file or a FIFO is used only when
// it belongs to the user or to the folder's owner, as the kernel's protected_symlinks,
// protected_regular and protected_fifos rules would have it, whatever they are set to, and a
// file with several hard links is refused ("Cannot create file <path>: it has other names (hard
// links), and in this folder another user may have made them"): another user may have linked
// the user's own file there, whatever protected_hardlinks says, to have it overwritten and read.
// Links elsewhere in the path are checked the same way. A folder, a file the user may not write and
// a refused name fail with "Cannot create file <path>"; so does every failure before the target
// itself was touched. A failure after that is "The list in <path> may be incomplete: <reason>".
// A writer dropped without Commit removes its temporary file and leaves the target untouched.
class PasswordListWriter {
 public:
  using WaitForReader = std::function<void()>;

  explicit PasswordListWriter(std::string path, std::string_view lineEnding = "\r\n",
                              const WaitForReader& waitForReader = {});
  ~PasswordListWriter();
  PasswordListWriter(const PasswordListWriter&) = delete;
  PasswordListWriter& operator=(const PasswordListWriter&) = delete;

  void Add(std::string_view row);
  void Commit();

 private:
  enum class Route { kReplace, kInPlace, kDirect };

  bool Write(std::string_view data);
  void Flush();
  void CommitReplace();
  void CommitInPlace();
  void Discard();
  [[noreturn]] void Fail();
  [[noreturn]] void FailBecause(std::string_view reason);

  std::string path_;
  std::string_view lineEnding_;
  Route route_ = Route::kReplace;
  int folder_ = -1;             // the target's folder (O_PATH)
  std::string name_;            // the target's name in it
  std::string tempName_;        // the temporary file's name in the folder (kReplace)
  bool registered_ = false;     // tempName_ is the one the signal handlers remove
  bool existed_ = false;        // the target existed; old_ describes it
  std::string oldAcl_;          // the old file's access ACL (its xattr), empty for none
  bool aclRead_ = false;        // oldAcl_ is known
  bool targetChanged_ = false;  // the target itself has been written, truncated or replaced
  bool fifo_ = false;           // a FIFO by its name: a reader that leaves is an error
  struct stat old_ {};
  int fd_ = -1;
  std::string buffer_;  // rows not yet written; for kInPlace, every row
};

// The whole list at once, through a PasswordListWriter.
void WritePasswordListFile(const std::string& path, const std::vector<std::string>& rows);

// For a program that saves lists: SIGINT, SIGTERM and SIGHUP remove the temporary file of a save
// in progress and blank out a status line that shows (status_line.h), then end the program as the
// signal would have (status 128 + signal); SIGXFSZ is ignored, so that a write past the file-size
// limit fails as an error and is cleaned up. Call once at start, before any thread is started.
void RemoveTemporaryFileOnSignals();

}  // namespace morvane::rtl
