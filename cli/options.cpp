#include "cli/options.h"

#include <getopt.h>

#include <cstdint>

#include "engine/draw_options.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"

namespace morvane::cli {

const std::string_view kUsage =
    "Usage: morvane-cli [OPTIONS] [LENGTH [COUNT]]\n"
    "Generates passwords. LENGTH and COUNT, when given, stand for --length and --count.\n"
    "\n"
    "  -c, --classes SET      any of U (upper-case), L (lower-case), N (numbers), S (special),\n"
    "                         in any order; an empty SET ticks none (for a mask). Default: L\n"
    "  -l, --length N         password length, at least 1; default 9\n"
    "  -n, --count N          number of passwords, default 10\n"
    "  -m, --mask MASK        build each password from MASK (mask mode); the length plays no part\n"
    "                         U, L, N, S: a character of that class; ?: one of the classes of -c\n"
    "                         (* when there is none); any other character stands for itself\n"
    "  -s, --special-set SET  the special characters, default the window's default set;\n"
    "                         an empty SET becomes \"?\"\n"
    "  -e, --enumerate        put the row number and \" - \" in front of each row\n"
    "  -u, --users FILE       pair each password with a name from FILE (one name per line;\n"
    "                         - reads standard input); the count becomes the number of names\n"
    "                         (giving -n or COUNT as well is an error)\n"
    "  -o, --output FILE      save the rows to FILE (each row ended by CR LF) instead of\n"
    "                         printing; - writes them so to standard output\n"
    "  -f, --format FORMAT    text (the rows as the window shows them), csv (RFC 4180 with a\n"
    "                         header row), tsv (with a header row) or json (JSON Lines);\n"
    "                         default text\n"
    "  -a, --each-class       every password holds at least one character of each class of -c\n"
    "                         (not with a mask; the length must be at least the number of\n"
    "                         classes)\n"
    "  -B, --exclude-similar  leave out characters that look alike (0 O o 1 l I | ` ') of every\n"
    "                         class and of the special set\n"
    "  -E, --entropy          write the entropy of one password in bits to standard error\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Numbers may be decimal or hexadecimal with a prefix of $, x or 0x.\n";

namespace {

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
        throw UsageError(std::string("--classes: unknown class '") + c + "' (use U, L, N, S)");
    }
  }
  return classes;
}

// The number the user typed; a mistake names the option and keeps the program's own message.
std::int32_t ParseNumber(std::string_view option, std::string_view text) {
  try {
    return rtl::StrToInt(text);
  } catch (const rtl::Error& error) {
    throw UsageError(std::string(option) + ": " + rtl::WithFullStop(error.what()));
  }
}

// A special set or a mask: UTF-8 without control characters, which would break rows and files.
std::string ParseText(std::string_view option, std::string_view what, std::string_view text) {
  try {
    rtl::CheckNoControlCharacters(*rtl::DecodeUtf8(engine::UpToNul(text)), what);
  } catch (const rtl::Error& error) {
    throw UsageError(std::string(option) + ": " + rtl::WithFullStop(error.what()));
  }
  return std::string(text);
}

Format ParseFormat(std::string_view text) {
  if (text == "text")
    return Format::Text;
  if (text == "csv")
    return Format::Csv;
  if (text == "tsv")
    return Format::Tsv;
  if (text == "json")
    return Format::Json;
  throw UsageError("--format: unknown format '" + std::string(text) +
                   "' (use text, csv, tsv or json)");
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

// What can only make empty output is refused, so that a script that computed a wrong number
// hears of it instead of handing out empty passwords.
void CheckMakesPasswords(const engine::GenerationSettings& settings) {
  if (settings.maskMode) {
    if (engine::UpToNul(settings.mask).empty())
      throw UsageError("--mask: the mask is empty");
    return;
  }
  if (settings.classSet == 0)
    throw UsageError("--classes: no class chosen (use U, L, N, S, or give a mask)");
  if (settings.length < 1) {
    throw UsageError("--length: the length must be at least 1, not " +
                     rtl::IntToStr(settings.length));
  }
}

void CheckDrawOptions(const engine::GenerationSettings& settings) {
  if (settings.eachClass) {
    if (settings.maskMode)
      throw UsageError("--each-class: a mask already says the class of every character");
    const int classes = engine::ClassCount(settings.classSet);
    if (settings.length < classes) {
      throw UsageError("--each-class: a length of " + rtl::IntToStr(settings.length) +
                       " cannot hold " + rtl::IntToStr(classes) + " classes");
    }
  }
  // The special set without its look-alikes must still hold a character wherever one is drawn.
  const bool drawsSpecial =
      settings.maskMode ? engine::UpToNul(settings.mask).find('S') != std::string_view::npos ||
                              ((settings.classSet & engine::kSpecial) &&
                               engine::UpToNul(settings.mask).find('?') != std::string_view::npos)
                        : (settings.classSet & engine::kSpecial) != 0;
  if (settings.excludeSimilar && drawsSpecial &&
      engine::SpecialSetToDraw(settings.specialSet, true).empty()) {
    throw UsageError("--exclude-similar: the special set holds only look-alike characters");
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"classes", required_argument, nullptr, 'c'},
      {"length", required_argument, nullptr, 'l'},
      {"count", required_argument, nullptr, 'n'},
      {"mask", required_argument, nullptr, 'm'},
      {"special-set", required_argument, nullptr, 's'},
      {"enumerate", no_argument, nullptr, 'e'},
      {"users", required_argument, nullptr, 'u'},
      {"output", required_argument, nullptr, 'o'},
      {"format", required_argument, nullptr, 'f'},
      {"each-class", no_argument, nullptr, 'a'},
      {"exclude-similar", no_argument, nullptr, 'B'},
      {"entropy", no_argument, nullptr, 'E'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  auto& settings = options.settings;
  settings.classSet = engine::kLower;
  settings.specialSet = std::string(engine::kDefaultSpecialSet);
  bool lengthGiven = false;
  bool countGiven = false;
  opterr = 0;
  optind = 0;  // 0, not 1: glibc then forgets any state of an earlier parse
  for (;;) {
    const int option = getopt_long(argc, argv, ":c:l:n:m:s:eu:o:f:aBEhV", kLongOptions, nullptr);
    if (option == -1)
      break;
    // Text is UTF-8; file names are the system's bytes and are taken as they are.
    for (const auto& named : kLongOptions) {
      if (named.val == option && named.has_arg == required_argument && option != 'u' &&
          option != 'o' && !rtl::IsValidUtf8(optarg)) {
        throw UsageError(std::string("--") + named.name + ": the value is not valid UTF-8");
      }
    }
    switch (option) {
      case 'c':
        settings.classSet = ParseClasses(optarg);
        break;
      case 'l':
        settings.length = ParseNumber("--length", optarg);
        lengthGiven = true;
        break;
      case 'n':
        settings.count = ParseNumber("--count", optarg);
        countGiven = true;
        break;
      case 'm':
        settings.maskMode = true;
        settings.mask = ParseText("--mask", "The mask", optarg);
        break;
      case 's':
        settings.specialSet = ParseText("--special-set", "The special set", optarg);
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
      case 'f':
        options.format = ParseFormat(optarg);
        break;
      case 'a':
        settings.eachClass = true;
        break;
      case 'B':
        settings.excludeSimilar = true;
        break;
      case 'E':
        options.entropy = true;
        break;
      case 'h':
        options.action = Action::ShowHelp;
        return options;
      case 'V':
        options.action = Action::ShowVersion;
        return options;
      case ':':
        throw UsageError("option " + OptionName(argv, true) + " needs a value");
      default:
        throw UsageError("unknown option " + OptionName(argv, false));
    }
  }
  // pwgen's shape: morvane-cli [OPTIONS] [LENGTH [COUNT]].
  if (optind < argc) {
    if (lengthGiven)
      throw UsageError("--length: give the length either with --length or as LENGTH");
    settings.length = ParseNumber("LENGTH", argv[optind++]);
  }
  if (optind < argc) {
    if (countGiven)
      throw UsageError("--count: give the count either with --count or as COUNT");
    settings.count = ParseNumber("COUNT", argv[optind++]);
    countGiven = true;
  }
  if (optind < argc)
    throw UsageError("unexpected argument '" + std::string(argv[optind]) + "'");
  if (options.usersFile && countGiven)
    throw UsageError("--users: give either --users or a count: the names set the count");
  if (settings.count < 0)
    throw UsageError("--count: the count must not be below 0");
  CheckMakesPasswords(settings);
  if (engine::UpToNul(settings.specialSet).empty())
    settings.specialSet.assign(1, '?');
  CheckDrawOptions(settings);
  return options;
}

}  // namespace morvane::cli
