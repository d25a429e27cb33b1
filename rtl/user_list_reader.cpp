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
// a CR LF pair may straddle two pieces and a NUL ends the text. Each line goes to take as its
// bytes; whether they are UTF-8 is the caller's to decide once the whole text is read. Line
// breaks are ASCII, so the text is valid UTF-8 exactly when every line is.
class LineSplitter {
 public:
  LineSplitter(std::size_t maxBytes, std::string_view what, const LineTaker& take)
      : maxBytes_(maxBytes), what_(what), take_(take) {}

  // Returns false once no more input is wanted (a NUL, or take said so).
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
      afterCr_ = piece[stop] == '\r';
      piece.remove_prefix(stop + 1);
      if (!EndLine())
        return false;
    }
    return true;
  }

  LinesRead Finish() {
    LinesRead read;
    read.unterminated = !line_.empty();
    if (read.unterminated)
      EndLine();
    read.utf8 = utf8_;
    return read;
  }

 private:
  void Take(std::string_view text) {
    bytes_ += text.size();
    if (bytes_ > maxBytes_) {
      throw Error(std::string(what_) + " of more than " +
                  IntToStr(static_cast<long long>(maxBytes_)) + " bytes is too large");
    }
    line_.append(text);
  }
  bool EndLine() {
    utf8_ = utf8_ && IsValidUtf8(line_);
    const bool more = take_(line_);
    line_.clear();
    return more;
  }

  std::size_t maxBytes_;
  std::string_view what_;
  const LineTaker& take_;
  std::size_t bytes_ = 0;
  bool afterCr_ = false;
  bool utf8_ = true;
  std::string line_;
};

}  // namespace

LinesRead ReadLines(const std::string& path, std::size_t maxBytes, std::string_view what,
                    const LineTaker& take) {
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
  return ReadLinesFrom(fd, path, maxBytes, what, take);
}

LinesRead ReadLinesFrom(int fd, const std::string& path, std::size_t maxBytes,
                        std::string_view what, const LineTaker& take) {
  LineSplitter splitter(maxBytes, what, take);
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

namespace {

// Keeps the lines as names, up to one more than maxNames.
LineTaker NameTaker(std::vector<std::string>& names, std::size_t maxNames) {
  return [&names, maxNames](std::string& line) {
    names.push_back(std::move(line));
    return names.size() <= maxNames;
  };
}

// The names as the text's encoding gives them, checked for control characters.
std::vector<std::string> FinishNames(std::vector<std::string> names, const LinesRead& read) {
  if (!read.utf8) {
    for (auto& name : names)
      name = Latin1ToUtf8(name);
  } else if (!names.empty() && names.front().starts_with(kByteOrderMark)) {
    names.front().erase(0, kByteOrderMark.size());
    if (names.size() == 1 && read.unterminated && names.front().empty())
      names.clear();  // the text was the mark alone
  }
  // A name is written into rows, files and terminals as it is: an escape sequence or a tab in
  // one would break them, as in the special set and the mask.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto c = FirstControlCharacter(names[i]))
      ThrowControlCharacter(*c, "The user name on line " + IntToStr(static_cast<long long>(i) + 1));
  }
  return names;
}

constexpr std::string_view kUserList = "A user list";

}  // namespace

std::vector<std::string> ReadUserList(const std::string& path, std::size_t maxNames,
                                      std::size_t maxBytes) {
  std::vector<std::string> names;
  const LinesRead read = ReadLines(path, maxBytes, kUserList, NameTaker(names, maxNames));
  return FinishNames(std::move(names), read);
}

std::vector<std::string> ReadUserListFrom(int fd, const std::string& path, std::size_t maxNames,
                                          std::size_t maxBytes) {
  std::vector<std::string> names;
  const LinesRead read = ReadLinesFrom(fd, path, maxBytes, kUserList, NameTaker(names, maxNames));
  return FinishNames(std::move(names), read);
}

}  // namespace morvane::rtl
