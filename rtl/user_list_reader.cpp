#include "rtl/user_list_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"

namespace morvane::rtl {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Splits text that arrives in pieces exactly as the whole text would split (ReadUserListFile):
// a CR LF pair may straddle two pieces, a NUL ends the text, and the text is UTF-8 (a leading
// byte-order mark dropped) or else ISO-8859-1. Line breaks are ASCII, so the text is valid UTF-8
// exactly when every line is.
class LineSplitter {
 public:
  LineSplitter(std::size_t maxNames, std::size_t maxBytes)
      : maxNames_(maxNames), maxBytes_(maxBytes) {}

  // Returns false once no more input is wanted (a NUL, or more names than maxNames).
  bool Feed(std::string_view piece) {
    while (!piece.empty()) {
      if (afterCr_ && piece.front() == '\n')
        piece.remove_prefix(1);
      afterCr_ = false;
      const auto stop = piece.find_first_of(std::string_view("\r\n\0", 3));
      Take(piece.substr(0, stop));
      if (stop == std::string_view::npos)
        return true;
      if (piece[stop] == '\0')
        return false;
      EndLine();
      afterCr_ = piece[stop] == '\r';
      piece.remove_prefix(stop + 1);
      if (names_.size() > maxNames_)
        return false;
    }
    return true;
  }

  std::vector<std::string> Finish() {
    const bool unterminated = !line_.empty();
    if (unterminated)
      EndLine();
    if (!utf8_) {
      for (auto& name : names_)
        name = Latin1ToUtf8(name);
    } else if (!names_.empty() && names_.front().starts_with(kByteOrderMark)) {
      names_.front().erase(0, kByteOrderMark.size());
      if (names_.size() == 1 && unterminated && names_.front().empty())
        names_.clear();  // the text was the mark alone
    }
    // A name is written into rows, files and terminals as it is: an escape sequence or a tab in
    // one would break them, as in the special set and the mask.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (const auto c = FirstControlCharacter(names_[i]))
        ThrowControlCharacter(*c,
                              "The user name on line " + IntToStr(static_cast<long long>(i) + 1));
    }
    return std::move(names_);
  }

 private:
  void Take(std::string_view text) {
    bytes_ += text.size();
    if (bytes_ > maxBytes_) {
      throw Error("A user list of more than " + IntToStr(static_cast<long long>(maxBytes_)) +
                  " bytes is too large");
    }
    line_.append(text);
  }
  void EndLine() {
    utf8_ = utf8_ && IsValidUtf8(line_);
    names_.push_back(std::move(line_));
    line_.clear();
  }

  std::size_t maxNames_;
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  bool afterCr_ = false;
  bool utf8_ = true;
  std::string line_;
  std::vector<std::string> names_;
};

}  // namespace

std::vector<std::string> ReadUserList(const std::string& path, std::size_t maxNames,
                                      std::size_t maxBytes) {
  const bool standardInput = path == "-";
  // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for one for ever. Reads
  // block again as usual, so a pipe with a writer is read to its end, and one without gives EOF.
  const int fd =
      standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    ThrowCannotOpenFile(path);
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own)
        ::close(fd);
    }
  } closer{fd, !standardInput};
  if (!standardInput) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
      ThrowCannotOpenFile(path);
  }
  return ReadUserListFrom(fd, path, maxNames, maxBytes);
}

std::vector<std::string> ReadUserListFrom(int fd, const std::string& path, std::size_t maxNames,
                                          std::size_t maxBytes) {
  LineSplitter splitter(maxNames, maxBytes);
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      ThrowCannotOpenFile(path);  // a folder, or a read error
    }
    if (got == 0 || !splitter.Feed(std::string_view(chunk, static_cast<std::size_t>(got))))
      break;
  }
  return splitter.Finish();
}

}  // namespace morvane::rtl
