#include "rtl/line_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"

namespace morvane::rtl {

void LinesRead::ToUtf8(std::string& line) const {
  if (latin1)
    line = Latin1ToUtf8(line);
}

namespace {

std::string LineNumber(std::size_t line) {
  return "line " + IntToStr(static_cast<long long>(line));
}

// Splits 8-bit text (or UTF-16 text already made UTF-8) that arrives in pieces exactly as the
// whole text would split: a CR LF pair may straddle two pieces. Line breaks are ASCII, so the
// text is valid UTF-8 exactly when every line is.
class LineSplitter {
 public:
  LineSplitter(const LineFileRules& rules, const LineTaker& take) : rules_(rules), take_(take) {}

  // Returns false once no more input is wanted (a NUL that ends the text, or take said so).
  bool Feed(std::string_view piece) {
    while (!piece.empty()) {
      if (afterCr_ && piece.front() == '\n')
        piece.remove_prefix(1);
      afterCr_ = false;
      const auto stop = piece.find_first_of(std::string_view("\r\n\0", 3));
      line_.append(piece.substr(0, stop));
      if (stop == std::string_view::npos)
        return true;
      if (piece[stop] == '\0') {
        if (rules_.nul == NulRule::EndsText)
          return false;
        throw Error(std::string(rules_.name) + " holds a NUL byte on " + LineNumber(Line()) +
                    " (is it UTF-16?)");
      }
      afterCr_ = piece[stop] == '\r';
      piece.remove_prefix(stop + 1);
      if (!EndLine())
        return false;
    }
    return true;
  }

  // The line being read, counting from 1.
  std::size_t Line() const { return ended_ + 1; }

  LinesRead Finish() {
    if (!line_.empty())
      EndLine();
    LinesRead read;
    read.latin1 = !utf8_;
    return read;
  }

 private:
  bool EndLine() {
    utf8_ = utf8_ && IsValidUtf8(line_);
    ++ended_;
    const bool more = take_(line_);
    line_.clear();
    return more;
  }

  const LineFileRules& rules_;
  const LineTaker& take_;
  std::size_t ended_ = 0;
  bool afterCr_ = false;
  bool utf8_ = true;
  std::string line_;
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// The whole decoder: counts the bytes, tells the encoding by the byte-order mark (which may come
// a byte at a time from a pipe), makes UTF-16 UTF-8, and hands the text to the splitter.
class LineDecoder {
 public:
  LineDecoder(const LineFileRules& rules, const LineTaker& take)
      : rules_(rules), splitter_(rules, take) {}

  bool Feed(std::string_view piece) {
    bytes_ += piece.size();
    if (bytes_ > rules_.maxBytes) {
      throw Error(std::string(rules_.name) + " of more than " +
                  IntToStr(static_cast<long long>(rules_.maxBytes)) + " bytes is too large");
    }
    if (form_ == Form::Unknown) {
      head_.append(piece);
      if (!TellForm(false))
        return true;  // too few bytes yet to tell
      std::string head;
      head.swap(head_);
      return Pass(head);
    }
    return Pass(piece);
  }

  LinesRead Finish() {
    if (form_ == Form::Unknown) {
      TellForm(true);
      std::string head;
      head.swap(head_);
      Pass(head);
    }
    if (!stopped_ && form_ != Form::Bytes && (!pending_.empty() || highSurrogate_ != 0))
      ThrowNotUtf16();
    return splitter_.Finish();
  }

 private:
  enum class Form { Unknown, Bytes, Utf16LittleEndian, Utf16BigEndian };

  // Tells the form from the bytes at the head once they suffice (or the text ended), and drops
  // the mark; returns whether the form is known.
  bool TellForm(bool ended) {
    const std::string_view head = head_;
    for (const auto& [mark, form] : {std::pair{kUtf16LittleEndianMark, Form::Utf16LittleEndian},
                                     std::pair{kUtf16BigEndianMark, Form::Utf16BigEndian},
                                     std::pair{kUtf8Mark, Form::Bytes}}) {
      if (head.starts_with(mark)) {
        form_ = form;
        head_.erase(0, mark.size());
        return true;
      }
      if (!ended && mark.starts_with(head))
        return false;  // the mark may be still to come
    }
    form_ = Form::Bytes;
    return true;
  }

  bool Pass(std::string_view piece) {
    stopped_ = !FeedKnown(piece);
    return !stopped_;
  }

  bool FeedKnown(std::string_view piece) {
    if (form_ == Form::Bytes)
      return splitter_.Feed(piece);
    utf8_.clear();
    for (const char byte : piece) {
      pending_ += byte;
      if (pending_.size() < 2)
        continue;
      const auto first = static_cast<unsigned char>(pending_[0]);
      const auto second = static_cast<unsigned char>(pending_[1]);
      pending_.clear();
      const auto unit = static_cast<char32_t>(
          form_ == Form::Utf16LittleEndian ? first | (second << 8) : (first << 8) | second);
      if (highSurrogate_ != 0) {
        if (unit < 0xDC00 || unit > 0xDFFF)
          ThrowNotUtf16();
        AppendUtf8(utf8_, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        highSurrogate_ = 0;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate_ = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        ThrowNotUtf16();
      } else {
        // One character at a time, so that the line a failure names is the character's own.
        AppendUtf8(utf8_, unit);
        if (unit == '\0' || unit == '\n' || unit == '\r') {
          if (!splitter_.Feed(utf8_))
            return false;
          utf8_.clear();
        }
      }
    }
    return splitter_.Feed(utf8_);
  }

  [[noreturn]] void ThrowNotUtf16() const {
    throw Error(std::string(rules_.name) + " is not valid UTF-16 on " +
                LineNumber(splitter_.Line()));
  }

  const LineFileRules& rules_;
  LineSplitter splitter_;
  std::size_t bytes_ = 0;
  bool stopped_ = false;
  Form form_ = Form::Unknown;
  std::string head_;            // the first bytes, until the form is known
  std::string pending_;         // an odd byte of UTF-16 text
  char32_t highSurrogate_ = 0;  // the first half of a UTF-16 pair
  std::string utf8_;            // UTF-16 text made UTF-8, for the splitter
};

}  // namespace

LinesRead ReadLines(const std::string& path, const LineFileRules& rules, const LineTaker& take) {
  const bool standardInput = rules.source == LineSource::AnyInput && path == "-";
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
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ||
        (rules.source == LineSource::RegularFile &&
         (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))))
      ThrowCannotOpenFile(path);
  }
  LineDecoder decoder(rules, take);
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      ThrowCannotOpenFile(path);  // a folder, or a read error
    }
    if (got == 0 || !decoder.Feed(std::string_view(chunk, static_cast<std::size_t>(got))))
      break;
  }
  return decoder.Finish();
}

}  // namespace morvane::rtl
