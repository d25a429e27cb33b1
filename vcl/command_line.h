#pragma once

#include <optional>
#include <string>

namespace morvane::vcl {

// What the window program says of itself on its command line.
struct ProgramInfo {
  std::string name;         // as typed: "morvane"
  std::string version;      // "2.2.0"
  std::string description;  // a line or two under the usage line
};

// The command line, read as Qt programs read it (QCommandLineParser). -h/--help (or --help-all)
// and -v/-V/--version print and give the status to end with (0), before any display is opened: they
// work over ssh, in a script, with no display at all. Otherwise nullopt: the window opens.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const ProgramInfo& info);

// Once TApplication has taken Qt's own options (-platform, -display, ...): an option or argument
// left over is an error, said on standard error with a pointer to --help; the status to end with
// (2), or nullopt when there is none.
std::optional<int> RefuseLeftoverArguments(const ProgramInfo& info);

}  // namespace morvane::vcl
