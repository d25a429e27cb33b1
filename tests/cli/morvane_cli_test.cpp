// Runs the built morvane-cli as a child process and checks its output, exit status and files.
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/character_draw.h"
#include "rtl/utf8.h"
#include "tests/support/scripts.h"
#include "tests/support/temp_folder.h"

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

std::vector<std::string> Split(const std::string& text, const std::string& ending) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(ending, start)) != std::string::npos;
       start = end + ending.size()) {
    rows.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the output does not end with a line break";
  return rows;
}

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown = "arguments";
  for (const auto& argument : arguments)
    shown += " '" + argument + "'";
  return shown;
}

// What the usage message looks like for a mistake in the command line.
std::string UsageMessage(const std::string& message) {
  return "morvane-cli: " + message + "\nTry 'morvane-cli --help' for more information.\n";
}

class CliTest : public morvane::testing::TempFolderTest {
 protected:
  // Runs argv with standard input from /dev/null, in the test's folder, with $CLI naming the
  // program. Standard output and error go to files, so that neither can fill a pipe and stall
  // the child.
  Outcome Run(std::vector<std::string> argv) const {
    const std::string outPath = PathOf(".stdout");
    const std::string errPath = PathOf(".stderr");
    std::vector<char*> pointers;
    for (auto& argument : argv)
      pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
          ::dup2(err, 2) < 0 || ::chdir(folder_.c_str()) != 0 ||
          ::setenv("CLI", MORVANE_CLI_PATH, 1) != 0) {
        ::_exit(127);
      }
      ::execv(pointers[0], pointers.data());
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

  Outcome RunCli(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), MORVANE_CLI_PATH);
    return Run(std::move(arguments));
  }

  // The records a run saves in format (csv or json), as Python's reader gives them back, fields
  // apart by U+001F, the header first; empty after a failure, which the test is told of.
  std::vector<std::string> SavedRecords(std::vector<std::string> arguments,
                                        const std::string& format) const;

  // A bash command line, for pipes, FIFOs and process substitution; $CLI is the program.
  Outcome RunBash(const std::string& script) const {
    return Run({"/bin/bash", "-c", "set -o pipefail; " + script});
  }

  // The run fails with message (status 1) before anything is written, to standard output or to
  // -o's file alike (run both ways): nothing on standard output, no file made, -o's or the
  // others named.
  void ExpectRefusedBeforeWriting(const std::vector<std::string>& arguments,
                                  const std::string& message,
                                  const std::vector<std::string>& files = {}) const {
    for (const bool toFile : {false, true}) {
      auto withOutput = arguments;
      const std::string saved = PathOf("saved-rows");
      if (toFile)
        withOutput.insert(withOutput.end(), {"-o", saved});
      SCOPED_TRACE(Shown(withOutput));
      const Outcome outcome = RunCli(withOutput);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, "morvane-cli: " + message + "\n");
      EXPECT_FALSE(fs::exists(saved));
      for (const auto& file : files)
        EXPECT_FALSE(fs::exists(PathOf(file))) << file;
    }
  }

  // Every row matches pattern; returns the rows.
  static std::vector<std::string> ExpectRows(const Outcome& outcome, std::size_t count,
                                             const std::string& pattern,
                                             const std::string& ending = "\n") {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto rows = Split(outcome.out, ending);
    EXPECT_EQ(rows.size(), count);
    const std::regex re(pattern);
    for (const auto& row : rows)
      EXPECT_TRUE(std::regex_match(row, re)) << "row '" << row << "'";
    return rows;
  }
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
      {{"-c", "", "-m", "N?N"}, 10, "[0-9]\\*[0-9]"},  // "?" with no class is "*"
      {{"--mask", "ab-NN", "-n", "3"}, 3, "ab-[0-9]{2}"},
      {{"-m", "NN", "-l", "0", "-n", "2"}, 2, "[0-9]{2}"},  // a mask ignores the length
      {{"-c", "UN", "-l", "5", "-n", "4"}, 4, "[A-Z0-9]{5}"},
      {{"-l", "$10", "-n", "x2"}, 2, "[a-z]{16}"},
      {{"-c", "SN", "-s", ""}, 10, "[?0-9]{9}"},  // an emptied special set is "?"
      {{"-c", "S", "-s", "ab", "-l", "20"}, 10, "[ab]{20}"},
      // A special set nothing draws from is not looked at.
      {{"-c", "L", "-s", "\t\xE9"}, 10, "[a-z]{9}"},
      {{"-c", "LS", "-m", "LN", "-s", "\t"}, 10, "[a-z][0-9]"},
      {{"-n", "0"}, 0, ""},
      {{"-n", "0", "-l", "2000000000"}, 0, ""},  // makes nothing, so it is not too large
      // LENGTH and COUNT after the options, before them, or around them
      {{"12"}, 10, "[a-z]{12}"},
      {{"12", "3"}, 3, "[a-z]{12}"},
      {{"-c", "N", "4", "2"}, 2, "[0-9]{4}"},
      {{"7", "-c", "U", "1"}, 1, "[A-Z]{7}"},
      {{"x10", "0"}, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Shown(c.arguments));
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
  const auto path = WriteFile("users.txt", "alice\r\nbob\n\ncarol\r\n");
  const auto rows = ExpectRows(RunCli({"-u", path, "-e"}), 4, "[0-9] - [a-z]*       [a-z]{9}");
  const char* names[] = {"1 - alice       ", "2 - bob       ", "3 -        ", "4 - carol       "};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].substr(0, rows[i].size() - 9), names[i]);
  }
  ExpectRows(RunCli({"-u", path, "4"}), 4, "[a-z]*       [a-z]{4}");  // LENGTH is no count
}

// Names come from any input that can be read to its end, not only from regular files.
TEST_F(CliTest, ReadsNamesFromPipesFifosAndStandardInput) {
  const struct {
    std::string script;
    std::size_t rows;
  } kCases[] = {
      {"printf 'alice\\nbob\\n' | \"$CLI\" -u - -l 4", 2},
      {"printf 'alice\\nbob\\n' | \"$CLI\" -u /dev/stdin -l 4", 2},
      {"\"$CLI\" -u <(printf 'alice\\r\\nbob') -l 4", 2},
      {"\"$CLI\" -u - -l 4 < users.txt", 2},
      // UTF-16 with its mark, as iconv writes it.
      {"iconv -t UTF-16 users.txt > utf16.txt && \"$CLI\" -u utf16.txt -l 4", 2},
  };
  WriteFile("users.txt", "alice\nbob\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    const auto rows = ExpectRows(RunBash(c.script), c.rows, "[a-z]+       [a-z]{4}");
    if (rows.size() == 2) {
      EXPECT_EQ(rows[0].substr(0, 12), "alice       ");
      EXPECT_EQ(rows[1].substr(0, 10), "bob       ");
    }
  }
  // A FIFO that nobody writes holds no names, at once, and an empty list is refused.
  const Outcome fifo = RunBash("mkfifo fifo && timeout 20 \"$CLI\" -u fifo -l 4");
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "morvane-cli: The user list fifo is empty.\n");
}

// An endless list is refused as soon as it holds more names than a run may have rows.
TEST_F(CliTest, StopsReadingAnEndlessListOfNames) {
  const Outcome outcome = RunBash("yes name | \"$CLI\" -u -");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "morvane-cli: A count of 10000001 passwords is too large; the largest is 10000000.\n");
  EXPECT_EQ(outcome.out, "");
}

// A NUL would cut a list short, or pair garbled names with passwords: it is refused with its line.
TEST_F(CliTest, RefusesAListThatHoldsANulByte) {
  WriteFile("users.txt", "alice\nbob\n");
  for (const char* option : {"-u", "--word-list"}) {
    SCOPED_TRACE(option);
    const Outcome outcome =
        RunBash(std::string("iconv -t UTF-16LE users.txt > u.txt && \"$CLI\" ") +
                (option[1] == 'u' ? "" : "-w 3 ") + option + " u.txt");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("morvane-cli: The ") + (option[1] == 'u' ? "user" : "word") +
                               " list u.txt holds a NUL byte on line 1 (is it UTF-16?)\n");
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(CliTest, SavesRowsWithCrLfForItsOwnerOnly) {
  const std::string path = WriteFile("passwords.txt", std::string(500, 'x'));  // replaced
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const Outcome outcome = RunCli({"-e", "-n", "3", "-l", "4", "-o", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(std::regex_match(ReadBytes(path),
                               std::regex("1 - [a-z]{4}\r\n2 - [a-z]{4}\r\n3 - [a-z]{4}\r\n")))
      << ReadBytes(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
  const std::string fresh = PathOf("new.txt");
  EXPECT_EQ(RunCli({"-n", "1", "-o", fresh}).status, 0);
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "a new file is for its owner only";
  EXPECT_FALSE(fs::exists(PathOf("-")));
  ExpectRows(RunCli({"-e", "-n", "3", "-l", "4", "-o", "-"}), 3, "[1-3] - [a-z]{4}", "\r\n");
  EXPECT_FALSE(fs::exists(PathOf("-"))) << "-o - created a file called -";
}

// The records read back by Python's csv and json modules, one line per record with its fields
// separated by US (0x1F). TSV is read as spreadsheets write it (the excel-tab dialect), JSON Lines
// split into lines the Unicode way (also at U+2028 and U+2029); JSON's first line is the keys of
// the first object, and every object must have the same keys, with the number as a JSON number.
constexpr const char* kReadBack = R"(
import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
with open(path, newline='', encoding='utf-8') as f:
    if kind == 'csv':
        rows = list(csv.reader(f, strict=True))
    elif kind == 'tsv':
        rows = list(csv.reader(f, dialect='excel-tab', strict=True))
    else:
        objects = [json.loads(line) for line in f.read().splitlines() if line]
        keys = list(objects[0].keys()) if objects else []
        rows = [keys]
        for o in objects:
            assert list(o.keys()) == keys, o
            assert 'number' not in o or type(o['number']) is int, o
            rows.append([str(v) for v in o.values()])
for row in rows:
    sys.stdout.write('\x1f'.join(row) + '\n')
)";

std::vector<std::string> CliTest::SavedRecords(std::vector<std::string> arguments,
                                               const std::string& format) const {
  const std::string saved = PathOf("records");
  arguments.insert(arguments.end(), {"-f", format, "-o", saved});
  const Outcome outcome = RunCli(arguments);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const Outcome parsed = Run({"/usr/bin/python3", "-c", kReadBack, format, saved});
  EXPECT_EQ(parsed.status, 0) << parsed.err << ReadBytes(saved);
  if (outcome.status != 0 || parsed.status != 0)
    return {};
  return Split(parsed.out, "\n");
}

TEST_F(CliTest, WritesRecordsThatCsvAndJsonReadersReadBack) {
  // Names and passwords full of what the formats must quote or escape; the line and paragraph
  // separators (U+2028, U+2029) end a line for readers that split lines the Unicode way.
  const std::vector<std::string> names = {"alice", "a,b", "\"quoted\"",          " back\\slash ",
                                          "élan",  "",    "line\u2028para\u2029"};
  // TSV cannot hold a double quote, a backslash or the separators (refused below); the rest it
  // holds as it is.
  const std::vector<std::string> tsvNames = {"alice", "a,b", "'single' ", "élan", "", "x\u00A0y"};
  const auto listOf = [&](const std::string& file, const std::vector<std::string>& list) {
    std::string text;
    for (const auto& name : list)
      text += name + "\n";
    return WriteFile(file, text);
  };
  const std::string users = listOf("users.txt", names);
  const std::string tsvUsers = listOf("tsv-users.txt", tsvNames);
  const std::vector<std::string> hard = {"-c", "S", "-s", "\",\\'", "-l", "12"};
  const std::string hardPassword = "[\",\\\\']{12}";
  const std::string separators = "(\u2028|\u2029|x){9}";
  const struct {
    std::string format;
    std::vector<std::string> arguments;
    std::string header;
    std::string password;
    bool number;
    const std::vector<std::string>* names;
    std::size_t rows;
  } kCases[] = {
      {"csv", {"-e", "-u", users}, "number\x1fname\x1fpassword", "[a-z]{9}", true, &names, 7},
      {"csv", hard, "password", hardPassword, false, nullptr, 10},
      {"csv",
       {"-u", users, "-c", "S", "-s", "\",\\'", "-l", "12"},
       "name\x1fpassword",
       hardPassword,
       false,
       &names,
       7},
      {"json", {"-e", "-u", users}, "number\x1fname\x1fpassword", "[a-z]{9}", true, &names, 7},
      {"json", hard, "password", hardPassword, false, nullptr, 10},
      {"json",
       {"-e", "-c", "S", "-s", "\"\\/", "-n", "6"},
       "number\x1fpassword",
       "[\"\\\\/]{9}",
       true,
       nullptr,
       6},
      {"json",
       {"-c", "S", "-s", "\u2028\u2029x", "-n", "6"},
       "password",
       separators,
       false,
       nullptr,
       6},
      {"tsv",
       {"-e", "-u", tsvUsers, "-c", "S", "-s", ",'/|\u00A0"},
       "number\x1fname\x1fpassword",
       "(,|'|/|\\||\u00A0){9}",
       true,
       &tsvNames,
       6},
      // Passphrases: a separator that CSV must quote, or JSON escape; TSV takes a plain one.
      {"csv",
       {"-w", "3", "--separator", "\",", "-e", "-u", users},
       "number\x1fname\x1fpassword",
       "[a-z-]+(\",[a-z-]+){2}",
       true,
       &names,
       7},
      {"json",
       {"-w", "4", "--separator", "\\", "--word-case", "title", "-n", "5"},
       "password",
       "[A-Z][a-z-]*(\\\\[A-Z][a-z-]*){3}",
       false,
       nullptr,
       5},
      {"tsv",
       {"-w", "2", "-e", "-u", tsvUsers, "--separator", "\u00A0"},
       "number\x1fname\x1fpassword",
       "[a-z-]+\u00A0[a-z-]+",
       true,
       &tsvNames,
       6},
      // The default special set holds a backslash, but these draw nothing from it.
      {"tsv", {"-c", "ULN", "-l", "12"}, "password", "[A-Za-z0-9]{12}", false, nullptr, 10},
      {"tsv",
       {"-m", "U?-'N", "-c", "UL", "-n", "4"},
       "password",
       "[A-Z][A-Za-z]-'[0-9]",
       false,
       nullptr,
       4},
  };
  for (const auto& c : kCases) {
    for (const bool toFile : {false, true}) {
      auto arguments = c.arguments;
      arguments.insert(arguments.end(), {"--format", c.format});
      const std::string saved = PathOf("records");
      if (toFile)
        arguments.insert(arguments.end(), {"-o", saved});
      SCOPED_TRACE(Shown(arguments));
      const Outcome outcome = RunCli(arguments);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      const std::string written = toFile ? ReadBytes(saved) : outcome.out;
      // CSV records end with CR LF by their RFC; files end every line so, as the window saves.
      const bool crlf = toFile || c.format == "csv";
      const auto lines = Split(written, crlf ? "\r\n" : "\n");
      std::ofstream(saved, std::ios::binary | std::ios::trunc) << written;

      const Outcome parsed = Run({"/usr/bin/python3", "-c", kReadBack, c.format, saved});
      ASSERT_EQ(parsed.status, 0) << parsed.err << "\n" << written;
      auto records = Split(parsed.out, "\n");
      const std::size_t rows = c.rows;
      ASSERT_EQ(records.size(), rows + 1) << written;
      EXPECT_EQ(lines.size(), c.format == "json" ? rows : rows + 1);  // JSON has no header
      EXPECT_EQ(records[0], c.header);
      for (std::size_t k = 1; k <= rows; ++k) {
        std::string expected;
        if (c.number)
          expected += std::to_string(k) + "\x1f";
        if (c.names != nullptr)
          expected += (*c.names)[k - 1] + "\x1f";
        const std::string& record = records[k];
        ASSERT_GE(record.size(), expected.size());
        EXPECT_EQ(record.substr(0, expected.size()), expected);
        EXPECT_TRUE(std::regex_match(record.substr(expected.size()), std::regex(c.password)))
            << record;
      }
    }
  }
}

// The words of a passphrase, split at the separator.
std::vector<std::string> WordsOf(const std::string& passphrase, const std::string& separator) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = passphrase.find(separator, start)) != std::string::npos;
       start = end + separator.size()) {
    words.push_back(passphrase.substr(start, end - start));
  }
  words.push_back(passphrase.substr(start));
  return words;
}

// Whether hash is what crypt(3) makes of password with hash as the setting.
bool HashMatches(const std::string& password, const std::string& hash) {
  crypt_data data{};
  const char* again = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
  return again != nullptr && hash == again;
}

// Every passphrase style in every format with columns, with names and hashes: Python's csv and
// json modules read each record back, its password is of the style, and its hash is crypt(3)'s
// of it; the text rows and chpasswd lines carry the same.
TEST_F(CliTest, WritesPassphraseStylesInEveryFormatWithNamesAndHashes) {
  const std::vector<std::string> names = {"alice", "a,b", "\u00E9lan"};
  const std::string users = WriteFile("users.txt", "alice\na,b\n\u00E9lan\n");
  const std::string word = "[a-z-]+";
  const struct {
    std::vector<std::string> arguments;
    std::string password;
  } kStyles[] = {
      {{"--separator-set", ",;\u00B7"}, word + "((,|;|\u00B7)" + word + "){2}"},
      {{"--pad-digits", "3", "--pad-symbols", "2", "-s", ",:"},
       word + "( " + word + "){2} [0-9]{3}[,:]{2}"},
      {{"--separator", "", "--word-case", "title"}, "([A-Z][a-z-]*){3}"},
      {{"--min-word-length", "3", "--max-word-length", "4"}, "[a-z-]{3,4}( [a-z-]{3,4}){2}"},
      {{"--word-case", "random"},
       "([a-z-]+|[A-Z][a-z-]*|[A-Z-]+)( ([a-z-]+|[A-Z][a-z-]*|[A-Z-]+)){2}"},
  };
  for (const auto& style : kStyles) {
    std::vector<std::string> arguments = {"-w", "3", "-e", "-u", users, "--hash", "sha256crypt"};
    arguments.insert(arguments.end(), style.arguments.begin(), style.arguments.end());
    for (const std::string format : {"csv", "tsv", "json"}) {
      auto withFormat = arguments;
      const std::string saved = PathOf("records");
      withFormat.insert(withFormat.end(), {"-f", format, "-o", saved});
      SCOPED_TRACE(Shown(withFormat));
      const Outcome outcome = RunCli(withFormat);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      const Outcome parsed = Run({"/usr/bin/python3", "-c", kReadBack, format, saved});
      ASSERT_EQ(parsed.status, 0) << parsed.err << ReadBytes(saved);
      const auto records = Split(parsed.out, "\n");
      ASSERT_EQ(records.size(), 4u);
      EXPECT_EQ(records[0], "number\x1fname\x1fpassword\x1fhash");
      for (std::size_t k = 1; k < records.size(); ++k) {
        const auto fields = Split(records[k] + "\x1f", "\x1f");
        ASSERT_EQ(fields.size(), 4u) << records[k];
        EXPECT_EQ(fields[0], std::to_string(k));
        EXPECT_EQ(fields[1], names[k - 1]);
        EXPECT_TRUE(std::regex_match(fields[2], std::regex(style.password))) << fields[2];
        EXPECT_TRUE(HashMatches(fields[2], fields[3])) << records[k];
      }
    }
    SCOPED_TRACE(Shown(arguments));
    // Text: "N - name", seven blanks, the password, a blank and its hash.
    const auto rows = ExpectRows(RunCli(arguments), 3, ".+");
    for (std::size_t k = 1; k <= rows.size(); ++k) {
      const std::string& row = rows[k - 1];
      const std::string prefix = std::to_string(k) + " - " + names[k - 1] + "       ";
      ASSERT_TRUE(row.starts_with(prefix)) << row;
      const std::size_t blank = row.rfind(' ');
      const std::string password = row.substr(prefix.size(), blank - prefix.size());
      EXPECT_TRUE(std::regex_match(password, std::regex(style.password))) << password;
      EXPECT_TRUE(HashMatches(password, row.substr(blank + 1))) << row;
    }
    // chpasswd -e lines: each name and its hash (and a word that the clear passwords go nowhere).
    arguments.erase(arguments.begin() + 2);  // no row numbers
    arguments.insert(arguments.end(), {"-f", "chpasswd"});
    const Outcome chpasswd = RunCli(arguments);
    ASSERT_EQ(chpasswd.status, 0) << chpasswd.err;
    const auto lines = Split(chpasswd.out, "\n");
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_TRUE(lines[k].starts_with(names[k] + ":$5$")) << lines[k];
      EXPECT_EQ(lines[k].find(':', names[k].size() + 1), std::string::npos) << lines[k];
    }
  }
}

// The hash column after the password, in every format that has columns, read back by Python's
// csv and json modules; in text, after the password and one blank. Each is the hash of its own
// row's password.
TEST_F(CliTest, WritesEachPasswordsHashAfterIt) {
  const std::string users = WriteFile("users.txt", "alice\n\"a,b\"\ncarol\n");
  const std::vector<std::string> names = {"alice", "\"a,b\"", "carol"};
  for (const std::string format : {"csv", "tsv", "json"}) {
    SCOPED_TRACE(format);
    const std::string saved = PathOf("records");
    // TSV cannot hold double quotes: its list and special set have none.
    const bool tsv = format == "tsv";
    const std::string list = tsv ? WriteFile("tsv.txt", "alice\nbob\n") : users;
    const Outcome outcome = RunCli({"-e", "-u", list, "-c", "LS", "-s", tsv ? ",:" : ",\":", "-l",
                                    "12", "--hash", "sha512crypt", "-f", format, "-o", saved});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Outcome parsed = Run({"/usr/bin/python3", "-c", kReadBack, format, saved});
    ASSERT_EQ(parsed.status, 0) << parsed.err << ReadBytes(saved);
    const auto records = Split(parsed.out, "\n");
    ASSERT_EQ(records.size(), tsv ? 3u : 4u);
    EXPECT_EQ(records[0], "number\x1fname\x1fpassword\x1fhash");
    for (std::size_t k = 1; k < records.size(); ++k) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t end; (end = records[k].find('\x1f', start)) != std::string::npos;
           start = end + 1) {
        fields.push_back(records[k].substr(start, end - start));
      }
      fields.push_back(records[k].substr(start));
      ASSERT_EQ(fields.size(), 4u) << records[k];
      EXPECT_EQ(fields[0], std::to_string(k));
      EXPECT_EQ(fields[1], tsv ? (k == 1 ? "alice" : "bob") : names[k - 1]);
      EXPECT_TRUE(fields[3].starts_with("$6$")) << fields[3];
      EXPECT_TRUE(HashMatches(fields[2], fields[3])) << records[k];
    }
  }
  const auto rows =
      ExpectRows(RunCli({"-n", "3", "-l", "10", "--hash=yescrypt"}), 3, "[a-z]{10} \\$y\\$[^ ]+");
  for (const auto& row : rows)
    EXPECT_TRUE(HashMatches(row.substr(0, 10), row.substr(11))) << row;
  // Passphrases are hashed by the same run.
  const auto phrases =
      ExpectRows(RunCli({"-w", "3", "--separator", ".", "-n", "3", "--hash", "sha256crypt"}), 3,
                 "[a-z-]+\\.[a-z-]+\\.[a-z-]+ \\$5\\$[^ ]+");
  for (const auto& row : phrases) {
    const std::size_t blank = row.find(' ');
    EXPECT_TRUE(HashMatches(row.substr(0, blank), row.substr(blank + 1))) << row;
  }
  // At the cost asked for, as mkpasswd -R gives it.
  const auto costly = ExpectRows(RunCli({"-n", "2", "-l", "10", "--hash", "bcrypt", "--rounds=4"}),
                                 2, "[a-z]{10} \\$2b\\$04\\$[^ ]+");
  for (const auto& row : costly)
    EXPECT_TRUE(HashMatches(row.substr(0, 10), row.substr(11))) << row;
}

const std::string kClearPasswordsNowhere =
    "morvane-cli: the clear passwords are written nowhere, only their hashes (give --hand-out "
    "FILE to keep them)\n";

// name:password lines for chpasswd (the password may hold colons: chpasswd splits at the first),
// name:HASH lines with --hash for chpasswd -e; LF everywhere, also in a file, since chpasswd
// would keep a CR as part of the password. No header.
TEST_F(CliTest, WritesChpasswdLinesEndedByLf) {
  const std::string users = WriteFile("users.txt", "root\r\nJ\xC3\xB6rg\r\nx.y\r\n");
  const std::vector<std::string> names = {"root", "J\xC3\xB6rg", "x.y"};
  const std::string saved = PathOf("lines");
  for (const std::string to : {"stdout", "-", "file"}) {
    for (const bool hashed : {false, true}) {
      std::vector<std::string> arguments = {"-u", users, "-f", "chpasswd", "-m", "L:S", "-s", ":"};
      if (hashed)
        arguments.insert(arguments.end(), {"--hash", "yescrypt"});
      if (to != "stdout")
        arguments.insert(arguments.end(), {"-o", to == "-" ? "-" : saved});
      SCOPED_TRACE(Shown(arguments));
      const Outcome outcome = RunCli(arguments);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      // Hashes alone: the clear passwords are gone, and the user is told.
      EXPECT_EQ(outcome.err, hashed ? kClearPasswordsNowhere : "");
      const std::string written = to == "file" ? ReadBytes(saved) : outcome.out;
      const auto lines = Split(written, "\n");
      ASSERT_EQ(lines.size(), 3u) << written;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
        ASSERT_EQ(lines[i].substr(0, names[i].size() + 1), names[i] + ":") << lines[i];
        const std::string value = lines[i].substr(names[i].size() + 1);
        if (hashed)
          EXPECT_TRUE(value.starts_with("$y$")) << value;
        else
          EXPECT_TRUE(std::regex_match(value, std::regex("[a-z]::"))) << value;
      }
    }
  }
}

// Names for accounts: what chpasswd or useradd would not take is refused before anything is
// written, naming its line, in every chpasswd, hashed or hand-out run, so that the hashes and the
// hand-out list always hold the same accounts; neither -o's file nor the hand-out list is made.
TEST_F(CliTest, RefusesNamesAnAccountCannotHave) {
  const std::string longest(32, 'a');
  const struct {
    std::string list;
    std::string message;
  } kCases[] = {
      {"alice\nbob\n\n", "The user name on line 3 is empty, which chpasswd cannot take."},
      {"alice\n\nbob\n", "The user name on line 2 is empty, which chpasswd cannot take."},
      {"alice\r\nbob\r\nDOMAIN:carol\r\n",
       "The user name on line 3 holds a colon (:), which chpasswd takes for the end of the name."},
      {":\n",
       "The user name on line 1 holds a colon (:), which chpasswd takes for the end of the "
       "name."},
      {"alice \nbob\n",
       "The user name on line 1 holds a blank, which an account name cannot hold."},
      {"alice\n bob\n",
       "The user name on line 2 holds a blank, which an account name cannot hold."},
      {"ann lee\n", "The user name on line 1 holds a blank, which an account name cannot hold."},
      {"alice\n-bob\n",
       "The user name on line 2 begins with a hyphen (-), which useradd takes for an option."},
      {longest + "\n" + longest + "b\n",
       "The user name on line 2 is longer than the 32 bytes an account name may have."},
  };
  const std::vector<std::vector<std::string>> kRuns = {
      {"-f", "chpasswd"},
      {"-f", "chpasswd", "--hash", "bcrypt"},
      {"-f", "csv", "--hash", "sha512crypt"},
      {"-f", "chpasswd", "--hash", "yescrypt", "--hand-out", "handout.csv"},
      {"--hand-out", "handout.csv"},
  };
  for (const auto& c : kCases) {
    for (const auto& run : kRuns) {
      std::vector<std::string> arguments = {"-u", WriteFile("users.txt", c.list)};
      arguments.insert(arguments.end(), run.begin(), run.end());
      ExpectRefusedBeforeWriting(arguments, c.message, {"handout.csv"});
    }
  }
  // Outside accounts a name is taken as it stands; 32 bytes is an account name still.
  ExpectRows(RunCli({"-u", WriteFile("users.txt", " bob\n\n-x\n"), "-f", "csv"}), 4,
             "name,password|( bob|-x|),[a-z]{9}", "\r\n");
  ExpectRows(RunCli({"-u", WriteFile("users.txt", longest + "\n"), "-f", "chpasswd"}), 1,
             longest + ":[a-z]{9}");
}

// The fields of each record of a hand-out list, read back as its readers read it.
std::vector<std::vector<std::string>> HandOutRecords(const std::string& format,
                                                     const std::string& bytes,
                                                     const std::string& parsed) {
  std::vector<std::vector<std::string>> records;
  if (format == "text") {
    // "name" and seven blanks, then the password
    for (const auto& row : Split(bytes, "\r\n")) {
      const std::size_t blanks = row.find("       ");
      records.push_back({row.substr(0, blanks), row.substr(blanks + 7)});
    }
    return records;
  }
  for (const auto& line : Split(parsed, "\n"))
    records.push_back(WordsOf(line, "\x1f"));
  return records;
}

// One command for an import: the chpasswd -e lines on standard output (or in -o's file), each
// name and its clear password in the hand-out list, in the format its name or
// --hand-out-format says, owner-only whatever the umask; every hash is its own row's password's.
// Nothing reaches standard output when the hand-out list cannot be saved.
TEST_F(CliTest, ImportsInOneCommandWithAHandOutList) {
  const std::string users = WriteFile("names.txt", "alice\nbob\nJ\xC3\xB6rg\n");
  const std::vector<std::string> names = {"alice", "bob", "J\xC3\xB6rg"};
  const struct {
    std::string file;
    std::string extra;  // a --hand-out-format, when the name does not say it
    std::string format;
  } kCases[] = {
      {"accounts.csv", "", "csv"},  {"accounts.TSV", "", "tsv"}, {"accounts.json", "", "json"},
      {"accounts.txt", "", "text"}, {"accounts", "csv", "csv"},  {"accounts.txt", "json", "json"},
  };
  for (const auto& c : kCases) {
    for (const std::string umask : {"022", "000"}) {
      for (const bool toFile : {false, true}) {
        std::string command = "umask " + umask +
                              "; \"$CLI\" -u names.txt -c ULN -l 14 -f chpasswd "
                              "--hash sha256crypt --hand-out " +
                              c.file;
        if (!c.extra.empty())
          command += " --hand-out-format " + c.extra;
        if (toFile)
          command += " -o lines";
        SCOPED_TRACE(command);
        const Outcome outcome = RunBash(command);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const std::string path = PathOf(c.file);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const auto lines = Split(toFile ? ReadBytes(PathOf("lines")) : outcome.out, "\n");
        const Outcome parsed = c.format == "text"
                                   ? Outcome{}
                                   : Run({"/usr/bin/python3", "-c", kReadBack, c.format, path});
        ASSERT_EQ(parsed.status, c.format == "text" ? -1 : 0) << parsed.err;
        auto records = HandOutRecords(c.format, ReadBytes(path), parsed.out);
        if (c.format == "csv" || c.format == "tsv" || c.format == "json") {
          ASSERT_FALSE(records.empty());
          EXPECT_EQ(records.front(), (std::vector<std::string>{"name", "password"}));
          records.erase(records.begin());
        }
        ASSERT_EQ(records.size(), names.size());
        ASSERT_EQ(lines.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
          ASSERT_EQ(records[i].size(), 2u);
          EXPECT_EQ(records[i][0], names[i]);
          EXPECT_TRUE(std::regex_match(records[i][1], std::regex("[A-Za-z0-9]{14}")));
          ASSERT_TRUE(lines[i].starts_with(names[i] + ":$5$")) << lines[i];
          EXPECT_TRUE(HashMatches(records[i][1], lines[i].substr(names[i].size() + 1)))
              << records[i][1] << " " << lines[i];
        }
        fs::remove(path);
        fs::remove(PathOf("lines"));
      }
    }
  }
  // A hand-out list that cannot be saved: no line has reached chpasswd.
  const Outcome failed = RunCli(
      {"-u", users, "-f", "chpasswd", "--hash", "bcrypt", "--hand-out", PathOf("no/such.csv")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "morvane-cli: Cannot create file " + PathOf("no/such.csv") +
                            ": No such file or directory.\n");
}

// TSV has neither quotes nor escapes: a field that could hold a double quote or a backslash (tabs
// and line breaks are control characters, refused everywhere) fails before any row, header
// included, on standard output and in a file alike, naming the character and where it is.
TEST_F(CliTest, RefusesWhatTsvCannotHold) {
  const std::string quote = "a double quote (\"), which TSV cannot hold; use --format csv or json.";
  const std::string backslash =
      "a backslash (\\), which TSV cannot hold; use --format csv or json.";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"-u", WriteFile("quote.txt", "alice\r\n\r\nsay \"hi\"\r\n")},
       "The user name on line 3 holds " + quote},
      {{"-u", WriteFile("backslash.txt", "DOMAIN\\alice\n")},
       "The user name on line 1 holds " + backslash},
      {{"-c", "ULNS"}, "The special set holds " + backslash},  // the default set
      {{"-c", "LS", "-B", "-l", "12"}, "The special set holds " + backslash},
      {{"-c", "S", "-s", "ab\"c"}, "The special set holds " + quote},
      {{"-m", "NN\\N"}, "The mask holds " + backslash},
      {{"-m", "\"LLLL\""}, "The mask holds " + quote},
      {{"-m", "NSN", "-s", "x\"y"}, "The special set holds " + quote},
      {{"-m", "N?", "-c", "NS"}, "The special set holds " + backslash},
      {{"-w", "3", "--separator", "\\"}, "The separator holds " + backslash},
      {{"-w", "3", "--word-list", WriteFile("words.txt", "one\nsay\"two\"\n")},
       "A word of the word list " + PathOf("words.txt") + " holds " + quote},
      // Unicode's line and paragraph separators break lines for many readers.
      {{"-u", WriteFile("separator.txt",
                        "alice\nbob\xE2\x80\xA8"
                        "carol\n")},
       "The user name on line 2 holds a line separator (U+2028), which TSV cannot hold; use "
       "--format csv or json."},
      {{"-c", "S", "-s", "ab\xE2\x80\xA9"},
       "The special set holds a paragraph separator (U+2029), which TSV cannot hold; use "
       "--format csv or json."},
      {{"-m", "NN\xE2\x80\xA8"},
       "The mask holds a line separator (U+2028), which TSV cannot hold; use --format csv or "
       "json."},
      {{"-w", "3", "--separator", "\xE2\x80\xA9"},
       "The separator holds a paragraph separator (U+2029), which TSV cannot hold; use --format "
       "csv or json."},
  };
  for (const auto& c : kCases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"-f", "tsv"});
    ExpectRefusedBeforeWriting(arguments, c.message);
  }
}

// The code points of a row, which must be valid UTF-8.
std::u32string CodePointsOf(const std::string& row) {
  std::optional<std::u32string> decoded = morvane::rtl::DecodeUtf8(row);
  EXPECT_TRUE(decoded.has_value()) << "not UTF-8: " << row;
  return decoded.value_or(std::u32string());
}

// Every character comes out as itself, whatever its script, on standard output and in a saved
// file alike: the special set and the mask's literals count characters, not bytes.
TEST_F(CliTest, TextInEveryScriptComesOutAsItself) {
  for (const auto& script : morvane::testing::kScriptTexts) {
    SCOPED_TRACE(script.name);
    const std::string text(script.utf8);
    // Twelve characters, each from the set or (when digits are ticked too) a digit.
    const auto expectFromSet = [&](const std::string& row) {
      const std::u32string characters = CodePointsOf(row);
      EXPECT_EQ(characters.size(), 12u) << row;
      for (const char32_t c : characters) {
        EXPECT_TRUE(script.codePoints.find(c) != std::u32string_view::npos ||
                    (c >= U'0' && c <= U'9'))
            << row;
      }
    };
    for (const auto& row :
         ExpectRows(RunCli({"-c", "SN", "-s", text, "-l", "12", "-n", "20"}), 20, ".*")) {
      expectFromSet(row);
    }
    ExpectRows(RunCli({"-m", text + "N-" + text, "-n", "3"}), 3, text + "[0-9]-" + text);

    const std::string path = PathOf("list.txt");
    const Outcome saved = RunCli({"-c", "SN", "-s", text, "-l", "12", "-n", "5", "-o", path});
    EXPECT_EQ(saved.status, 0) << saved.err;
    std::string bytes = ReadBytes(path);
    std::size_t rows = 0;
    for (std::size_t end; (end = bytes.find("\r\n")) != std::string::npos; ++rows) {
      expectFromSet(bytes.substr(0, end));
      bytes.erase(0, end + 2);
    }
    EXPECT_EQ(rows, 5u);
    EXPECT_EQ(bytes, "");
  }
}

// A word list signed with PGP's cleartext signature, as Debian's diceware ships its lists: four
// words, one dash-escaped, then the signature (whose lines are no words).
std::string ClearSigned(const std::string& after = "") {
  return "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\nalpha\n- -beta\ngamma\ndelta\n"
         "-----BEGIN PGP SIGNATURE-----\n\niQIzBAEBCgAdFiEE\n=fcYA\n-----END PGP SIGNATURE-----\n" +
         after;
}

// count names, "a" each, one a line.
std::string ManyNames(int count) {
  std::string names;
  for (int i = 0; i < count; ++i)
    names += "a\n";
  return names;
}

// Failures of the run: the program's name and the message as the error box would show it, on
// standard error, status 1.
TEST_F(CliTest, ReportsRunFailuresWithTheProgramsMessages) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      // Where a list cannot be opened, the system's reason.
      {{"-u", "x"}, "Cannot open file x: No such file or directory."},
      {{"-u", PathOf("")}, "Cannot open file " + PathOf("") + ": Is a directory."},
      {{"-o", PathOf("no/such.txt")},
       "Cannot create file " + PathOf("no/such.txt") + ": No such file or directory."},
      {{"-o", PathOf("")}, "Cannot create file " + PathOf("") + ": Is a directory."},
      {{"-o", WriteFile("plain", "") + "/list.txt"},
       "Cannot create file " + PathOf("plain") + "/list.txt: Not a directory."},
      // A name is written as it is: an escape sequence or a tab in one is refused, whatever the
      // format, as in the special set and the mask.
      {{"-u", WriteFile("escape.txt", "a\x1b[31mRED\n")},
       "The user name on line 1 holds the control character U+001B, which would break rows and "
       "files."},
      {{"-u", WriteFile("tab.txt", "alice\r\nbo\tb\r\n"), "-f", "tsv"},
       "The user name on line 2 holds the control character U+0009, which would break rows and "
       "files."},
      {{"-u", WriteFile("c1.txt", "ann\n\nJ\xC3\xB6rg\xC2\x9B"), "-f", "json", "-o",
        PathOf("c1.json")},
       "The user name on line 3 holds the control character U+009B, which would break rows and "
       "files."},
      {{"-w", "3", "--word-list", "none.txt"},
       "Cannot open file none.txt: No such file or directory."},
      // A list of more names than a run may have rows is the file's fault, not the command's.
      {{"-u", WriteFile("many.txt", ManyNames(1001)), "-l", "1000000"},
       "A run of 1001 passwords of 1000000 characters is too large; a run makes at most "
       "1000000000 characters in all."},
      // XML, and so a spreadsheet, cannot hold U+FFFE or U+FFFF; nothing is written.
      {{"-m", "N\xEF\xBF\xBF", "-f", "ods", "-o", PathOf("ffff.ods")},
       "A row holds U+FFFF, which a spreadsheet file cannot hold; use --format csv or json."},
      {{"-u", WriteFile("fffe.txt", "a\xEF\xBF\xBE\n"), "--hand-out", PathOf("fffe.ods")},
       "A row holds U+FFFE, which a spreadsheet file cannot hold; use --format csv or json."},
      // A spreadsheet holds 1048576 rows, its header included.
      {{"-n", "1048576", "-f", "ods", "-o", PathOf("big.ods")},
       "A spreadsheet holds at most 1048575 rows below its header, and this run makes 1048576."},
      // PGP's armour is never a word: a signed list is read as its body, other armour refused.
      {{"-w", "3", "--word-list", WriteFile("armoured.asc", "-----BEGIN PGP MESSAGE-----\nhQ\n")},
       "The word list " + PathOf("armoured.asc") +
           " holds the PGP armour line \"-----BEGIN PGP MESSAGE-----\" on line 1, which is no "
           "word; only a clearsigned list is read."},
      {{"-w", "3", "--word-list",
        WriteFile("inside.txt", "one\ntwo\n-----BEGIN PGP SIGNATURE-----\nx\n")},
       "The word list " + PathOf("inside.txt") +
           " holds the PGP armour line \"-----BEGIN PGP SIGNATURE-----\" on line 3, which is no "
           "word; only a clearsigned list is read."},
      {{"-w", "3", "--word-list",
        WriteFile("cut.asc", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\none\ntwo\n")},
       "The word list " + PathOf("cut.asc") + " ends inside its PGP signature's armour."},
      {{"-w", "3", "--word-list", WriteFile("after.asc", ClearSigned("\nmore\n"))},
       "The word list " + PathOf("after.asc") +
           " holds a line after its PGP signature, on line 14."},
      // A list with no name makes nothing: most likely a mistake.
      {{"-u", WriteFile("empty.txt", "")}, "The user list " + PathOf("empty.txt") + " is empty."},
      {{"-u", "-", "-f", "csv"}, "The user list on standard input is empty."},
      {{"-w", "3", "--word-list", WriteFile("word-tab.txt", "one\n\n11 tw\to\n")},
       "The word on line 3 of " + PathOf("word-tab.txt") +
           " holds the control character U+0009, which would break rows and files."},
      {{"-w", "3", "--word-list", WriteFile("one.txt", "11111\tone\none\n")},
       "The word list " + PathOf("one.txt") + " holds fewer than 2 distinct words."},
      {{"-w", "3", "--word-list", WriteFile("case.txt", "One\none\n"), "--word-case", "lower"},
       "The word list " + PathOf("case.txt") + " holds fewer than 2 distinct words in lower case."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "morvane-cli: " + c.message + "\n");
    EXPECT_EQ(outcome.out, "");  // not even a header
  }
  // A spreadsheet refused part-way is not made.
  EXPECT_FALSE(fs::exists(PathOf("ffff.ods")));
  EXPECT_FALSE(fs::exists(PathOf("fffe.ods")));
}

const std::string kWordsNotCharacters = "(a passphrase is made of words, not characters)";

std::string SeparatorInWord(const std::string& separator, const std::string& word) {
  return "The separator \"" + separator + "\" occurs in the word \"" + word +
         "\" of the built-in word list, so passphrases would not read back as their words.";
}

// Mistakes in the command itself, and settings that could only make empty passwords: status 2,
// and the message names the program and the option.
TEST_F(CliTest, RefusesAMistakenCommandLine) {
  const auto users = WriteFile("users.txt", "alice\n");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"-z"}, "unknown option -z"},
      {{"-ez"}, "unknown option -z"},
      {{"-ze"}, "unknown option -z"},
      {{"--no-such"}, "unknown option --no-such"},
      // A long option that is unknown or ambiguous, with the options meant.
      {{"--ex", "a"}, "ambiguous option --ex (did you mean --exclude or --exclude-similar?)"},
      {{"--ex=a"}, "ambiguous option --ex (did you mean --exclude or --exclude-similar?)"},
      {{"--e"},
       "ambiguous option --e (did you mean --each-class, --entropy, --enumerate, --exclude or "
       "--exclude-similar?)"},
      {{"--word", "4"},
       "ambiguous option --word (did you mean --word-case, --word-list or --words?)"},
      {{"--wrods", "4"}, "unknown option --wrods (did you mean --words?)"},
      {{"--exlcude=a"}, "unknown option --exlcude (did you mean --exclude?)"},
      {{"--lenght", "4"}, "unknown option --lenght (did you mean --length?)"},
      {{"-l"}, "option -l needs a value"},
      {{"--count"}, "option --count needs a value"},
      {{"-l", "abc"}, "--length: 'abc' is not a valid integer value."},
      {{"--count", " 12 "}, "--count: ' 12 ' is not a valid integer value."},
      {{"x"}, "LENGTH: 'x' is not a valid integer value."},
      {{"9", "many"}, "COUNT: 'many' is not a valid integer value."},
      {{"-n", "-1"}, "--count: the count must not be below 0"},
      {{"-c", "ULX"}, "--classes: unknown class 'X' (use U, L, N, S)"},
      {{"-f", "xml"}, "--format: unknown format 'xml' (use text, csv, tsv, json, chpasswd or ods)"},
      {{"--hash", "md5"},
       "--hash: unknown method 'md5' (use yescrypt, sha512crypt, sha256crypt or bcrypt)"},
      {{"--hash=", "-o", "out.txt"},
       "--hash: unknown method '' (use yescrypt, sha512crypt, sha256crypt or bcrypt)"},
      {{"-n", "2", "--hash"}, "option --hash needs a value"},
      {{"-f", "ods"}, "--format: ods makes a spreadsheet file: give --output FILE"},
      {{"-f", "ods", "-o", "-"}, "--format: ods makes a spreadsheet file: give --output FILE"},
      {{"--hash", "bcrypt", "--rounds", "3"},
       "--rounds: bcrypt hashes take a cost of 4 to 31, not 3"},
      {{"--rounds", "5", "-n", "0"}, "--rounds: only hashes have a cost; give a hash method"},
      {{"-f", "chpasswd", "-o", "out.txt"},
       "--format: chpasswd needs --users: each line sets the password of a name"},
      {{"-f", "chpasswd", "-u", users, "-e"},
       "--enumerate: --format chpasswd lines have no room for a row number"},
      // The hand-out list of an import: names and passwords, in a file of its own.
      {{"--hand-out", "out.txt"},
       "--hand-out: a hand-out list pairs names with passwords: give --users"},
      {{"-u", users, "--hand-out", "-"},
       "--hand-out: the hand-out list is saved to a file, not standard output"},
      {{"-u", users, "--hand-out", "out.txt", "-o", "out.txt"},
       "--hand-out: --output names the same file"},
      {{"-u", users, "--hand-out", "out.txt", "-o", "./out.txt"},
       "--hand-out: --output names the same file"},
      {{"-u", users, "--hand-out", users}, "--hand-out: --users names the same file"},
      {{"-u", users, "--hand-out", "out.dat"},
       "--hand-out: the name does not say the format (end it in .csv, .tsv, .json, .txt or .ods, "
       "or give --hand-out-format)"},
      {{"-u", users, "--hand-out", "out.d/x"},
       "--hand-out: the name does not say the format (end it in .csv, .tsv, .json, .txt or .ods, "
       "or give --hand-out-format)"},
      {{"-u", users, "--hand-out-format", "csv"}, "--hand-out-format: only with --hand-out FILE"},
      {{"-u", users, "--hand-out", "out.txt", "--hand-out-format", "xls"},
       "--hand-out-format: unknown format 'xls' (use text, csv, tsv, json, chpasswd or ods)"},
      {{"-u", users, "-n", "3"},
       "--users: give either --users or a count: the names set the count"},
      {{"-u", users, "4", "3"}, "--users: give either --users or a count: the names set the count"},
      {{"-l", "4", "5"}, "--length: give the length either with --length or as LENGTH"},
      {{"-n", "4", "5", "6"}, "--count: give the count either with --count or as COUNT"},
      {{"5", "6", "7"}, "unexpected argument '7'"},
      // What can only make empty output.
      {{"-l", "0"}, "--length: the length must be at least 1, not 0"},
      {{"-l", "$FFFFFFFF"}, "--length: the length must be at least 1, not -1"},
      {{"-l", "0x80000000"}, "--length: the length must be at least 1, not -2147483648"},
      {{"0"}, "--length: the length must be at least 1, not 0"},
      {{"-c", ""}, "--classes: no class chosen (use U, L, N, S, or give a mask)"},
      {{"-c", "", "-n", "0"}, "--classes: no class chosen (use U, L, N, S, or give a mask)"},
      {{"-m", ""}, "--mask: the mask is empty"},
      // What can only make one password: it would be handed out as if it were secret.
      {{"-m", "abc-1"},
       "--mask: the mask draws no character, so every password would be the same (0 bits)"},
      {{"-c", "", "-m", "x?"},
       "--mask: the mask draws no character, so every password would be the same (0 bits)"},
      {{"-c", "L", "-x", "abcdefghijklmnopqrstuvwxy"},
       "--exclude: one character is left to draw from, so every password would be the same "
       "(0 bits)"},
      {{"-c", "S", "-s", "###"},
       "--special-set: one character is left to draw from, so every password would be the same "
       "(0 bits)"},
      // Text is UTF-8 without control characters; file names are taken as they are.
      {{"-c", "LS", "-s", "ab\xE9"}, "--special-set: the value is not valid UTF-8"},
      {{"--mask=N\xC3"}, "--mask: the value is not valid UTF-8"},
      {{"-c", "S\xFF"}, "--classes: the value is not valid UTF-8"},
      {{"-l", "\xC0\xB1"}, "--length: the value is not valid UTF-8"},
      {{"-c", "S", "-s", "\n\r\t", "-l", "40", "-n", "3"},
       "--special-set: The special set holds the control character U+000A, which would break "
       "rows and files."},
      {{"-m", "?S", "-s", "ab\x7F"},
       "--special-set: The special set holds the control character U+007F, which would break "
       "rows and files."},
      {{"-m", "NN\tN"},
       "--mask: The mask holds the control character U+0009, which would break rows and files."},
      {{"-m", "\xC2\x85"},
       "--mask: The mask holds the control character U+0085, which would break rows and files."},
      {{"-x", "a\xE9"}, "--exclude: the value is not valid UTF-8"},
      {{"--exclude=\x1B"},
       "--exclude: The characters to leave out holds the control character U+001B, which would "
       "break rows and files."},
      // A class the run draws from left with nothing, named.
      {{"-c", "ULN", "-x", "9876543210"}, "--exclude: every digit is left out"},
      {{"-c", "S", "-s", "\xE2\x82\xAC!", "-x", "!\xE2\x82\xAC", "-n", "0"},
       "--exclude: every character of the special set is left out"},
      {{"-m", "x-U", "-c", "", "-x", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
       "--exclude: every upper-case letter is left out"},
      {{"-B", "-c", "S", "-s", "|`'"},
       "--exclude-similar: the special set holds only look-alike characters"},
      {{"-B", "-c", "S", "-s", "|`!", "-x", "!"},
       "--exclude: every character of the special set is left out"},
      // Passphrases are words: what shapes characters is refused with them, and what shapes
      // words without them.
      {{"-w", "6", "-m", "NN"}, "--words: not with --mask " + kWordsNotCharacters},
      {{"-c", "UL", "-w", "6"}, "--words: not with --classes " + kWordsNotCharacters},
      {{"-w", "6", "-l", "12"}, "--words: not with --length " + kWordsNotCharacters},
      {{"-w", "6", "12"}, "--words: not with LENGTH " + kWordsNotCharacters},
      {{"-w", "6", "-a"}, "--words: not with --each-class " + kWordsNotCharacters},
      {{"-w", "6", "--min-count", "N=1"}, "--words: not with --min-count " + kWordsNotCharacters},
      // Minimum counts a password could not meet, or could not be told by.
      {{"-c", "UL", "--min-count", "N=2"},
       "--min-count: a minimum count of digits needs them among the classes"},
      {{"-c", "ULNS", "-l", "8", "--min-count", "U=2,L=2,N=2,S=3"},
       "--min-count: a length of 8 cannot hold the 9 characters the minimum counts ask for"},
      {{"-c", "UN", "-m", "UN", "--min-count", "N=1"},
       "--min-count: a mask already says the class of every character"},
      {{"-c", "LS", "-s", "#a", "--min-count", "S=1"},
       "--min-count: the special set holds a, one of the lower-case letters, so a password's "
       "count of each could not be told"},
      {{"-c", "NS", "-s", "#1", "-a"},
       "--each-class: the special set holds 1, one of the digits, so a password's count of each "
       "could not be told"},
      {{"-c", "ULNS", "-l", "1024", "--min-count", "U=10,L=10,N=10,S=10", "-n", "0"},
       "--min-count: Counting the passwords of 1024 characters that meet these minimum counts "
       "would take 6543 MiB; the most it may take is 64 MiB."},
      {{"--min-count", "L=2,"},
       "--min-count: '' is not CLASS=N with CLASS one of U, L, N, S (such as N=2)"},
      {{"--min-count", "X=2"},
       "--min-count: 'X=2' is not CLASS=N with CLASS one of U, L, N, S (such as N=2)"},
      {{"--min-count", "L2"},
       "--min-count: 'L2' is not CLASS=N with CLASS one of U, L, N, S (such as N=2)"},
      {{"--min-count", "L=-1"}, "--min-count: a count cannot be below zero (L=-1)"},
      {{"-w", "6", "--pronounceable"}, "--words: not with --pronounceable " + kWordsNotCharacters},
      {{"-c", "NS", "--pronounceable"},
       "--pronounceable: pronounceable passwords need letters: tick upper-case or lower-case "
       "letters"},
      {{"-c", "LS", "-s", "#a", "--pronounceable"},
       "--pronounceable: the special set holds a, which a pronounceable password could not tell "
       "from a letter or digit"},
      {{"-m", "LL", "--pronounceable"},
       "--pronounceable: a mask already says the class of every character"},
      {{"-c", "LN", "-l", "4", "--pronounceable", "--min-count", "N=1"},
       "--min-count: no pronounceable password of length 4 meets these minimum counts"},
      {{"--min-count", "L=two"}, "--min-count: 'two' is not a valid integer value."},
      {{"-B", "-w", "6"}, "--words: not with --exclude-similar " + kWordsNotCharacters},
      {{"-w", "6", "-s", "#"}, "--special-set: a passphrase draws from it only with --pad-symbols"},
      {{"-w", "6", "-x", "e"}, "--words: not with --exclude " + kWordsNotCharacters},
      {{"--separator", "."}, "--separator: only for passphrases (give --words)"},
      {{"-l", "5", "--word-list", users}, "--word-list: only for passphrases (give --words)"},
      {{"--word-case", "upper"}, "--word-case: only for passphrases (give --words)"},
      {{"-w", "3", "-u", "-", "--word-list", "-"},
       "--word-list: standard input is read once, and --users - reads it already"},
      {{"-w", "0"}, "--words: the number of words must be at least 1, not 0"},
      // A value beyond its bound is the command's mistake too.
      {{"-w", "1001"}, "--words: A passphrase of 1001 words is too large; the largest is 1000."},
      {{"-l", "2000000000"},
       "--length: A password length of 2000000000 is too large; the largest is 1000000."},
      {{"-n", "10000001"},
       "--count: A count of 10000001 passwords is too large; the largest is 10000000."},
      {{"-l", "100000", "-n", "20000", "-f", "csv"},
       "--count: A run of 20000 passwords of 100000 characters is too large; a run makes at "
       "most 1000000000 characters in all."},
      {{"-w", "-3"}, "--words: the number of words must be at least 1, not -3"},
      {{"-w", "six"}, "--words: 'six' is not a valid integer value."},
      {{"-w", "6", "--word-case", "camel"},
       "--word-case: unknown case 'camel' (use lower, title, upper or random)"},
      {{"-w", "6", "--separator", ""},
       "--separator: an empty separator runs the words together, as in \"abacusabdomen\"; only "
       "the title or random word case marks where each word begins"},
      {{"-w", "2", "--separator", "", "--word-case", "title", "--word-list",
        WriteFile("ipod.txt", "iPod\ni\npod\n")},
       "--separator: With no separator, the words \"IPod\" and the words \"I\" then \"Pod\" of "
       "the word list " +
           PathOf("ipod.txt") +
           " both read \"IPod\", so passphrases would not read back as their words."},
      {{"--pad-digits", "2"}, "--pad-digits: only for passphrases (give --words)"},
      {{"-w", "3", "--separator", "+", "--separator-set", "._"},
       "--separator-set: not with --separator (give one or the other)"},
      {{"-w", "3", "--separator-set", "._-"},
       "--separator-set: " + SeparatorInWord("-", "drop-down")},
      {{"-w", "3", "--separator-set", ""}, "--separator-set: the separator set is empty"},
      {{"-w", "3", "--pad-digits", "-1"},
       "--pad-digits: a pad of digits must not be below 0, not -1"},
      {{"-w", "3", "--pad-symbols", "1001"},
       "--pad-symbols: A pad of 1001 symbols is too large; the largest is 1000."},
      {{"-w", "3", "--pad-symbols", "1", "-s", "!\x1b"},
       "--special-set: The special set holds the control character U+001B, which would break "
       "rows and files."},
      {{"-w", "3", "--min-word-length", "0"},
       "--min-word-length: the shortest word length must be at least 1, not 0"},
      {{"-w", "3", "--min-word-length", "6", "--max-word-length", "5"},
       "--min-word-length: the shortest word length, 6, is above the longest, 5"},
      {{"-w", "3", "--max-word-length", "2"},
       "--max-word-length: The built-in word list holds fewer than 2 distinct words of at most 2 "
       "characters."},
      {{"-w", "6", "--separator", "\t"},
       "--separator: The separator holds the control character U+0009, which would break rows "
       "and files."},
      {{"-w", "6", "--separator", "-"}, "--separator: " + SeparatorInWord("-", "drop-down")},
      {{"-w", "6", "--separator", "-", "-n", "0"},
       "--separator: " + SeparatorInWord("-", "drop-down")},
      // The words in the case asked for: no word of the list holds "ABAC" as it is.
      {{"-w", "6", "--word-case", "upper", "--separator", "ABAC"},
       "--separator: " + SeparatorInWord("ABAC", "ABACUS")},
      {{"-w", "2", "--separator", "ar", "--word-list", WriteFile("words.txt", "11 Pear\n12 fig\n")},
       "--separator: The separator \"ar\" occurs in the word \"Pear\" of the word list " +
           PathOf("words.txt") + ", so passphrases would not read back as their words."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Shown(c.arguments));
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, UsageMessage(c.message));
    EXPECT_FALSE(fs::exists(PathOf("out.txt")));
  }
}

// The words of the built-in list, one a line, as the source tree holds them.
std::set<std::string> BuiltInWords() {
  std::ifstream in(MORVANE_BUILT_IN_WORDS);
  std::set<std::string> words;
  for (std::string word; std::getline(in, word);)
    words.insert(word);
  EXPECT_EQ(words.size(), 7776u);
  return words;
}

// Every passphrase reads back as its words, each a word of the list in the case asked for.
TEST_F(CliTest, MakesPassphrasesOfWordsFromTheList) {
  const std::set<std::string> builtIn = BuiltInWords();
  const auto lower = [](std::string word) { return word; };
  const auto title = [](std::string word) {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
  };
  const auto upper = [](std::string word) {
    for (char& c : word)
      c = c == '-' ? c : static_cast<char>(c - 'a' + 'A');
    return word;
  };
  const struct {
    std::vector<std::string> arguments;
    std::size_t rows;
    std::size_t words;
    std::string separator;
    std::string (*inCase)(std::string);
  } kCases[] = {
      {{"-w", "6"}, 10, 6, " ", lower},
      {{"--words=1", "-n", "3"}, 3, 1, " ", lower},
      {{"-w", "4", "--separator", ".", "--word-case", "title"}, 10, 4, ".", title},
      {{"-w", "5", "--separator", "\xC2\xB7", "--word-case", "upper", "-n", "20"},
       20,
       5,
       "\xC2\xB7",
       upper},
      {{"-w", "3", "--word-case=lower", "--separator", " + "}, 10, 3, " + ", lower},
      {{"-w", "1000", "-n", "2", "--separator", "_"}, 2, 1000, "_", lower},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Shown(c.arguments));
    // Split, not matched by a regex, which recurses once a character: a row of 1000 words would
    // overflow the stack.
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto rows = Split(outcome.out, "\n");
    EXPECT_EQ(rows.size(), c.rows);
    for (const auto& row : rows) {
      const auto words = WordsOf(row, c.separator);
      ASSERT_EQ(words.size(), c.words) << row;
      for (const auto& word : words) {
        std::string listed = word;
        for (char& ch : listed)
          ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        EXPECT_TRUE(builtIn.count(listed) != 0 && c.inCase(listed) == word)
            << word << " in " << row;
      }
    }
  }
  // Numbered and paired with names, as passwords are.
  const auto users = WriteFile("users.txt", "ann\nbo\n");
  const auto rows = ExpectRows(RunCli({"-w", "2", "-e", "-u", users}), 2,
                               "[12] - (ann|bo)       [a-z-]+ [a-z-]+");
  EXPECT_EQ(rows[1].substr(0, 13), "2 - bo       ");
}

// A list of one's own from a file, a pipe or standard input: dice numbers, blanks, repeats and
// blank lines as WordOfLine takes them, ISO-8859-1 where it is not UTF-8.
TEST_F(CliTest, DrawsPassphrasesFromAWordListOfOnesOwn) {
  WriteFile("dice.txt",
            "\xEF\xBB\xBF"
            "11111\tpear\r\n11112 fig\r\n\r\n  fig  \r\n11113\t\xC3\xA9lan\r\n");
  WriteFile("latin1.txt", "pear\nfig\n\xE9lan\n");
  const struct {
    std::string script;
    std::string pattern;
  } kCases[] = {
      {"\"$CLI\" -w 4 -n 200 --word-list dice.txt", "((pear|fig|\xC3\xA9lan) ?){4}"},
      {"\"$CLI\" -w 4 -n 200 --word-list latin1.txt", "((pear|fig|\xC3\xA9lan) ?){4}"},
      {"\"$CLI\" -w 4 -n 200 --word-list - < dice.txt", "((pear|fig|\xC3\xA9lan) ?){4}"},
      {"cat dice.txt | \"$CLI\" -w 4 -n 200 --word-list - --word-case title --separator -",
       "((Pear|Fig|\xC3\x89lan)-?){4}"},
      {"\"$CLI\" -w 4 -n 200 --word-list <(cat latin1.txt) --word-case upper",
       "((PEAR|FIG|\xC3\x89LAN) ?){4}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    const auto rows = ExpectRows(RunBash(c.script), 200, c.pattern);
    std::set<std::string> seen;
    for (const auto& row : rows) {
      for (const auto& word : WordsOf(row, row.find('-') != std::string::npos ? "-" : " "))
        seen.insert(word);
    }
    EXPECT_EQ(seen.size(), 3u) << "every word of the list, and no other";
  }
  // The list's bound in bytes holds for a list without end too, blank lines and all: memory
  // stays bounded and the reading ends.
  for (const char* script :
       {"yes abcdefghij | \"$CLI\" -w 3 --word-list -", "yes '' | \"$CLI\" -w 3 --word-list -"}) {
    const Outcome endless = RunBash(script);
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.err,
              "morvane-cli: The word list - of more than 100000000 bytes is too large.\n");
    EXPECT_EQ(endless.out, "");
  }
}

// Passphrases with their hashes, blanks and all: in csv and json the hash column read back by
// Python is the hash of the row's passphrase; in text the hash follows the passphrase's last
// word; chpasswd lines pair each name with a hash for chpasswd -e.
TEST_F(CliTest, HashesPassphrasesInEveryFormat) {
  const std::string users = WriteFile("users.txt", "ann\nbo\ncy\n");
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const auto records = SavedRecords(
        {"-w", "4", "-u", users, "--hash", "yescrypt", "--word-case", "title"}, format);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], "name\x1fpassword\x1fhash");
    for (std::size_t k = 1; k < records.size(); ++k) {
      const auto fields = WordsOf(records[k], "\x1f");
      ASSERT_EQ(fields.size(), 3u) << records[k];
      EXPECT_EQ(WordsOf(fields[1], " ").size(), 4u) << fields[1];
      EXPECT_TRUE(fields[2].starts_with("$y$")) << fields[2];
      EXPECT_TRUE(HashMatches(fields[1], fields[2])) << records[k];
    }
  }
  for (const auto& row : ExpectRows(RunCli({"-w", "5", "-n", "3", "--hash", "sha512crypt"}), 3,
                                    "[a-z-]+( [a-z-]+){4} \\$6\\$[^ ]+")) {
    const std::size_t blank = row.rfind(' ');
    EXPECT_TRUE(HashMatches(row.substr(0, blank), row.substr(blank + 1))) << row;
  }
  ExpectRows(RunCli({"-w", "6", "-u", users, "-f", "chpasswd", "--hash", "bcrypt", "--hand-out",
                     PathOf("handout.json")}),
             3, "(ann|bo|cy):\\$2b\\$[^ :]+");
}

TEST_F(CliTest, HelpAndVersionSucceed) {
  for (const std::string option : {"--help", "-h"}) {
    const Outcome outcome = RunCli({option, "-z"});  // stops before reading further
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.rfind("Usage: morvane-cli [OPTIONS] [LENGTH [COUNT]]\n", 0), 0u)
        << outcome.out;
    // The default special set itself, where --special-set is explained, not only its name.
    const std::size_t special = outcome.out.find("--special-set");
    const std::size_t next = outcome.out.find("\n  -", special);
    ASSERT_NE(special, std::string::npos);
    EXPECT_NE(outcome.out.substr(special, next - special).find(morvane::engine::kDefaultSpecialSet),
              std::string::npos)
        << outcome.out;
  }
  // Every line fits a terminal of 80 columns.
  const Outcome help = RunCli({"--help"});
  for (const auto& line : Split(help.out, "\n"))
    EXPECT_LE(CodePointsOf(line).size(), 80u) << line;
  for (const std::string option : {"--version", "-V"}) {
    const Outcome outcome = RunCli({option});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(std::regex_match(outcome.out, std::regex("morvane-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << outcome.out;
  }
}

// The entropy of one password on standard error, worked out by hand; the rows are unchanged.
TEST_F(CliTest, WritesTheEntropyOfOnePassword) {
  const struct {
    std::vector<std::string> arguments;
    std::string bits;
  } kCases[] = {
      {{"-c", "L", "-l", "9"}, "42.30"},              // 9 log2 26
      {{"-c", "UL", "-l", "10"}, "57.00"},            // 10 (H(0.51) + log2 26)
      {{"-c", "N", "-l", "6", "-B"}, "18.00"},        // 6 log2 8: no 0 or 1
      {{"-c", "S", "-s", "aab", "-l", "4"}, "3.67"},  // 4 H(2/3): the repeat counts twice
      {{"-m", "LL-NN"}, "16.04"},         // 2 log2 26 + 2 log2 10; a literal adds nothing
      {{"-m", "x?N", "-c", ""}, "3.32"},  // "?" without a class is always "*"
      // log2 24 for U, H(0.51) + log2 24 for "?"; the literal 0 stays and adds nothing
      {{"-B", "-m", "U0?", "-c", "UL"}, "10.17"},
      // Every class once: all accepted passwords are equally likely, so log2 of their number.
      {{"-a", "-c", "UL", "-l", "2"}, "10.40"},       // log2(2 * 26 * 26)
      {{"-a", "-c", "ULN", "-l", "3"}, "15.31"},      // log2(3! * 26 * 26 * 10)
      {{"-a", "-B", "-c", "UN", "-l", "2"}, "8.58"},  // log2(2 * 24 * 8)
      // Minimum counts: three digits of three is 3 log2 10; a digit in two characters leaves
      // U N, N U (51 * 49 each) and N N (49 * 49) of 7399, so the classes carry
      // -sum p log2 p = 1.5848 bits and each upper-case letter log2 26, each digit log2 10 more.
      {{"-c", "UN", "-l", "3", "--min-count", "N=3"}, "9.97"},
      {{"-c", "UN", "-l", "2", "--min-count", "N=1"}, "9.16"},
      // Pronounceable, two letters: a single consonant and a vowel in either order,
      // 2 * 20 * 5 = 200 strings, each as likely: log2 200.
      {{"-c", "L", "-l", "2", "--pronounceable"}, "7.64"},
      {{"-c", "N", "-l", "6", "-x", "0123"}, "15.51"},  // 6 log2 6
      {{"-c", "N", "-l", "6", "-x", "23", "-B"}, "15.51"},
      // 4 log2 3: the euro sign leaves, the repeat of e-acute still counts twice
      {{"-c", "S", "-s", "\xC3\xA9\xE2\x82\xAC\xC3\xA9!", "-x", "\xE2\x82\xAC", "-l", "4"}, "3.67"},
      // Passphrases: the words times log2 of the distinct words in the case asked for.
      {{"-w", "6"}, "77.55"},  // 6 log2 7776
      {{"-w", "1"}, "12.92"},
      {{"-w", "3", "--word-list", WriteFile("words.txt", "1 Pear\npear\nfig\nfig\n")},
       "4.75"},  // 3 log2 3
      {{"-w", "3", "--word-list", PathOf("words.txt"), "--word-case", "lower"}, "3.00"},
      // A signed list is its signed body: 3 log2 4.
      {{"-w", "3", "--word-list", WriteFile("signed.asc", ClearSigned("\n"))}, "6.00"},
      // Passphrase styles: each part adds log2 of its distinct choices. The random case gives
      // pear, Pear, PEAR, fig, Fig and FIG (Pear's forms are pear's): 3 log2 6.
      {{"-w", "3", "--word-list", PathOf("words.txt"), "--word-case", "random"}, "7.75"},
      // 2 log2 7776 + 2 log2 3 (a separator between, one before the pad) + log2 10 + 2 log2 2.
      {{"-w", "2", "--separator-set", ".+_", "--pad-digits", "1", "--pad-symbols", "2", "-s",
        "!#!"},
       "34.34"},
      {{"-w", "4", "--min-word-length", "3", "--max-word-length", "4"}, "36.40"},  // 549 words
      {{"-w", "4", "--separator", "", "--word-case", "title"}, "51.70"},
  };
  for (const auto& c : kCases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"--entropy", "-n", "3"});
    SCOPED_TRACE(Shown(arguments));
    const Outcome outcome = RunCli(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "entropy: " + c.bits + " bits per password\n");
    EXPECT_EQ(Split(outcome.out, "\n").size(), 3u);
  }
}

// Many short passwords, each of which must hold every class.
TEST_F(CliTest, EachClassPutsEveryClassInEveryPassword) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> classes;  // the characters of each
  } kCases[] = {
      {{"-c", "ULNS", "-l", "4"}, {upper, lower, "0123456789", "#%"}},
      {{"-c", "UN", "-l", "2"}, {upper, "0123456789"}},
      {{"-c", "LNS", "-l", "3", "-B"}, {lower, "23456789", "#%"}},
  };
  for (const auto& c : kCases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"-a", "-s", "#%", "-n", "3000"});
    SCOPED_TRACE(Shown(arguments));
    const auto rows = ExpectRows(RunCli(arguments), 3000, ".*");
    for (const auto& row : rows) {
      for (const auto& characters : c.classes) {
        ASSERT_NE(row.find_first_of(characters), std::string::npos)
            << row << " holds none of " << characters;
      }
    }
  }
}

TEST_F(CliTest, ExcludeSimilarLeavesOutLookAlikesButNotMaskLiterals) {
  for (const auto& row : ExpectRows(
           RunCli({"-B", "-c", "ULNS", "-s", "|!`'#", "-l", "200", "-n", "50"}), 50, ".{200}")) {
    EXPECT_EQ(row.find_first_of("0Oo1lI|`'"), std::string::npos) << row;
  }
  ExpectRows(RunCli({"-B", "-m", "O0l-NN", "-n", "20"}), 20, "O0l-[2-9]{2}");
}

TEST_F(CliTest, ExcludeLeavesOutTheCharactersNamedButNotMaskLiterals) {
  const std::string named =
      "$\"`\\:'=#\xC3\xA9"
      "AaZz09";
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"-B"}, {"-a", "-l", "4"}}) {
    std::vector<std::string> arguments = {"-x", named, "-c", "ULNS", "-s", "$\"`\\:'=#\xC3\xA9!%",
                                          "-l", "200", "-n", "50"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    SCOPED_TRACE(Shown(arguments));
    const auto rows = ExpectRows(RunCli(arguments), 50, "[!%B-Yb-y1-8]+");
    if (extra.size() == 3) {  // every class once: each still holds characters
      for (const auto& row : rows) {
        for (const std::string_view characters :
             {"BCDEFGHIJKLMNOPQRSTUVWXY", "bcdefghijklmnopqrstuvwxy", "12345678", "!%"})
          EXPECT_NE(row.find_first_of(characters), std::string::npos) << row;
      }
    }
  }
  ExpectRows(RunCli({"-x", "x0-", "-m", "x0-NN", "-n", "20"}), 20, "x0-[1-9]{2}");
  // Given again, -x leaves out the characters of each.
  ExpectRows(RunCli({"-x", ":", "-c", "S", "-s", ":$%&", "-x", "$", "-n", "5"}), 5, "[%&]{9}");
  // A run refused leaves a file it was to write alone.
  const auto list = WriteFile("list.txt", "old\r\n");
  const Outcome refused = RunCli({"-c", "N", "-x", "0123456789", "-o", list});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(ReadBytes(list), "old\r\n");
}

// The share a two-digit password has with -c NS -l 3 -a: of the passwords that hold both
// classes, p(2 digits) = 3 p^2 q and p(1 digit) = 3 p q^2 with p = 0.51, q = 0.49, so redrawing
// whole passwords keeps the share at p = 0.51 (without -a it is 3 p^2 q = 0.38). Over n = 20000
// passwords the count must lie within z = 6.1094 standard deviations (a false alarm about once
// in a billion runs): a share of 0.51 +- 0.0216.
TEST_F(CliTest, StatisticsEachClassKeepsTheRelativeChanceOfEveryPassword) {
  const auto rows = ExpectRows(RunCli({"-a", "-c", "NS", "-s", "ab", "-l", "3", "-n", "20000"}),
                               20000, "[0-9ab]{3}");
  double twoDigits = 0;
  for (const auto& row : rows) {
    const auto digits = std::count_if(row.begin(), row.end(), [](char c) { return c <= '9'; });
    ASSERT_TRUE(digits == 1 || digits == 2) << row;
    twoDigits += digits == 2 ? 1 : 0;
  }
  const double n = 20000;
  const double p = 0.51;
  EXPECT_LE(std::abs(twoDigits - n * p), 6.1094 * std::sqrt(n * p * (1 - p)))
      << "share of two digits " << twoDigits / n;
}

// Many short passwords with minimum counts, alone and with every class once and characters
// left out: each holds at least its counts, and only characters of the classes drawn.
TEST_F(CliTest, MinCountPutsTheCountsInEveryPassword) {
  const struct {
    std::vector<std::string> arguments;
    std::string pattern;
    std::map<std::string, int> least;  // characters of a class, and how many at least
  } kCases[] = {
      {{"-c", "ULNS", "-l", "6", "--min-count", "N=2,S=3"},
       "[A-Za-z0-9#%]{6}",
       {{"0123456789", 2}, {"#%", 3}}},
      {{"-c", "LN", "-l", "5", "--min-count", "N=4", "-a"}, "[a-z0-9]{5}", {{"0123456789", 4}}},
      {{"-c", "UN", "-l", "4", "--min-count", "U=1,U=3,N=1", "-B"},
       "[A-Z2-9]{4}",
       {{"ABCDEFGHJKLMNPQRSTUVWXYZ", 3}, {"23456789", 1}}},
      {{"-c", "ULNS", "-l", "64", "--min-count", "S=60"}, "[A-Za-z0-9#%]{64}", {{"#%", 60}}},
  };
  for (const auto& c : kCases) {
    auto arguments = c.arguments;
    arguments.insert(arguments.end(), {"-s", "#%", "-n", "2000"});
    SCOPED_TRACE(Shown(arguments));
    for (const auto& row : ExpectRows(RunCli(arguments), 2000, c.pattern)) {
      for (const auto& count : c.least) {
        const std::string& characters = count.first;
        ASSERT_GE(std::count_if(row.begin(), row.end(),
                                [&](char x) { return characters.find(x) != std::string::npos; }),
                  count.second)
            << row << " holds too few of " << characters;
      }
    }
  }
}

// Minimum counts with names and hashes in every format: Python's csv and json read the records
// back, each hash is crypt(3)'s of its password, and chpasswd lines and the text rows carry them.
TEST_F(CliTest, MinCountWorksInEveryFormatWithNamesAndHashes) {
  const std::string users = WriteFile("users.txt", "ann\nbo,b\n\"cy\"\n");
  const std::vector<std::string> counted = {"-c", "LNS", "-s",          "\",%",
                                            "-l", "10",  "--min-count", "N=3,S=4",
                                            "-u", users, "--hash",      "sha256crypt"};
  const auto meets = [](const std::string& password) {
    EXPECT_GE(std::count_if(password.begin(), password.end(),
                            [](char c) { return c >= '0' && c <= '9'; }),
              3)
        << password;
    EXPECT_GE(std::count_if(password.begin(), password.end(),
                            [](char c) { return c == '"' || c == ',' || c == '%'; }),
              4)
        << password;
  };
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const auto records = SavedRecords(counted, format);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], "name\x1fpassword\x1fhash");
    const std::vector<std::string> names = {"ann", "bo,b", "\"cy\""};
    for (std::size_t k = 1; k < records.size(); ++k) {
      const auto fields = WordsOf(records[k], "\x1f");
      ASSERT_EQ(fields.size(), 3u) << records[k];
      EXPECT_EQ(fields[0], names[k - 1]);
      EXPECT_EQ(fields[1].size(), 10u);
      meets(fields[1]);
      EXPECT_TRUE(HashMatches(fields[1], fields[2])) << records[k];
    }
  }
  // Text rows: the name and seven blanks, the password, a blank and the hash.
  for (const auto& row :
       ExpectRows(RunCli(counted), 3, "(ann|bo,b|\"cy\")       [a-z0-9\",%]{10} \\$5\\$[^ ]+")) {
    const std::string password = row.substr(row.find("       ") + 7, 10);
    meets(password);
    EXPECT_TRUE(HashMatches(password, row.substr(row.rfind(' ') + 1))) << row;
  }
  std::vector<std::string> chpasswd = counted;
  chpasswd.insert(chpasswd.end(), {"-f", "chpasswd", "--hand-out", PathOf("handout.json")});
  chpasswd[9] = WriteFile("plain.txt", "ann\nbo\n");  // names as account names are
  ExpectRows(RunCli(chpasswd), 2, "(ann|bo):\\$5\\$[^ :]+");
}

// Pronounceable passwords with names and hashes in every format, every class at least once: the
// records read back by Python's csv and json, each hash crypt(3)'s of its password.
TEST_F(CliTest, PronounceableWorksInEveryFormatWithNamesAndHashes) {
  const std::string users = WriteFile("users.txt", "ann\nbo,b\n\"cy\"\n");
  const std::vector<std::string> spoken = {"-c", "ULNS", "-s",     ",%",
                                           "-l", "14",   "-a",     "--pronounceable",
                                           "-u", users,  "--hash", "sha256crypt"};
  const std::regex shape("[A-Za-z0-9,%]{14}");
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const auto records = SavedRecords(spoken, format);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], "name\x1fpassword\x1fhash");
    for (std::size_t k = 1; k < records.size(); ++k) {
      const auto fields = WordsOf(records[k], "\x1f");
      ASSERT_EQ(fields.size(), 3u) << records[k];
      EXPECT_TRUE(std::regex_match(fields[1], shape)) << fields[1];
      EXPECT_TRUE(HashMatches(fields[1], fields[2])) << records[k];
    }
  }
  for (const auto& row :
       ExpectRows(RunCli(spoken), 3, "(ann|bo,b|\"cy\")       [A-Za-z0-9,%]{14} \\$5\\$[^ ]+")) {
    const std::string password = row.substr(row.find("       ") + 7, 14);
    EXPECT_TRUE(HashMatches(password, row.substr(row.rfind(' ') + 1))) << row;
  }
  std::vector<std::string> chpasswd = spoken;
  chpasswd[9] = WriteFile("plain.txt", "ann\nbo\n");
  chpasswd.insert(chpasswd.end(), {"-f", "chpasswd", "--hand-out", PathOf("handout.csv")});
  ExpectRows(RunCli(chpasswd), 2, "(ann|bo):\\$5\\$[^ :]+");
}

// Upper case and digits with look-alikes left out: each class keeps its share, 0.51 for upper
// case, although it loses 2 of 26 letters and the digits 2 of 10 (redrawing whole characters
// would give 0.546). The same 1e-9 bound as below: +-0.0097 on the share.
TEST_F(CliTest, StatisticsExcludeSimilarKeepsTheClassShares) {
  const auto rows =
      ExpectRows(RunCli({"-B", "-c", "UN", "-l", "1000", "-n", "100"}), 100, "[A-Z2-9]{1000}");
  double upper = 0;
  for (const auto& row : rows)
    upper +=
        static_cast<double>(std::count_if(row.begin(), row.end(), [](char c) { return c >= 'A'; }));
  const double n = 100000;
  const double p = 0.51;
  EXPECT_LE(std::abs(upper - n * p), 6.1094 * std::sqrt(n * p * (1 - p)))
      << "upper-case share " << upper / n;
}

// With all but one upper-case letter left out, upper case keeps its share of 0.51, and every
// character of it is that letter; the same bound as above.
TEST_F(CliTest, StatisticsExcludeKeepsTheClassShares) {
  const auto rows =
      ExpectRows(RunCli({"-x", "ABCDEFGHIJKLMNOPQRSTUVWXY", "-c", "UN", "-l", "1000", "-n", "100"}),
                 100, "[Z0-9]{1000}");
  double upper = 0;
  for (const auto& row : rows)
    upper += static_cast<double>(std::count(row.begin(), row.end(), 'Z'));
  const double n = 100000;
  const double p = 0.51;
  EXPECT_LE(std::abs(upper - n * p), 6.1094 * std::sqrt(n * p * (1 - p)))
      << "upper-case share " << upper / n;
}

// The long options --help lists, one per line, sorted.
std::string LongOptionsOfHelp(const std::string& help) {
  std::set<std::string> names;
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  std::string lines;
  for (const auto& name : names)
    lines += name + "\n";
  return lines;
}

// The bash completion, loaded into bash and asked as bash asks it: COMP_WORDS and COMP_CWORD
// set, the function that "complete" registered called, COMPREPLY printed.
TEST_F(CliTest, BashCompletesOptionsAndTheirValues) {
  WriteFile("users.txt", "alice\n");
  const std::string load = "source '" MORVANE_COMPLETION_DIR "/morvane-cli.bash' && ";
  const std::string ask =
      "words=(\"$@\"); COMP_WORDS=(\"${words[@]}\"); COMP_CWORD=$((${#words[@]} - 1)); "
      "function=$(complete -p morvane-cli | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p'); "
      "$function; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  const struct {
    std::vector<std::string> words;
    std::string replies;
  } kCases[] = {
      {{"morvane-cli", "--f"}, "--format\n"},
      {{"morvane-cli", "--en"}, "--entropy\n--enumerate\n"},
      {{"morvane-cli", "-f", ""}, "chpasswd\ncsv\njson\nods\ntext\ntsv\n"},
      {{"morvane-cli", "--format", "=", "t"}, "text\ntsv\n"},
      {{"morvane-cli", "--format", "="}, "chpasswd\ncsv\njson\nods\ntext\ntsv\n"},
      {{"morvane-cli", "--hash", ""}, "bcrypt\nsha256crypt\nsha512crypt\nyescrypt\n"},
      {{"morvane-cli", "--hash", "=", "sha5"}, "sha512crypt\n"},
      {{"morvane-cli", "--has"}, "--hash\n"},
      {{"morvane-cli", "--word-case", "r"}, "random\n"},
      {{"morvane-cli", "--pad"}, "--pad-digits\n--pad-symbols\n"},
      {{"morvane-cli", "--hand-out-format", ""}, "chpasswd\ncsv\njson\nods\ntext\ntsv\n"},
      {{"morvane-cli", "-c", "UL"}, "ULN\nULS\n"},
      {{"morvane-cli", "-c", ""}, "L\nN\nS\nU\n"},
      {{"morvane-cli", "-u", "us"}, "users.txt\n"},
      {{"morvane-cli", "-o", "-"}, "-\n"},
      {{"morvane-cli", "-l", ""}, "\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {"/bin/bash", "-c", load + ask, "bash"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(Shown(c.words));
    const Outcome outcome = Run(argv);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.replies);
  }
  // Every long option of --help, and no other.
  const Outcome all =
      Run({"/bin/bash", "-c", load + ask + " | grep -- '^--'", "bash", "morvane-cli", "--"});
  EXPECT_EQ(all.out, LongOptionsOfHelp(RunCli({"--help"}).out));
}

// zsh loads the completion through compinit for morvane-cli, and its _arguments spec names
// every long option of --help, each with the value it takes.
TEST_F(CliTest, ZshCompletionLoadsAndKnowsEveryOption) {
  const Outcome outcome =
      Run({"/usr/bin/zsh", "-f", "-c",
           "fpath=('" MORVANE_COMPLETION_DIR "' $fpath); autoload -Uz compinit; "
           "compinit -u -d \"$PWD/zcompdump\"; print -r -- \"registered $_comps[morvane-cli]\"; "
           "_arguments() { print -rl -- \"$@\"; }; _morvane-cli"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out.rfind("registered _morvane-cli\n", 0), 0u) << outcome.out;
  std::set<std::string> specified;
  // A spec reads "(EXCLUDED)--name[description]" or "(EXCLUDED)--name=[description]:value...".
  for (const auto& line : Split(outcome.out, "\n")) {
    std::string spec = line;
    if (spec.starts_with("("))
      spec.erase(0, spec.find(')') + 1);
    const auto bracket = spec.find('[');
    if (!spec.starts_with("--") || bracket == std::string::npos)
      continue;
    const bool takesValue = spec[bracket - 1] == '=';
    specified.insert(spec.substr(0, takesValue ? bracket - 1 : bracket));
    EXPECT_EQ(takesValue, spec.find("]:", bracket) != std::string::npos)
        << "a value only where one is asked: " << line;
  }
  std::string names;
  for (const auto& name : specified)
    names += name + "\n";
  EXPECT_EQ(names, LongOptionsOfHelp(RunCli({"--help"}).out));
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
