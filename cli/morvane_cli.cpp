// morvane-cli: the generation engine from the command line, for scripts and batch jobs.
// It makes the same rows as the window's Start and writes them as they are made, to standard
// output (one per line) or, with -o, to a password-list file exactly as the window saves it.
#include <getopt.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "rtl/rtl.h"

namespace {

using namespace morvane;

constexpr int kRuntimeFailure = 1;
constexpr int kUsageFailure = 2;

constexpr std::string_view kUsage =
    "Usage: morvane-cli [-c SET] [-l N] [-n N] [-m MASK] [-s SET] [-e] [-u FILE] [-o FILE]\n"
    "Generates passwords.\n"
    "\n"
    "  -c, --classes SET      any of U (upper-case), L (lower-case), N (numbers), S (special),\n"
    "                         in any order; an empty SET ticks none. Default: L\n"
    "  -l, --length N         password length, default 9\n"
    "  -n, --count N          number of passwords, default 10\n"
    "  -m, --mask MASK        build each password from MASK (mask mode); the length plays no part\n"
    "                         U, L, N, S: a character of that class; ?: one of the classes of -c;\n"
    "                         any other character stands for itself\n"
    "  -s, --special-set SET  the special characters, default the window's default set;\n"
    "                         an empty SET becomes \"?\"\n"
    "  -e, --enumerate        put the row number and \" - \" in front of each row\n"
    "  -u, --users FILE       pair each password with a name from FILE (one name per line);\n"
    "                         the count becomes the number of names (giving -n as well is an "
    "error)\n"
    "  -o, --output FILE      save the rows to FILE (each row ended by CR LF) instead of "
    "printing\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Numbers may be decimal or hexadecimal with a prefix of $, x or 0x.\n";

class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

struct Options {
  engine::GenerationSettings settings;
  std::optional<std::string> usersFile;
  std::optional<std::string> outputFile;
  bool countGiven = false;
};

engine::ClassSet ParseClasses(std::string_view text) {
  engine::ClassSet classes = 0;
  for (const char c : text) {
    switch (c) {
      case 'U':
        classes |= engine::kUpper;
        break;
      case 'L':
        classes |= engine::kLower;
        break;
      case 'N':
        classes |= engine::kDigit;
        break;
      case 'S':
        classes |= engine::kSpecial;
        break;
      default:
        throw UsageError(std::string("unknown class '") + c + "' in --classes (use U, L, N, S)");
    }
  }
  return classes;
}

// The option getopt_long stopped at. A short option is named by its letter (optopt), since
// inside a cluster such as "-ze" optind has not yet moved past the argument that holds it; a long
// option is named as typed, without any "=value".
std::string OptionName(char** argv, bool missingValue) {
  const std::string_view last = argv[optind - 1];
  if (optopt == 0 || (missingValue && last.starts_with("--"))) {
    return std::string(last.substr(0, last.find('=')));
  }
  return std::string("-") + static_cast<char>(optopt);
}

// Returns nullopt when the program should stop at once with success (help, version).
std::optional<Options> ParseOptions(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"classes", required_argument, nullptr, 'c'},
      {"length", required_argument, nullptr, 'l'},
      {"count", required_argument, nullptr, 'n'},
      {"mask", required_argument, nullptr, 'm'},
      {"special-set", required_argument, nullptr, 's'},
      {"enumerate", no_argument, nullptr, 'e'},
      {"users", required_argument, nullptr, 'u'},
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  auto& settings = options.settings;
  settings.classSet = engine::kLower;
  settings.specialSet = std::string(engine::kDefaultSpecialSet);
  opterr = 0;
  optind = 1;
  for (;;) {
    const int option = getopt_long(argc, argv, ":c:l:n:m:s:eu:o:hV", kLongOptions, nullptr);
    if (option == -1)
      break;
    switch (option) {
      case 'c':
        settings.classSet = ParseClasses(optarg);
        break;
      case 'l':
        settings.length = rtl::StrToInt(optarg);
        break;
      case 'n':
        settings.count = rtl::StrToInt(optarg);
        options.countGiven = true;
        break;
      case 'm':
        settings.maskMode = true;
        settings.mask = optarg;
        break;
      case 's':
        settings.specialSet = optarg;
        break;
      case 'e':
        settings.enumerate = true;
        break;
      case 'u':
        options.usersFile = optarg;
        break;
      case 'o':
        options.outputFile = optarg;
        break;
      case 'h':
        std::fputs(kUsage.data(), stdout);
        return std::nullopt;
      case 'V':
        std::printf("morvane-cli %s\n", MORVANE_VERSION);
        return std::nullopt;
      case ':':
        throw UsageError("option " + OptionName(argv, true) + " needs a value");
      default:
        throw UsageError("unknown option " + OptionName(argv, false));
    }
  }
  if (optind < argc)
    throw UsageError(std::string("unexpected argument ") + argv[optind]);
  if (options.usersFile && options.countGiven) {
    throw UsageError("give either --users or --count: the names set the count");
  }
  if (settings.count < 0)
    throw UsageError("the count must not be below 0");
  if (engine::UpToNul(settings.specialSet).empty())
    settings.specialSet = "?";
  return options;
}

// Writes each row as it comes, so memory stays flat however many rows there are.
class StreamView : public engine::GenerationView {
 public:
  void RowReady(const std::string& row) override {
    if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size() ||
        std::fputc('\n', stdout) == EOF) {
      throw rtl::Error("Cannot write to standard output");
    }
  }
};

class FileView : public engine::GenerationView {
 public:
  explicit FileView(const std::string& path) : writer_(path) {}
  void RowReady(const std::string& row) override { writer_.Add(row); }
  void Commit() { writer_.Commit(); }

 private:
  rtl::PasswordListWriter writer_;
};

int Generate(Options& options) {
  auto& settings = options.settings;
  if (options.usersFile) {
    settings.userNames = rtl::ReadUserListFile(*options.usersFile);
    settings.userListActive = true;
    settings.count = static_cast<std::int32_t>(settings.userNames.size());
  }
  engine::RandomSource source;
  if (options.outputFile) {
    FileView view(*options.outputFile);
    engine::Run(settings, view, source);
    view.Commit();
  } else {
    StreamView view;
    engine::Run(settings, view, source);
    if (std::fflush(stdout) != 0)
      throw rtl::Error("Cannot write to standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "morvane-cli: %s\nTry 'morvane-cli --help' for more information.\n",
                 error.what());
    return kUsageFailure;
  } catch (const rtl::Error& error) {
    std::fprintf(stderr, "%s\n", rtl::WithFullStop(error.what()).c_str());
    return kRuntimeFailure;
  }
  if (!options)
    return 0;
  try {
    return Generate(*options);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", rtl::WithFullStop(error.what()).c_str());
    return kRuntimeFailure;
  }
}
