// The command line of morvane-cli, turned into the settings of one run. Kept apart from the
// program so that tests and a fuzz target can call the parser without running anything.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/generation_run.h"
#include "rtl/names.h"

namespace morvane::cli {

// How rows are written: as the window shows them, as records with a column each for the number,
// the name, the password and its hash (only those the run has), as the name:password (or
// name:hash) lines chpasswd reads, or as an OpenDocument spreadsheet whose cells are text.
enum class Format { Text, Csv, Tsv, Json, Chpasswd, Ods };

inline constexpr rtl::Named<Format> kFormats[] = {
    {Format::Text, "text"}, {Format::Csv, "csv"},           {Format::Tsv, "tsv"},
    {Format::Json, "json"}, {Format::Chpasswd, "chpasswd"}, {Format::Ods, "ods"},
};

enum class Action { Generate, ShowHelp, ShowVersion };

struct Options {
  Action action = Action::Generate;
  engine::GenerationSettings settings;
  std::optional<std::string> usersFile;     // "-" reads standard input
  std::optional<std::string> wordListFile;  // "-" reads standard input
  std::optional<std::string> outputFile;    // "-" writes standard output, rows ended by CR LF
  Format format = Format::Text;
  // The clear hand-out list of an import: each name and its password, in a file of its own
  // beside the rows (which then carry the hashes or the chpasswd lines).
  std::optional<std::string> handOutFile;
  Format handOutFormat = Format::Text;
  bool entropy = false;  // report the entropy of one password on standard error
  bool quiet = false;    // no progress line on standard error (progress.h)
};

// A mistake in the command line itself (exit status 2). what() is the message without the
// program's name, starting with the option it concerns where there is one.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The text of --help, made from the table of options.
std::string Usage();

// Parses the arguments (argv[0] is the program) into the run they ask for; fails with UsageError.
// Uses getopt_long, so it is not reentrant.
Options ParseOptions(int argc, char** argv);

// Refuses a run whose passwords would all be the same (0 bits): a mask of literals alone, or
// classes left with one character to draw, which a script would hand out as if they were secret.
void CheckDrawsSomething(const engine::RunPlan& plan);

// The usage error for a setting the run's plan refuses, naming its option; nothing for a refusal
// that is no mistake in the command line itself but of a file (a word list too small, a user
// list too long: countFromNames says the count is the user list's), which is reported as a
// failure of the run.
std::optional<UsageError> UsageErrorOf(const engine::PlanError& error, bool countFromNames);

}  // namespace morvane::cli
