#include "rtl/line_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "rtl/errors.h"
#include "tests/support/expect_error.h"
#include "tests/support/temp_folder.h"
#include "tests/support/whole_text_lines.h"

namespace morvane::rtl {
namespace {

using morvane::testing::DecodeLineFile;
using morvane::testing::SplitLines;

using Lines = std::vector<std::string>;

constexpr std::size_t kNoLimit = std::size_t{1} << 40;
constexpr std::size_t kChunk = 1 << 16;  // what the decoder reads at a time
constexpr char kName[] = "The list";

TEST(SplitLines, BreaksAtCrLfLoneCrAndLoneLf) {
  const struct {
    std::string text;
    Lines lines;
  } kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"\n\r", {"", ""}},  // LF then CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"a\r\r", {"a", ""}},
      {"alice\r\nbob\r\n\r\n", {"alice", "bob", ""}},
      {" x \t\r\n  ", {" x \t", "  "}},  // nothing is trimmed
      {"\xE9t\xE9\r\n\xFF\x01", {"\xE9t\xE9", "\xFF\x01"}},
      {std::string("a\0b\nc", 5), {"a"}},  // a NUL ends the text
      {std::string("a\nb\0\nc", 6), {"a", "b"}},
      {std::string("\0abc", 4), {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << "text of " << c.text.size() << " bytes";
  }
}

// UTF-16 as its mark says, little- or big-endian: every unit of the text, in that order.
std::string Utf16(std::u16string_view text, bool little = true) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

class LineFilesTest : public morvane::testing::TempFolderTest {
 protected:
  // The lines of the file as UTF-8, read under the rules.
  Lines Read(const std::string& path, NulRule nul = NulRule::EndsText,
             std::size_t maxBytes = kNoLimit, LineSource source = LineSource::AnyInput) const {
    Lines lines;
    const LinesRead read = ReadLines(path, {kName, maxBytes, nul, source}, [&](std::string& line) {
      lines.push_back(std::move(line));
      return true;
    });
    for (auto& line : lines)
      read.ToUtf8(line);
    return lines;
  }
  Lines ReadBytes(const std::string& bytes, NulRule nul = NulRule::EndsText,
                  std::size_t maxBytes = kNoLimit) const {
    return Read(WriteFile("list.txt", bytes), nul, maxBytes);
  }
};

// Every form a list may come in gives the same lines as UTF-8; the decoder agrees with the
// whole-text reference (which the fuzz targets use) on each.
TEST_F(LineFilesTest, ReadsEachFormAsUtf8Lines) {
  const std::string filler(kChunk - 2 - 2, 'x');  // a UTF-16 pair across the first read's end
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } kCases[] = {
      {"UTF-8", "caf\xC3\xA9\r\nbob", {"caf\xC3\xA9", "bob"}},
      {"UTF-8 after its mark",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\nbob\n",
       {"caf\xC3\xA9", "bob"}},
      {"the mark alone", "\xEF\xBB\xBF", {}},
      {"a mark only at the start is dropped",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {"\xEF\xBB\xBF"
        "a"}},
      {"ISO-8859-1",
       "\xC9mile\r\nJ\xF6rg\r\n\xA3\xFF",
       {"\xC3\x89mile", "J\xC3\xB6rg", "\xC2\xA3\xC3\xBF"}},
      {"UTF-8 and ISO-8859-1 mixed: all ISO-8859-1",
       "\xE9mile\r\n\xC3\xA9mile",
       {"\xC3\xA9mile", "\xC3\x83\xC2\xA9mile"}},
      // The mark says UTF-8 and is never part of a line, even where the rest is not UTF-8.
      {"a UTF-8 mark before ISO-8859-1",
       "\xEF\xBB\xBF"
       "alpha\nb\xE9ta\n",
       {"alpha", "b\xC3\xA9ta"}},
      {"the start of a mark only", "\xEF\xBB", {"\xC3\xAF\xC2\xBB"}},
      {"UTF-16LE",
       Utf16(u"alice\r\nJ\u00F6rg\n\U0001F600\n"),
       {"alice", "J\xC3\xB6rg", "\xF0\x9F\x98\x80"}},
      {"UTF-16BE", Utf16(u"alice\rbob\r\n", false), {"alice", "bob"}},
      {"the UTF-16 mark alone", "\xFF\xFE", {}},
      {"a UTF-16 pair across two reads",
       Utf16(u"a\n" + std::u16string(filler.size() / 2 - 2, u'x') + u"\U0001F600"),
       {"a", std::string(filler.size() / 2 - 2, 'x') + "\xF0\x9F\x98\x80"}},
      {"UTF-16 that a U+0000 ends", Utf16(std::u16string(u"a\nb\0c\xD800", 6)), {"a", "b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBytes(c.bytes), c.lines);
    EXPECT_EQ(SplitLines(DecodeLineFile(c.bytes).text), c.lines);
  }
}

TEST_F(LineFilesTest, RefusesUtf16ThatIsNotValidNamingTheLine) {
  const struct {
    const char* what;
    std::string bytes;
    int line;
  } kCases[] = {
      {"a lone low surrogate", Utf16(u"a\r\nb\xDC00"), 2},
      {"a high surrogate and no low one", Utf16(u"a\n\n\xD800z"), 3},
      {"a high surrogate at the end", Utf16(u"a\r\n\r\n\xD800", false), 3},
      {"an odd byte at the end", Utf16(u"ab\n") + "c", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string message =
        std::string(kName) + " is not valid UTF-16 on line " + std::to_string(c.line);
    EXPECT_THROW_MSG(ReadBytes(c.bytes), Error, message);
    EXPECT_EQ(DecodeLineFile(c.bytes).badUtf16Line, static_cast<std::size_t>(c.line));
  }
}

// The window's rule for 8-bit text is that a NUL ends it; where a NUL is refused, the message
// names its line and suggests the likely cause, UTF-16 written without a mark.
TEST_F(LineFilesTest, ANulEndsTheTextOrIsRefusedWithItsLine) {
  const struct {
    std::string bytes;
    Lines lines;  // where a NUL ends the text
    int line;     // where it is refused
  } kCases[] = {
      {std::string("alice\nbob\0carol\n", 16), {"alice", "bob"}, 2},
      {std::string("a\0", 2), {"a"}, 1},
      {std::string("\0", 1), {}, 1},
      {std::string("a\r\n\0", 4), {"a"}, 2},
      {std::string("a\0l\0i\0c\0e\0\n\0", 12), {"a"}, 1},  // UTF-16LE without its mark
      {Utf16(std::u16string(u"a\r\n\0b", 5)), {"a"}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(ReadBytes(c.bytes, NulRule::EndsText), c.lines);
    EXPECT_THROW_MSG(ReadBytes(c.bytes, NulRule::Refused), Error,
                     std::string(kName) + " holds a NUL byte on line " + std::to_string(c.line) +
                         " (is it UTF-16?)");
  }
}

// Every byte read counts against the bound: line breaks, marks and empty lines too, so that an
// endless stream of empty lines is refused as any other endless input is.
TEST_F(LineFilesTest, CountsEveryByteReadAgainstTheBound) {
  const std::string text =
      "\xEF\xBB\xBF"
      "abc\r\n\r\nde\r\n";  // 14 bytes
  EXPECT_EQ(ReadBytes(text, NulRule::Refused, 14), (Lines{"abc", "", "de"}));
  const std::string message = std::string(kName) + " of more than 13 bytes is too large";
  EXPECT_THROW_MSG(ReadBytes(text, NulRule::Refused, 13), Error, message);
  EXPECT_THROW_MSG(ReadBytes(std::string(100, '\n'), NulRule::Refused, 13), Error, message);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([fd = ends[1]] {
    const std::string breaks(4096, '\n');
    while (::write(fd, breaks.data(), breaks.size()) > 0) {
    }
    ::close(fd);
  });
  const auto ignored = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_THROW_MSG(Read("/proc/self/fd/" + std::to_string(ends[0]), NulRule::Refused, kChunk * 4),
                   Error, std::string(kName) + " of more than 262144 bytes is too large");
  ::close(ends[0]);
  writer.join();
  std::signal(SIGPIPE, ignored);
}

// Read from a pipe as it comes, a byte at a time at worst, the mark and the UTF-16 units split
// anywhere: the lines are those of the whole text.
TEST_F(LineFilesTest, ReadsTextThatComesAByteAtATime) {
  for (const std::string& bytes : {Utf16(u"alice\r\n\U0001F600\nb\r"), Utf16(u"x\ry", false),
                                   std::string("\xEF\xBB\xBF"
                                               "a\r\nb"),
                                   std::string("\xEF\xBB")}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([fd = ends[1], &bytes] {
      for (const char byte : bytes) {
        ASSERT_EQ(::write(fd, &byte, 1), 1);
        std::this_thread::yield();
      }
      ::close(fd);
    });
    EXPECT_EQ(Read("/proc/self/fd/" + std::to_string(ends[0])),
              SplitLines(DecodeLineFile(bytes).text));
    writer.join();
    ::close(ends[0]);
  }
}

TEST_F(LineFilesTest, ARegularFileOnlyIsReadWhereOnlyOneIsWanted) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Read(fifo), Lines{});  // no writer: no lines, and no wait
  EXPECT_THROW_MSG(Read(fifo, NulRule::EndsText, kNoLimit, LineSource::RegularFile), Error,
                   "Cannot open file " + fifo);
  EXPECT_THROW_MSG(Read("/dev/null", NulRule::EndsText, kNoLimit, LineSource::RegularFile), Error,
                   "Cannot open file /dev/null");
  EXPECT_THROW_MSG(Read(folder_.string()), Error, "Cannot open file " + folder_.string());
  // "-" is standard input only where any input is taken; elsewhere it names a file.
  const std::string dash = WriteFile("-", "dash\n");
  ASSERT_EQ(::chdir(folder_.c_str()), 0);
  EXPECT_EQ(Read("-", NulRule::EndsText, kNoLimit, LineSource::RegularFile), Lines{"dash"});
  ASSERT_EQ(::chdir("/"), 0);
}

}  // namespace
}  // namespace morvane::rtl
