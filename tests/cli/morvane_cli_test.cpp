// Runs the built morvane-cli as a child process and checks its output, exit status and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> SplitAtNewlines(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the output does not end with a line break";
  return rows;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morvane-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }

  // Standard output and error go to files, so that neither can fill a pipe and stall the child.
  Outcome RunCli(const std::vector<std::string>& arguments) const {
    const std::string outPath = PathOf(".stdout");
    const std::string errPath = PathOf(".stderr");
    std::vector<char*> argv;
    std::string program = MORVANE_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
      argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0) {
        ::_exit(127);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status))
      outcome.status = WEXITSTATUS(status);
    outcome.out = ReadBytes(outPath);
    outcome.err = ReadBytes(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return outcome;
  }

  // Every row matches pattern; returns the rows.
  static std::vector<std::string> ExpectRows(const Outcome& outcome, std::size_t count,
                                             const std::string& pattern) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto rows = SplitAtNewlines(outcome.out);
    EXPECT_EQ(rows.size(), count);
    const std::regex re(pattern);
    for (const auto& row : rows)
      EXPECT_TRUE(std::regex_match(row, re)) << "row '" << row << "'";
    return rows;
  }

  fs::path folder_;
};

TEST_F(CliTest, WithoutArgumentsPrintsTenRowsOfNineLowerCaseLetters) {
  ExpectRows(RunCli({}), 10, "[a-z]{9}");
}

TEST_F(CliTest, PrintsRowsAsTheOptionsAsk) {
  const struct {
    std::vector<std::string> arguments;
    std::size_t rows;
    std::string pattern;
  } kCases[] = {
      {{"-c", "", "-m", "N?N"}, 10, "[0-9]\\*[0-9]"},
      {{"--mask", "ab-NN", "-n", "3"}, 3, "ab-[0-9]{2}"},
      {{"-c", "UN", "-l", "5", "-n", "4"}, 4, "[A-Z0-9]{5}"},
      {{"-l", "$10", "-n", "x2"}, 2, "[a-z]{16}"},
      {{"-c", "S", "-s", ""}, 10, "\\?{9}"},  // an emptied special set is "?"
      {{"-c", "S", "-s", "ab", "-l", "20"}, 10, "[ab]{20}"},
      {{"-l", "0", "-n", "3"}, 3, ""},
      {{"-c", "", "-n", "5"}, 0, ""},
      {{"-n", "0"}, 0, ""},
      {{"-c", "", "-l", "2000000000"}, 0, ""},  // makes nothing, so it is not too large
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (const auto& argument : c.arguments)
      shown += " '" + argument + "'";
    SCOPED_TRACE("arguments" + shown);
    ExpectRows(RunCli(c.arguments), c.rows, c.pattern);
  }
}

TEST_F(CliTest, EnumeratesRowsFromOne) {
  const auto rows = ExpectRows(RunCli({"-e", "-n", "12", "-l", "3"}), 12, "[0-9]+ - [a-z]{3}");
  for (std::size_t k = 1; k <= rows.size(); ++k) {
    EXPECT_EQ(rows[k - 1].substr(0, rows[k - 1].find(' ')), std::to_string(k));
  }
}

TEST_F(CliTest, PairsEachPasswordWithAUserName) {
  WriteFile("users.txt", "alice\r\nbob\n\ncarol\r\n");
  const auto rows =
      ExpectRows(RunCli({"-u", PathOf("users.txt"), "-e"}), 4, "[0-9] - [a-z]*       [a-z]{9}");
  const char* names[] = {"1 - alice       ", "2 - bob       ", "3 -        ", "4 - carol       "};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].substr(0, rows[i].size() - 9), names[i]);
  }
  WriteFile("empty.txt", "");
  ExpectRows(RunCli({"-u", PathOf("empty.txt")}), 0, "");
}

TEST_F(CliTest, SavesRowsWithCrLfForItsOwnerOnly) {
  const std::string path = PathOf("passwords.txt");
  WriteFile("passwords.txt", std::string(500, 'x'));  // replaced, not appended to
  const Outcome outcome = RunCli({"-e", "-n", "3", "-l", "4", "-o", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(std::regex_match(ReadBytes(path),
                               std::regex("1 - [a-z]{4}\r\n2 - [a-z]{4}\r\n3 - [a-z]{4}\r\n")))
      << ReadBytes(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Failures of the run: the message as the error box would show it, on standard error, status 1.
TEST_F(CliTest, ReportsRunFailuresWithTheProgramsMessages) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"-l", "abc"}, "'abc' is not a valid integer value.\n"},
      {{"-n", " 12 "}, "' 12 ' is not a valid integer value.\n"},
      {{"-u", "x"}, "Cannot open file x.\n"},
      {{"-u", PathOf("")}, "Cannot open file " + PathOf("") + ".\n"},
      {{"-o", PathOf("no/such.txt")}, "Cannot create file " + PathOf("no/such.txt") + ".\n"},
      {{"-l", "2000000000"},
       "A password length of 2000000000 is too large; the largest is 1000000.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(outcome.out, "");
  }
}

// Mistakes in the command itself: status 2, and the message names what was wrong.
TEST_F(CliTest, RefusesAMistakenCommandLine) {
  WriteFile("users.txt", "alice\n");
  const struct {
    std::vector<std::string> arguments;
    std::string named;
  } kCases[] = {
      {{"-z"}, "unknown option -z"},
      {{"-ez"}, "unknown option -z"},
      {{"-ze"}, "unknown option -z"},
      {{"--no-such"}, "unknown option --no-such"},
      {{"-l"}, "option -l needs a value"},
      {{"--count"}, "option --count needs a value"},
      {{"-n", "-1"}, "count"},
      {{"-c", "ULX"}, "'X'"},
      {{"extra"}, "extra"},
      {{"-u", PathOf("users.txt"), "-n", "3"}, "--users"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.named);
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("morvane-cli: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.named), std::string::npos) << outcome.err;
  }
}

TEST_F(CliTest, HelpAndVersionSucceed) {
  for (const std::string option : {"--help", "-h"}) {
    const Outcome outcome = RunCli({option, "-z"});  // stops before reading further
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: morvane-cli", 0), 0u) << outcome.out;
  }
  for (const std::string option : {"--version", "-V"}) {
    const Outcome outcome = RunCli({option});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(std::regex_match(outcome.out, std::regex("morvane-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << outcome.out;
  }
}

// 100,000 characters of mode 5 (upper and lower case): each is upper-case with probability 0.51.
// The count k of upper-case letters must satisfy |k - n p| <= z sqrt(n p (1 - p)) with
// n = 100000, p = 0.51 and z = 6.1094, the two-sided 1e-9 point of the standard normal, so a
// correct program fails about once in a billion runs; the bound is about +-0.0097 on the share.
TEST_F(CliTest, StatisticsUpperAndLowerCaseSplit51To49) {
  const auto rows =
      ExpectRows(RunCli({"-c", "UL", "-l", "1000", "-n", "100"}), 100, "[A-Za-z]{1000}");
  double n = 0;
  double upper = 0;
  for (const auto& row : rows) {
    for (const char c : row) {
      n += 1;
      upper += (c >= 'A' && c <= 'Z') ? 1 : 0;
    }
  }
  ASSERT_EQ(n, 100000);
  const double p = 0.51;
  EXPECT_LE(std::abs(upper - n * p), 6.1094 * std::sqrt(n * p * (1 - p)))
      << "upper-case share " << upper / n;
}

}  // namespace
