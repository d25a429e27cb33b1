// The progress line of a long run: its text, and the real morvane-cli with standard error on a
// pseudo-terminal, its rows read slowly through a pipe so that the run lasts a few seconds on
// any machine. What the terminal shows is replayed (carriage returns, line feeds), so a line
// left behind shows as text on the last line.
#include "cli/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace morvane::cli {
namespace {

TEST(Progress, TextGivesRowsRateAndTimeLeft) {
  const struct {
    std::int64_t done;
    std::int64_t rows;
    double seconds;
    const char* text;
  } kCases[] = {
      {0, 500, 0.5, "0 of 500 rows"},
      {1000, 5000, 0.5, "1000 of 5000 rows, 2000 rows/s, 2 s left"},
      {3, 100, 0.6, "3 of 100 rows, 5.0 rows/s, 20 s left"},
      {7, 10000, 2, "7 of 10000 rows, 3.5 rows/s, 47 min 36 s left"},
      {1, 10000, 1, "1 of 10000 rows, 1.0 rows/s, 2 h 46 min left"},
      {999, 1000, 0.999, "999 of 1000 rows, 1000 rows/s, 1 s left"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ProgressText(c.done, c.rows, c.seconds), c.text);
}

// What a terminal shows of bytes: "\r" goes back to the line's start, "\n" to the next line.
std::vector<std::string> Shown(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column)
        line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (auto& line : lines)
    line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

struct TerminalRun {
  int status = 0;
  std::string terminal;  // the bytes standard error (and, if asked, output) wrote
  std::string out;       // what went through the pipe
};

enum class Then { Finish, Interrupt, CloseOutput };

// The terminal's width: narrower than the progress text.
constexpr unsigned short kColumns = 30;

// Runs morvane-cli with standard error on a pseudo-terminal (or a pipe) and standard output on
// a pipe (or the terminal too), reading the rows 4 kB every 10 ms. Once the progress shows,
// the run is interrupted or its output closed when asked.
TerminalRun RunOnTerminal(std::vector<std::string> arguments, bool errToTerminal = true,
                          bool outToTerminal = false, Then then = Then::Finish,
                          bool ignorePipeSignal = false) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = kColumns;
  EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  int errPipe[2];
  int outPipe[2];
  EXPECT_EQ(::pipe(errPipe), 0);
  EXPECT_EQ(::pipe(outPipe), 0);
  arguments.insert(arguments.begin(), MORVANE_CLI_PATH);
  std::vector<char*> argv;
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (ignorePipeSignal)
      ::signal(SIGPIPE, SIG_IGN);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outToTerminal ? slave : outPipe[1], 1) < 0 ||
        ::dup2(errToTerminal ? slave : errPipe[1], 2) < 0) {
      ::_exit(127);
    }
    ::closefrom(3);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(errPipe[1]);
  ::close(outPipe[1]);
  const int terminal = errToTerminal ? master : errPipe[0];
  if (!errToTerminal)
    ::close(master);
  int out = outToTerminal ? master : outPipe[0];
  if (outToTerminal)
    ::close(outPipe[0]);
  TerminalRun run;
  bool terminalOpen = true;
  bool outOpen = !outToTerminal;
  bool signalled = false;
  char buffer[4096];
  while (terminalOpen || outOpen) {
    pollfd fds[2] = {{terminal, POLLIN, 0}, {out, POLLIN, 0}};
    ::poll(fds, outOpen ? 2 : 1, 1000);
    if (terminalOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // Slowly where the rows come through the terminal.
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n > 0)
        run.terminal.append(buffer, static_cast<std::size_t>(n));
      else
        terminalOpen = false;  // EIO once the child is gone, for a terminal
      if (outToTerminal)
        ::usleep(10'000);
    }
    if (outOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n > 0) {
        run.out.append(buffer, static_cast<std::size_t>(n));
        ::usleep(10'000);
      } else {
        ::close(out);
        outOpen = false;
      }
    }
    if (!signalled && run.terminal.find(" rows, ") != std::string::npos) {
      signalled = true;
      if (then == Then::Interrupt) {
        ::kill(child, SIGINT);
      } else if (then == Then::CloseOutput && outOpen) {
        ::close(out);
        outOpen = false;
      }
    }
  }
  ::close(terminal);
  EXPECT_EQ(::waitpid(child, &run.status, 0), child);
  return run;
}

// 6000 rows of 100 characters, about 600 kB: some 1.5 s at the pace the rows are read, of which
// the last 70 kB or so wait in the pipe and the output buffer once the run has made them.
const std::vector<std::string> kLongRun = {"-c", "ULN", "-l", "100", "-n", "6000"};

TEST(Progress, ShowsOnATerminalAndIsBlankedOutAtTheEnd) {
  const TerminalRun run = RunOnTerminal(kLongRun);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_NE(run.terminal.find(" of 6000 rows, "), std::string::npos) << run.terminal;
  // Each drawing fits the terminal's width short of the last column, where it would wrap.
  std::size_t start = 0;
  for (std::size_t end; (end = run.terminal.find('\r', start + 1)) != std::string::npos;
       start = end) {
    EXPECT_LT(end - start - 1, std::size_t{kColumns}) << run.terminal.substr(start, end - start);
  }
  EXPECT_EQ(Shown(run.terminal), std::vector<std::string>{""}) << run.terminal;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6000);
  EXPECT_EQ(run.out.find("rows"), std::string::npos);
}

TEST(Progress, NeverWithQuietOffATerminalOrWithTheRowsOnOne) {
  std::vector<std::string> quiet = kLongRun;
  quiet.push_back("--quiet");
  for (const TerminalRun& run : {RunOnTerminal(quiet), RunOnTerminal(kLongRun, false),
                                 RunOnTerminal(kLongRun, true, true)}) {
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(run.terminal.find("rows"), std::string::npos) << run.terminal;
  }
}

TEST(Progress, IsBlankedOutWhenASignalOrAFailureEndsTheRun) {
  const TerminalRun interrupted = RunOnTerminal(kLongRun, true, false, Then::Interrupt);
  EXPECT_TRUE(WIFSIGNALED(interrupted.status) && WTERMSIG(interrupted.status) == SIGINT)
      << interrupted.status;
  EXPECT_NE(interrupted.terminal.find(" rows, "), std::string::npos);
  EXPECT_EQ(Shown(interrupted.terminal), std::vector<std::string>{""}) << interrupted.terminal;

  const TerminalRun piped = RunOnTerminal(kLongRun, true, false, Then::CloseOutput);
  EXPECT_TRUE(WIFSIGNALED(piped.status) && WTERMSIG(piped.status) == SIGPIPE)
      << piped.status << " " << piped.out.size() << " " << piped.terminal;
  EXPECT_EQ(Shown(piped.terminal), std::vector<std::string>{""}) << piped.terminal;

  // With SIGPIPE ignored the write fails, and the message stands alone on its line.
  const TerminalRun failed = RunOnTerminal(kLongRun, true, false, Then::CloseOutput, true);
  EXPECT_TRUE(WIFEXITED(failed.status) && WEXITSTATUS(failed.status) == 1) << failed.status;
  EXPECT_EQ(Shown(failed.terminal),
            (std::vector<std::string>{"morvane-cli: Cannot write to standard output.", ""}))
      << failed.terminal;
}

// Rows to a FIFO that nobody reads yet: the line says what the run waits for, as a shell's
// redirection would wait, and is blanked out once a reader came.
TEST(Progress, SaysWhileItWaitsForAReaderOfAFifo) {
  std::string folder = "/tmp/morvane-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string fifo = folder + "/rows";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::size_t received = 0;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
      received += static_cast<std::size_t>(n);
    ::close(in);
  });
  std::vector<std::string> arguments = kLongRun;
  arguments.insert(arguments.end(), {"-o", fifo});
  const TerminalRun run = RunOnTerminal(arguments);
  reader.join();
  ::unlink(fifo.c_str());
  ::rmdir(folder.c_str());
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_NE(run.terminal.find("Waiting for a reader"), std::string::npos) << run.terminal;
  EXPECT_EQ(Shown(run.terminal), std::vector<std::string>{""}) << run.terminal;
  EXPECT_EQ(received, 6000u * 102u);
}

}  // namespace
}  // namespace morvane::cli
