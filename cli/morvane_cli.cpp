// morvane-cli: the generation engine from the command line, for scripts and batch jobs.
// ParseOptions (options.h) turns the arguments into the settings of one run; the user list is
// read a piece at a time with a bound; the engine makes the same rows as the window's Start, and
// a RowWriter (output.h) writes each as it is made: as text, as CSV, TSV or JSON records, or as
// chpasswd lines (with a crypt(3) hash of each password where asked), to standard output or to a
// password-list file exactly as the window saves it. A long run shows its progress on standard
// error when that is a terminal (progress.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "engine/engine.h"
#include "engine/entropy.h"
#include "rtl/rtl.h"

namespace {

using namespace morvane;

constexpr int kRuntimeFailure = 1;
constexpr int kUsageFailure = 2;

// The run's plan; a setting it refuses is a mistake in the command line, named by its option.
engine::RunPlan PlanOf(engine::GenerationSettings settings) {
  const bool countFromNames = settings.userListActive;
  try {
    return engine::PlanRun(std::move(settings));
  } catch (const engine::PlanError& error) {
    if (auto usage = cli::UsageErrorOf(error, countFromNames))
      throw *usage;
    throw;
  }
}

// Why path cannot be read, as the system says it; empty when it cannot be told.
std::string WhyCannotRead(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::strerror(errno);
  if (S_ISDIR(info.st_mode))
    return std::strerror(EISDIR);
  if (::access(path.c_str(), R_OK) != 0)
    return std::strerror(errno);
  return {};
}

// Why path cannot be created or replaced, as the system says it; empty when it cannot be told
// (a refusal of the list writer's own, in a shared folder, says why itself).
std::string WhyCannotCreate(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return std::strerror(EISDIR);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  if (::stat(folder.c_str(), &info) != 0)
    return std::strerror(errno);
  if (!S_ISDIR(info.st_mode))
    return std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return std::strerror(errno);
  return {};
}

// The failure's message, with the system's reason where a file to write could not be created.
std::string FailureMessage(const std::exception& error, const cli::Options& options) {
  std::string message = error.what();
  for (const auto& file : {options.outputFile, options.handOutFile}) {
    if (file && message == "Cannot create file " + *file) {
      if (const std::string why = WhyCannotCreate(*file); !why.empty())
        message += ": " + why;
    }
  }
  return message;
}

// Reads a list with read; where the file cannot be opened, the message says why, as a terminal
// has room to (the window keeps its one line).
template <class Read>
auto ReadNaming(const std::string& path, Read read) {
  try {
    return read();
  } catch (const rtl::Error& error) {
    const std::string cannotOpen = "Cannot open file " + path;
    if (path == "-" || error.what() != cannotOpen)
      throw;
    const std::string why = WhyCannotRead(path);
    if (why.empty())
      throw;
    throw rtl::Error(cannotOpen + ": " + why);
  }
}

void Generate(cli::Options& options) {
  auto& settings = options.settings;
  if (options.usersFile) {
    // One name more than a run may have rows is enough for the size check to refuse the list.
    settings.userNames = ReadNaming(*options.usersFile, [&] {
      return rtl::ReadUserList(*options.usersFile, engine::kMaxRowCount, engine::kMaxRunCharacters);
    });
    // A list with no name makes nothing: most likely the wrong file or an empty pipe.
    if (settings.userNames.empty()) {
      throw rtl::Error(
          "The user list " +
          (*options.usersFile == "-" ? std::string("on standard input") : *options.usersFile) +
          " is empty");
    }
    settings.userListActive = true;
    settings.count = static_cast<std::int32_t>(settings.userNames.size());
  }
  if (options.wordListFile) {
    settings.wordList = ReadNaming(*options.wordListFile,
                                   [&] { return engine::ReadWordList(*options.wordListFile); });
  }
  const engine::RunPlan plan = PlanOf(std::move(settings));
  cli::CheckDrawsSomething(plan);
  if (options.format == cli::Format::Tsv)
    cli::CheckFitsTsv(plan);
  if (options.handOutFile && options.handOutFormat == cli::Format::Tsv)
    cli::CheckFitsTsv(plan);
  if (options.format == cli::Format::Ods ||
      (options.handOutFile && options.handOutFormat == cli::Format::Ods)) {
    cli::CheckFitsSpreadsheet(plan);
  }
  // Accounts: the hashes (or chpasswd lines) and the hand-out list must hold the same names.
  if (options.format == cli::Format::Chpasswd || plan.hash || options.handOutFile)
    cli::CheckAccountNames(plan);
  if (options.format == cli::Format::Chpasswd && plan.hash && !options.handOutFile) {
    std::fputs(
        "morvane-cli: the clear passwords are written nowhere, only their hashes (give "
        "--hand-out FILE to keep them)\n",
        stderr);
  }
  if (options.entropy)
    std::fprintf(stderr, "entropy: %.2f bits per password\n", engine::PasswordEntropyBits(plan));
  engine::RandomSource source;
  // With a hand-out list, nothing reaches standard output before that list is saved.
  const bool showWaiting = cli::ShowsProgress(options);
  cli::LineOutput out(options.outputFile, options.format, showWaiting,
                      options.handOutFile.has_value());
  std::optional<cli::LineOutput> handOut;
  if (options.handOutFile)
    handOut.emplace(options.handOutFile, options.handOutFormat, showWaiting);
  {
    cli::RowWriter writer(out, options.format, cli::ColumnsOf(plan));
    // The hand-out list: each name and its clear password, without the hash.
    std::optional<cli::RowWriter> handOutWriter;
    std::optional<cli::BothViews> both;
    if (handOut) {
      cli::Columns columns = cli::ColumnsOf(plan);
      columns.hash = false;
      handOutWriter.emplace(*handOut, options.handOutFormat, columns);
      both.emplace(writer, *handOutWriter);
    }
    engine::GenerationView& view = both ? static_cast<engine::GenerationView&>(*both) : writer;
    if (cli::ShowsProgress(options)) {
      // Blanked out as the run ends, fails or is ended by a signal.
      rtl::StatusLine line(STDERR_FILENO);
      cli::ProgressView progress(view, plan.rows, line);
      engine::Run(plan, progress, source);
    } else {
      engine::Run(plan, view, source);
    }
  }
  // The hand-out list first: no account gets a password that is not in it.
  if (handOut)
    handOut->Commit();
  out.Commit();
}

int RunCommand(int argc, char** argv) {
  cli::Options options;
  try {
    options = cli::ParseOptions(argc, argv);
  } catch (const cli::UsageError& error) {
    std::fprintf(stderr, "morvane-cli: %s\nTry 'morvane-cli --help' for more information.\n",
                 error.what());
    return kUsageFailure;
  }
  switch (options.action) {
    case cli::Action::ShowHelp:
      std::fputs(cli::Usage().c_str(), stdout);
      return 0;
    case cli::Action::ShowVersion:
      std::printf("morvane-cli %s\n", MORVANE_VERSION);
      return 0;
    case cli::Action::Generate:
      break;
  }
  try {
    Generate(options);
    return 0;
  } catch (const cli::UsageError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "morvane-cli: %s\nTry 'morvane-cli --help' for more information.\n",
                 error.what());
    return kUsageFailure;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "morvane-cli: %s\n",
                 rtl::WithFullStop(FailureMessage(error, options)).c_str());
    return kRuntimeFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  rtl::HardenProcess();
  rtl::RemoveTemporaryFileOnSignals();
  return RunCommand(argc, argv);
}
