#include "rtl/status_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace morvane::rtl {
namespace {

// A pseudo-terminal of a given width, whose output is read back as the terminal would get it.
class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::fcntl(master_, F_SETFL, O_NONBLOCK), 0);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }
  void Resize(unsigned short columns) const {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(slave_, TIOCSWINSZ, &size), 0);
  }
  // What reached the terminal since the last call, split at carriage returns: each piece is
  // what one stroke wrote from the line's start.
  std::vector<std::string> Strokes() const {
    std::string bytes;
    char buffer[512];
    for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> strokes;
    for (std::size_t start = 0; start < bytes.size();) {
      const std::size_t end = std::min(bytes.find('\r', start + 1), bytes.size());
      strokes.push_back(bytes.substr(start + 1, end - start - 1));
      start = end;
    }
    return strokes;
  }
  // Every stroke stays short of the last column, where the line would wrap.
  void ExpectAllFit(unsigned short columns) const {
    for (const std::string& stroke : Strokes())
      EXPECT_LT(stroke.size(), std::size_t{columns}) << "'" << stroke << "'";
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(StatusLineTest, FitsATerminalOfOneColumn) {
  Resize(1);
  StatusLine line(slave_);
  line.Show("12345 of 100000 rows, 24690 rows/s, 4 s left");
  ExpectAllFit(1);
  line.Erase();
  ExpectAllFit(1);
}

// After the terminal shrinks (SIGWINCH), neither the next drawing nor its blanking of the longer
// line before reaches past the new width; once it grows again, the line may grow too.
TEST_F(StatusLineTest, FitsTheTerminalAfterItShrinks) {
  Resize(80);
  StatusLine line(slave_);
  line.Show("12345 of 100000 rows, 24690 rows/s, 4 s left");
  ExpectAllFit(80);
  Resize(12);
  line.Show("23456 of 100000 rows, 24690 rows/s, 3 s left");
  ExpectAllFit(12);
  line.Show("ab");
  ExpectAllFit(12);
  Resize(40);
  line.Show("34567 of 100000 rows, 24690 rows/s, 2 s left");
  const std::vector<std::string> strokes = Strokes();
  ASSERT_FALSE(strokes.empty());
  EXPECT_EQ(strokes.back(), std::string("34567 of 100000 rows, 24690 rows/s, 2 s left", 39));
  Resize(5);
  line.Erase();
  ExpectAllFit(5);
}

}  // namespace
}  // namespace morvane::rtl
