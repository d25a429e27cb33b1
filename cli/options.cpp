/*
 * Turns morvane-cli's command line into an Options value, and turns the run plan's later
 * complaints into messages that name an option. The kOptions table drives everything else:
 * getopt_long's short and long option tables, the --help text built by Usage, and the handler each
 * option applies to a Parse record. ParseOptions walks the arguments with getopt_long and checks
 * text values for UTF-8. It applies each handler, notes which options shape characters or words,
 * reads pwgen-style positional LENGTH and COUNT, and runs the checks that span several options.
 * CheckDrawsSomething and UsageErrorOf are meant for after a run plan exists, and every refusal in
 * the file is thrown or returned as a UsageError.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/draw_options.h"
#include "engine/entropy.h"
#include "engine/generation_run.h"
#include "engine/mask_template.h"
#include "engine/word_list.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/password_hash.h"
#include "rtl/utf8.h"

namespace morvane::cli {

namespace {

// What the options have said so far, while they are parsed.
struct Parse {
  // The result being built: the defaults are set first in ParseOptions, and then each handler
  // writes its option into it.
  Options options;
  // Set by --length only, so that a positional LENGTH given as well is refused instead of silently
  // replacing it.
  bool lengthGiven = false;
  // Set by --count and by a positional COUNT, so that either one together with --users is refused,
  // since the names set the count there.
  bool countGiven = false;
  // Kept apart from the options until CheckHandOut, which refuses it without --hand-out and
  // otherwise prefers it over the file's extension.
  std::optional<Format> handOutFormat;
  // Records an explicit --separator even when its text is empty, so that CheckPassphrases can
  // refuse it together with --separator-set.
  bool separatorGiven = false;
  // In word mode, -s is refused unless --pad-symbols is above zero; this flag tells a given set
  // from the default one.
  bool specialSetGiven = false;
  // What passphrases are refused with, and what they alone take: the options as named.
  std::vector<std::string> characterOptions;
  // Both lists hold the options in command-line order, as "--name", so each check reports the
  // first offending one.
  std::vector<std::string> wordOptions;
};

// What an option shapes: passwords of characters only, passphrases only, or either.
enum class Shapes { Either, Characters, Words };

// Every option of morvane-cli, once, with what it does: the long options, the short-option
// string, --help and the parser are made from this table.
struct OptionSpec {
  // Any value at or above kLongOnly marks a long-only option. LongOptions replaces it with
  // kLongOnly plus the entry's index, so the offset written in the table plays no part in lookup.
  int letter;  // the short option, or kLongOnly (or above) on an option that has none
  const char* name;
  std::string_view value;  // the value's name in --help; empty when the option takes none
  // The value is text, which must be UTF-8 (file names are bytes; the run's own texts, such as
  // the mask, are checked by the run's plan, where they are used).
  bool text;
  // ParseOptions files the option under characterOptions or wordOptions by this value, which
  // decides what word mode refuses.
  Shapes shapes;
  std::string help;  // lines apart by '\n'
  // Called once per occurrence, in command-line order, so a repeated option's later value wins,
  // except where the handler adds to what is there (-x, --min-count).
  void (*apply)(Parse& parse, const char* value);
};

// An option without a letter; getopt_long reports it as kLongOnly plus its place in the table,
// past every char.
constexpr int kLongOnly = 0x100;

// Declared ahead because the table's handlers call these parsers, which are defined after Usage.
engine::ClassSet ParseClasses(std::string_view text);
std::int32_t ParseNumber(std::string_view option, std::string_view text);
Format ParseFormat(std::string_view option, std::string_view text);
rtl::HashMethod ParseHashMethod(std::string_view text);
engine::WordCase ParseWordCase(std::string_view text);
void ParseMinimumCounts(std::array<std::int32_t, 4>& counts, std::string_view text);

// Each method's costs for --help: "yescrypt 1 to 11 (default 5), ...".
std::string HashCostHelp() {
  // The methods are joined with ", ". Because Usage treats '\n' as a blank, the ",\n" before the
  // last method only splits the source lines and looks the same in --help.
  std::string help;
  for (const auto& method : rtl::kHashMethods) {
    if (!help.empty())
      help +=
          method.value == rtl::kHashMethods[std::size(rtl::kHashMethods) - 1].value ? ",\n" : ", ";
    help.append(method.name)
        .append(" ")
        .append(rtl::IntToStr(static_cast<long long>(method.cost.least)))
        .append(" to ")
        .append(rtl::IntToStr(static_cast<long long>(method.cost.most)))
        .append(" (default ")
        .append(rtl::IntToStr(static_cast<long long>(method.cost.byDefault)))
        .append(")");
  }
  return help;
}

// The order of the entries is the order of --help. A long-only entry's index is also its
// getopt_long value, so inserting or moving entries renumbers those values consistently through
// LongOptions and Find. Letters and names must each be unique, because Find takes the first match.
const OptionSpec kOptions[] = {
    {'c', "classes", "SET", true, Shapes::Characters,
     "any of U (upper-case), L (lower-case), N (numbers), S (special),\n"
     "in any order; an empty SET ticks none (for a mask). Default: L",
     [](Parse& p, const char* v) { p.options.settings.classSet = ParseClasses(v); }},
    {'l', "length", "N", true, Shapes::Characters,
     "password length, at least 1; default " + rtl::IntToStr(engine::kDefaults.length),
     [](Parse& p, const char* v) {
       // Only the conversion happens here; the rule of at least 1 is checked later by
       // CheckMakesPasswords, and only outside word mode.
       p.options.settings.length = ParseNumber("--length", v);
       p.lengthGiven = true;
     }},
    {'n', "count", "N", true, Shapes::Either,
     "number of passwords, default " + rtl::IntToStr(engine::kDefaults.count),
     [](Parse& p, const char* v) {
       // A count below zero is refused after all options are read, in ParseOptions.
       p.options.settings.count = ParseNumber("--count", v);
       p.countGiven = true;
     }},
    {'m', "mask", "MASK", false, Shapes::Characters,
     "build each password from MASK (mask mode); the length plays no part.\n"
     "U, L, N, S: a character of that class; ?: one of the classes of -c\n"
     "(* when there is none); any other character stands for itself",
     [](Parse& p, const char* v) {
       // The mask is stored as given, with no UTF-8 check here (text is false);
       // CheckMakesPasswords refuses a mask that is empty up to its first NUL.
       p.options.settings.maskMode = true;
       p.options.settings.mask = v;
     }},
    {'s', "special-set", "SET", false, Shapes::Either,
     "the special characters, default the window's default set;\n"
     "an empty SET becomes \"?\". The default set is\n" +
         std::string(engine::kDefaults.specialSet) +
         "\nPassphrases draw from it only with --pad-symbols",
     [](Parse& p, const char* v) {
       p.options.settings.specialSet = v;
       p.specialSetGiven = true;
     }},
    {'e', "enumerate", "", false, Shapes::Either,
     "put the row number and \" - \" in front of each row",
     [](Parse& p, const char*) { p.options.settings.enumerate = true; }},
    {'u', "users", "FILE", false, Shapes::Either,
     "pair each password with a name from FILE (one name per line;\n"
     "- reads standard input); the count becomes the number of names\n"
     "(giving -n or COUNT as well is an error)",
     [](Parse& p, const char* v) { p.options.usersFile = v; }},
    {'o', "output", "FILE", false, Shapes::Either,
     "save the rows to FILE (each row ended by CR LF) instead of\n"
     "printing; - writes them so to standard output",
     [](Parse& p, const char* v) { p.options.outputFile = v; }},
    {'f', "format", "FORMAT", true, Shapes::Either,
     "text (the rows as the window shows them), csv (RFC 4180 with a\n"
     "header row), tsv (with a header row), json (JSON Lines) or\n"
     "chpasswd (name:password lines for chpasswd, or with --hash\n"
     "name:HASH for chpasswd -e; needs -u) or ods (an OpenDocument\n"
     "spreadsheet whose cells are text; needs -o); default text",
     [](Parse& p, const char* v) { p.options.format = ParseFormat("--format", v); }},
    {kLongOnly, "hash", "METHOD", true, Shapes::Either,
     "add each password's crypt(3) hash, made by libxcrypt at the\n"
     "method's default cost: " +
         rtl::NameList(rtl::kHashMethods),
     [](Parse& p, const char* v) { p.options.settings.hash = ParseHashMethod(v); }},
    {kLongOnly + 4, "rounds", "N", true, Shapes::Either,
     "hash at cost N instead of the method's default (as mkpasswd -R):\n" + HashCostHelp(),
     [](Parse& p, const char* v) { p.options.settings.hashCost = ParseNumber("--rounds", v); }},
    {'w', "words", "N", true, Shapes::Either,
     "make passphrases of N words (1 to 1000) drawn from a word list,\n"
     "by default the built-in EFF large list (7776 words, 12.92 bits\n"
     "a word); not with -c, -l, -m, -a, -B or -x, and -s only with\n"
     "--pad-symbols",
     [](Parse& p, const char* v) {
       // Setting wordMode switches ParseOptions to CheckPassphrases; this code checks only the
       // lower bound of 1 on words.
       p.options.settings.wordMode = true;
       p.options.settings.words = ParseNumber("--words", v);
     }},
    {kLongOnly + 1, "separator", "TEXT", false, Shapes::Words,
     "what joins the words of a passphrase (a space when not given);\n"
     "it must occur inside no word of the list. An empty TEXT joins\n"
     "them with nothing, with --word-case title or random only:\n"
     "-w 4 --separator '' --word-case title",
     [](Parse& p, const char* v) {
       p.options.settings.separator = v;
       p.separatorGiven = true;
     }},
    {kLongOnly, "separator-set", "CHARS", false, Shapes::Words,
     "draw each separator from the characters of CHARS, each\n"
     "distinct character equally likely (not with --separator):\n"
     "-w 4 --separator-set '.+_'",
     [](Parse& p, const char* v) { p.options.settings.separatorSet = v; }},
    {kLongOnly, "pad-digits", "N", true, Shapes::Words,
     "after the last word, a separator and N digits (0 to 1000):\n"
     "-w 4 --pad-digits 2",
     [](Parse& p, const char* v) {
       p.options.settings.padDigits = ParseNumber("--pad-digits", v);
     }},
    {kLongOnly, "pad-symbols", "N", true, Shapes::Words,
     "after the last word and any digits, N characters of the\n"
     "special set (-s), each distinct character equally likely\n"
     "(0 to 1000): -w 4 --pad-digits 2 --pad-symbols 1 -s '!#%'",
     [](Parse& p, const char* v) {
       // A value above zero is what lets -s pass in word mode.
       p.options.settings.padSymbols = ParseNumber("--pad-symbols", v);
     }},
    {kLongOnly, "min-word-length", "N", true, Shapes::Words,
     "draw only the list's words of at least N characters:\n"
     "-w 5 --min-word-length 4 --max-word-length 6",
     [](Parse& p, const char* v) {
       p.options.settings.minWordLength = ParseNumber("--min-word-length", v);
     }},
    {kLongOnly, "max-word-length", "N", true, Shapes::Words,
     "draw only the list's words of at most N characters",
     [](Parse& p, const char* v) {
       p.options.settings.maxWordLength = ParseNumber("--max-word-length", v);
     }},
    {kLongOnly + 2, "word-list", "FILE", false, Shapes::Words,
     "draw the words from FILE (- reads standard input): one word a\n"
     "line, blank lines skipped, a number and a blank in front of a\n"
     "word ignored (dice lists), each distinct word once",
     [](Parse& p, const char* v) { p.options.wordListFile = v; }},
    {kLongOnly + 3, "word-case", "CASE", true, Shapes::Words,
     "lower, title (first letter in upper case), upper, or random\n"
     "(each word's case drawn from these three, each distinct form\n"
     "equally likely); without it, the words are as the list gives\n"
     "them: -w 4 --word-case random",
     [](Parse& p, const char* v) { p.options.settings.wordCase = ParseWordCase(v); }},
    {kLongOnly, "hand-out", "FILE", false, Shapes::Either,
     "for an import: also save each name and its\n"
     "clear password to FILE (owner only, 0600),\n"
     "in the format its extension names (.csv,\n"
     ".tsv, .json, .txt, .ods) or --hand-out-format;\n"
     "needs -u",
     [](Parse& p, const char* v) { p.options.handOutFile = v; }},
    {kLongOnly, "hand-out-format", "FORMAT", true, Shapes::Either,
     "the format of the --hand-out file: text,\n"
     "csv, tsv, json, chpasswd or ods",
     [](Parse& p, const char* v) { p.handOutFormat = ParseFormat("--hand-out-format", v); }},
    {'a', "each-class", "", false, Shapes::Characters,
     "every password holds at least one character of each class of -c\n"
     "(not with a mask; the length must be at least the number of\n"
     "classes)",
     [](Parse& p, const char*) { p.options.settings.eachClass = true; }},
    {kLongOnly, "min-count", "LIST", true, Shapes::Characters,
     "at least so many characters of a class in every password: CLASS=N\n"
     "for each class meant, apart by commas, the classes as in -c\n"
     "(e.g. --min-count N=2,S=2 for two digits and two special\n"
     "characters); each must be ticked, the counts must fit in the\n"
     "length, and a counted class may share no character with the\n"
     "special set. Not with a mask. Every password that meets them is\n"
     "as likely as the classes' shares make it (-a is one of each)",
     [](Parse& p, const char* v) { ParseMinimumCounts(p.options.settings.minimumCount, v); }},
    {kLongOnly, "pronounceable", "", false, Shapes::Characters,
     "passwords a person can read aloud: runs of consonants and of\n"
     "vowels in turn, each one of the grammar's units (docs/\n"
     "pronounceable.md), drawn uniformly over every such string of the\n"
     "length. With U and L a chunk may begin with a capital, U alone is\n"
     "all capitals; with N or S a digit or special character may stand\n"
     "between two chunks (e.g. -c LN -l 12 --pronounceable)",
     [](Parse& p, const char*) { p.options.settings.pronounceable = true; }},
    {'B', "exclude-similar", "", false, Shapes::Characters,
     "leave out characters that look alike, 0 O o 1 l I | ` and ', of\n"
     "every class and of the special set",
     [](Parse& p, const char*) { p.options.settings.excludeSimilar = true; }},
    {'x', "exclude", "CHARS", false, Shapes::Characters,
     "leave out each character of CHARS of every class and of the\n"
     "special set (as -B does; mask literals stay); given again, it\n"
     "leaves out the characters of each",
     [](Parse& p, const char* v) { p.options.settings.exclude += v; }},
    {'E', "entropy", "", false, Shapes::Either,
     "write the entropy of one password in bits to standard error",
     [](Parse& p, const char*) { p.options.entropy = true; }},
    {'q', "quiet", "", false, Shapes::Either,
     "show no progress line (it shows on standard error when that is a\n"
     "terminal the rows do not go to, once a run takes over half a second)",
     [](Parse& p, const char*) { p.options.quiet = true; }},
    {'h', "help", "", false, Shapes::Either, "show this help and exit",
     [](Parse& p, const char*) { p.options.action = Action::ShowHelp; }},
    {'V', "version", "", false, Shapes::Either, "show the version and exit",
     [](Parse& p, const char*) { p.options.action = Action::ShowVersion; }},
};

// --help's layout: the text of each option from this column, and no line wider than a terminal
// of 80 columns.
constexpr std::size_t kHelpColumn = 25;
// With kHelpColumn at 25, the help text has 55 columns per line.
constexpr std::size_t kHelpWidth = 80;

// The short-option string for getopt_long: ':' first (a missing value is reported apart), then
// each letter, with ':' where it takes a value.
std::string ShortOptions() {
  // A leading ':' makes getopt_long return ':' rather than '?' for a value that is missing (opterr
  // is 0), so ParseOptions can report "needs a value" instead of "unknown option".
  std::string letters = ":";
  for (const auto& spec : kOptions) {
    // Long-only entries have no letter to offer.
    if (spec.letter >= kLongOnly)
      continue;
    letters += static_cast<char>(spec.letter);
    // A value-taking letter gets ':', which accepts both "-l 12" and "-l12". The table gives
    // ":c:l:n:m:s:eu:o:f:w:aBx:EqhV".
    if (!spec.value.empty())
      letters += ':';
  }
  return letters;
}

std::vector<option> LongOptions() {
  std::vector<option> table;
  for (const auto& spec : kOptions) {
    // An option with a letter returns that letter, so -l and --length take the same path. A
    // long-only option returns kLongOnly plus its index: --hash is entry 9, so it returns 0x109,
    // which Find maps back to kOptions[9].
    const int value =
        spec.letter >= kLongOnly ? kLongOnly + static_cast<int>(&spec - kOptions) : spec.letter;
    // A null flag pointer makes getopt_long return the value instead of storing it.
    table.push_back(
        {spec.name, spec.value.empty() ? no_argument : required_argument, nullptr, value});
  }
  // getopt_long needs an all-zero entry to find the end of the array.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

const OptionSpec* Find(int letter) {
  // Values from kLongOnly up to the table's size are indexes. Everything else is matched as a
  // letter, including the '?' getopt_long returns for an unknown option; no entry has that letter,
  // so it yields nullptr.
  if (letter >= kLongOnly && letter - kLongOnly < static_cast<int>(std::size(kOptions)))
    return &kOptions[letter - kLongOnly];
  for (const auto& spec : kOptions) {
    if (spec.letter == letter)
      return &spec;
  }
  return nullptr;
}

// The option that sets what the run's plan calls a setting.
std::string_view OptionOf(engine::Setting setting) {
  using enum engine::Setting;
  // HashCost breaks out to the return after the switch, which gives "--rounds" for it and for any
  // value no case names.
  switch (setting) {
    case Classes:
      return "--classes";
    case SpecialSet:
      return "--special-set";
    case Length:
      return "--length";
    case Count:
      return "--count";
    case Mask:
      return "--mask";
    case Exclude:
      return "--exclude";
    case ExcludeSimilar:
      return "--exclude-similar";
    case EachClass:
      return "--each-class";
    case MinimumCount:
      return "--min-count";
    case Pronounceable:
      return "--pronounceable";
    case Words:
      return "--words";
    case WordList:
      return "--word-list";
    case Separator:
      return "--separator";
    case SeparatorSet:
      return "--separator-set";
    case MinWordLength:
      return "--min-word-length";
    case MaxWordLength:
      return "--max-word-length";
    case PadDigits:
      return "--pad-digits";
    case PadSymbols:
      return "--pad-symbols";
    case UserNames:
      return "--users";
    case Hash:
      return "--hash";
    case HashCost:
      break;
  }
  return "--rounds";
}

}  // namespace

std::string Usage() {
  std::string usage =
      "Usage: morvane-cli [OPTIONS] [LENGTH [COUNT]]\n"
      "Generates passwords. LENGTH and COUNT, when given, stand for --length and\n"
      "--count.\n"
      "\n";
  for (const auto& spec : kOptions) {
    // Long-only options get six spaces where "-x, " would stand, so that every "--name" starts in
    // the same column.
    std::string head =
        spec.letter >= kLongOnly
            ? std::string("      --") + spec.name
            : std::string("  -") + static_cast<char>(spec.letter) + ", --" + spec.name;
    if (!spec.value.empty())
      head.append(" ").append(spec.value);
    // A head too wide for the column has its text on the lines below.
    bool lineOpen = head.size() + 2 <= kHelpColumn;
    if (lineOpen)
      usage += head.append(kHelpColumn - head.size(), ' ');
    else
      usage.append(head).append("\n");
    // The count starts at kHelpColumn even when the head filled its own line; there, lineOpen is
    // false and the first word is indented anyway.
    std::size_t column = kHelpColumn;
    // The help's words, filled into lines that end by kHelpWidth; a line break in the text is a
    // blank like any other.
    std::string_view help = spec.help;
    while (!help.empty()) {
      const std::size_t start = help.find_first_not_of(" \n");
      if (start == std::string_view::npos)
        break;
      help.remove_prefix(start);
      const std::string_view word = help.substr(0, help.find_first_of(" \n"));
      help.remove_prefix(word.size());
      // A line breaks only once it holds a word, so a word wider than the room still goes on that
      // line instead of looping. At column 75, a word of 8 letters needs 75 + 1 + 8 = 84 > 80 and
      // wraps.
      if (column > kHelpColumn && column + 1 + word.size() > kHelpWidth) {
        usage += '\n';
        lineOpen = false;
      }
      // A fresh line is indented to the column. On a line that already holds words, a word gets
      // one blank before it; the first word beside a head gets none, since column is still
      // kHelpColumn.
      if (!lineOpen) {
        usage.append(kHelpColumn, ' ');
        column = kHelpColumn;
        lineOpen = true;
      } else if (column > kHelpColumn) {
        usage += ' ';
        ++column;
      }
      usage += word;
      column += word.size();
    }
    usage += '\n';
  }
  usage += "\nNumbers may be decimal or hexadecimal with a prefix of $, x or 0x.\n";
  return usage;
}

namespace {

engine::ClassSet ParseClasses(std::string_view text) {
  // Starting empty means an empty SET gives no class, which CheckMakesPasswords refuses unless a
  // mask is given. A repeated letter changes nothing, since the bits are ORed, and lower-case
  // letters are refused like any other character.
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

// "N=2,S=2": a count for each class named (by its letter, as in --classes); a class named again
// takes the later count.
void ParseMinimumCounts(std::array<std::int32_t, 4>& counts, std::string_view text) {
  // The position of a letter here is its index in counts: U 0, L 1, N 2, S 3.
  constexpr std::string_view kLetters = "ULNS";
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // For the last item, comma is npos, and substr clamps the huge length to the text's end.
    const std::string_view item = text.substr(start, comma - start);
    // The class letter is looked up only when the second character is '='; otherwise the item is
    // treated as malformed.
    const std::size_t letter =
        item.size() >= 2 && item[1] == '=' ? kLetters.find(item[0]) : std::string_view::npos;
    // Fewer than 3 characters refuses "N=" and empty items, so "N=2," and "N=2,,S=1" both fail on
    // their empty item.
    if (item.size() < 3 || letter == std::string_view::npos) {
      throw UsageError("--min-count: '" + std::string(item) +
                       "' is not CLASS=N with CLASS one of U, L, N, S (such as N=2)");
    }
    const std::int32_t count = ParseNumber("--min-count", item.substr(2));
    if (count < 0)
      throw UsageError("--min-count: a count cannot be below zero (" + std::string(item) + ")");
    // "N=2,S=2" sets counts[2] and counts[3] to 2. Classes not named keep their earlier counts, so
    // two --min-count options merge.
    counts[letter] = count;
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
}

// The number the user typed; a mistake names the option and keeps the program's own message.
std::int32_t ParseNumber(std::string_view option, std::string_view text) {
  try {
    // Only rtl::Error is caught; its text is kept, prefixed with the option, so the user sees
    // which value was wrong.
    return rtl::StrToInt(text);
  } catch (const rtl::Error& error) {
    throw UsageError(std::string(option) + ": " + rtl::WithFullStop(error.what()));
  }
}

Format ParseFormat(std::string_view option, std::string_view text) {
  // On an unknown name, the message lists every name in kFormats.
  if (const auto format = rtl::ValueNamed(kFormats, text))
    return *format;
  throw UsageError(std::string(option) + ": unknown format '" + std::string(text) + "' (use " +
                   rtl::NameList(kFormats) + ")");
}

// The hand-out list's format, by --hand-out-format or else by the file's extension.
inline constexpr rtl::Named<Format> kHandOutExtensions[] = {{Format::Csv, ".csv"},
                                                            {Format::Tsv, ".tsv"},
                                                            {Format::Json, ".json"},
                                                            {Format::Text, ".txt"},
                                                            {Format::Ods, ".ods"}};

// The clear hand-out list beside the rows: it pairs names with passwords, in a file of its own.
void CheckHandOut(Parse& parse) {
  Options& options = parse.options;
  if (!options.handOutFile) {
    // A format for the hand-out is refused when no hand-out file is given.
    if (parse.handOutFormat)
      throw UsageError("--hand-out-format: only with --hand-out FILE");
    return;
  }
  const std::string& path = *options.handOutFile;
  // The hand-out pairs names with passwords, so a names file is required.
  if (!options.usersFile)
    throw UsageError("--hand-out: a hand-out list pairs names with passwords: give --users");
  // "-" and the empty name are refused here, so the later checks always see a real file name.
  if (path == "-" || path.empty())
    throw UsageError("--hand-out: the hand-out list is saved to a file, not standard output");
  // The same file by another spelling too: the later save would replace the other.
  const auto same = [&](const std::optional<std::string>& other) {
    // "-" means standard input or output, never a file, so it cannot clash with the hand-out file.
    if (!other || *other == "-")
      return false;
    std::error_code error;
    const auto resolved = [&](const std::string& name) {
      // Making the path absolute, resolving it as far as it exists, and normalising it makes
      // spellings such as "./rows.csv" and "rows.csv" compare equal.
      return std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error)
          .lexically_normal();
    };
    const auto a = resolved(path);
    const auto b = resolved(*other);
    // Comparing the text as typed still catches an identical name when resolving the path reports
    // an error.
    return *other == path || (!error && a == b);
  };
  if (same(options.outputFile))
    throw UsageError("--hand-out: --output names the same file");
  if (same(options.usersFile))
    throw UsageError("--hand-out: --users names the same file");
  // An explicit --hand-out-format wins over the extension.
  if (parse.handOutFormat) {
    options.handOutFormat = *parse.handOutFormat;
    return;
  }
  const std::size_t dot = path.rfind('.');
  // The extension runs from the last '.' only if no '/' follows it, so "dir.v2/list" has none and
  // is refused.
  std::string extension = dot == std::string::npos || path.find('/', dot) != std::string::npos
                              ? std::string()
                              : path.substr(dot);
  // Lowering ASCII letters makes "Names.CSV" give ".csv", and so Format::Csv.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const auto format = rtl::ValueNamed(kHandOutExtensions, extension);
  // A name with no extension, or with one not in the table, is refused with the list of accepted
  // ones.
  if (!format) {
    throw UsageError("--hand-out: the name does not say the format (end it in " +
                     rtl::NameList(kHandOutExtensions) + ", or give --hand-out-format)");
  }
  options.handOutFormat = *format;
}

rtl::HashMethod ParseHashMethod(std::string_view text) {
  const std::optional<rtl::HashMethod> method = rtl::HashMethodNamed(text);
  if (!method) {
    throw UsageError("--hash: unknown method '" + std::string(text) + "' (use " +
                     rtl::NameList(rtl::kHashMethods) + ")");
  }
  // A known method that this system's libxcrypt cannot make is refused while parsing, before any
  // run starts.
  if (!rtl::HashMethodAvailable(*method))
    throw UsageError("--hash: this system's libxcrypt cannot make " + std::string(text) +
                     " hashes");
  return *method;
}

// A spreadsheet is a file of its own, never bytes on a terminal or in a pipe.
void CheckSpreadsheet(const Options& options) {
  // Ods is refused with no --output or with "-".
  if (options.format == Format::Ods && (!options.outputFile || *options.outputFile == "-"))
    throw UsageError("--format: ods makes a spreadsheet file: give --output FILE");
}

// chpasswd reads "name:password" lines: each row needs a name, and nothing may stand before it.
void CheckChpasswd(const Options& options) {
  if (options.format != Format::Chpasswd)
    return;
  if (!options.usersFile)
    throw UsageError("--format: chpasswd needs --users: each line sets the password of a name");
  // A row-number prefix would stand before "name:" and break the chpasswd lines.
  if (options.settings.enumerate)
    throw UsageError("--enumerate: --format chpasswd lines have no room for a row number");
}

engine::WordCase ParseWordCase(std::string_view text) {
  if (const auto wordCase = rtl::ValueNamed(engine::kWordCases, text))
    return *wordCase;
  throw UsageError("--word-case: unknown case '" + std::string(text) + "' (use " +
                   rtl::NameList(engine::kWordCases) + ")");
}

// The option getopt_long stopped at. A short option is named by its letter (optopt), since
// inside a cluster such as "-ze" optind has not yet moved past the argument that holds it; a long
// option is named as typed, without any "=value".
std::string OptionName(char** argv, bool missingValue) {
  const std::string_view last = argv[optind - 1];
  // An optopt of 0 is taken as a long option and named from the argument. For a long option
  // missing its value, optopt holds its value, so the "--" test is what names "--length" rather
  // than a letter. "--colour=red" is reported as "--colour".
  if (optopt == 0 || (missingValue && last.starts_with("--"))) {
    return std::string(last.substr(0, last.find('=')));
  }
  return std::string("-") + static_cast<char>(optopt);
}

// The edits (insertions, deletions, substitutions, swaps of neighbours) that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits from the first i characters of a to the first j of b. Row 0 and column
  // 0 count pure insertions and deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of two neighbours costs 1, so "lenght" is 1 from "length".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// An unknown long option, with the options meant where they can be told: every option the text
// begins (getopt_long takes a prefix of one option only), else the nearest within two edits.
UsageError UnknownLongOption(std::string_view typed) {
  const std::string_view name = typed.substr(2);
  std::vector<std::string_view> meant;
  for (const auto& spec : kOptions) {
    // An empty name begins no option here.
    if (!name.empty() && std::string_view(spec.name).starts_with(name))
      meant.emplace_back(spec.name);
  }
  // More than one option beginning the text is why getopt_long refused it: "--sep" gives
  // "ambiguous option --sep (did you mean --separator or --separator-set?)".
  const bool ambiguous = meant.size() > 1;
  std::sort(meant.begin(), meant.end());
  if (meant.empty()) {
    // Starting at 3 admits only distances 0 to 2.
    std::size_t nearest = 3;
    for (const auto& spec : kOptions) {
      const std::size_t distance = EditDistance(name, spec.name);
      // A strictly nearer option discards the earlier ties. Equal distances gather in table order,
      // because the sort ran before this loop.
      if (distance < nearest)
        meant.clear();
      if (distance <= nearest && distance < 3) {
        nearest = distance;
        meant.emplace_back(spec.name);
      }
    }
  }
  std::string message = (ambiguous ? "ambiguous option " : "unknown option ") + std::string(typed);
  for (std::size_t i = 0; i < meant.size(); ++i) {
    // Three names read " (did you mean --a, --b or --c?)"; the "?)" is added only when there is at
    // least one name.
    message += i == 0 ? " (did you mean --" : i + 1 == meant.size() ? " or --" : ", --";
    message += meant[i];
  }
  return UsageError(meant.empty() ? message : message + "?)");
}

// What can only make empty output is refused, so that a script that computed a wrong number
// hears of it instead of handing out empty passwords.
void CheckMakesPasswords(const engine::GenerationSettings& settings) {
  if (settings.maskMode) {
    // In mask mode, the mask alone decides the classes and the length, so only its emptiness is
    // checked.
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

// Passphrases are words: the options that shape characters make no sense with them. The
// separator is checked against the list in use once that is read (morvane_cli.cpp).
void CheckPassphrases(const Parse& parse) {
  const Options& options = parse.options;
  // The first character option in command-line order is reported; a positional LENGTH is listed
  // there too, so "-w 4 12" is refused.
  if (!parse.characterOptions.empty())
    throw UsageError("--words: not with " + parse.characterOptions.front() +
                     " (a passphrase is made of words, not characters)");
  const auto& settings = options.settings;
  if (parse.specialSetGiven && settings.padSymbols == 0)
    throw UsageError("--special-set: a passphrase draws from it only with --pad-symbols");
  if (parse.separatorGiven && settings.separatorSet)
    throw UsageError("--separator-set: not with --separator (give one or the other)");
  if (settings.words < 1) {
    throw UsageError("--words: the number of words must be at least 1, not " +
                     rtl::IntToStr(settings.words));
  }
  // Both --word-list - and --users - would read standard input, so the pair is refused.
  if (options.wordListFile && *options.wordListFile == "-" && options.usersFile &&
      *options.usersFile == "-") {
    throw UsageError("--word-list: standard input is read once, and --users - reads it already");
  }
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  // The tables are built once per process; kLongOptions must live across every getopt_long call,
  // which keeps pointers into it.
  static const std::string kShortOptions = ShortOptions();
  static const std::vector<option> kLongOptions = LongOptions();
  Parse parse;
  Options& options = parse.options;
  auto& settings = options.settings;
  settings.checkWithoutRows = true;
  // The defaults come first, so that the handlers overwrite them.
  settings.classSet = engine::kDefaults.classSet;
  settings.specialSet = std::string(engine::kDefaults.specialSet);
  // getopt_long then prints nothing itself; every message comes from the UsageErrors below.
  opterr = 0;
  optind = 0;  // 0, not 1: glibc then forgets any state of an earlier parse
  for (;;) {
    const int letter = getopt_long(argc, argv, kShortOptions.c_str(), kLongOptions.data(), nullptr);
    if (letter == -1)
      break;
    if (letter == ':')
      throw UsageError("option " + OptionName(argv, true) + " needs a value");
    // An unknown option arrives as '?', which Find does not match.
    const OptionSpec* spec = Find(letter);
    if (spec == nullptr) {
      const std::string typed = OptionName(argv, false);
      if (typed.starts_with("--"))
        throw UnknownLongOption(typed);
      throw UsageError("unknown option " + typed);
    }
    // Text is UTF-8; file names are the system's bytes and are taken as they are.
    if (spec->text && !rtl::IsValidUtf8(optarg))
      throw UsageError(std::string("--") + spec->name + ": the value is not valid UTF-8");
    // Handlers run in command-line order, after the UTF-8 check, so they never see invalid text
    // values.
    spec->apply(parse, optarg);
    if (spec->shapes == Shapes::Characters)
      parse.characterOptions.push_back(std::string("--") + spec->name);
    if (spec->shapes == Shapes::Words)
      parse.wordOptions.push_back(std::string("--") + spec->name);
    // -h or -V returns at once: later options, even bad ones, are not parsed and no check runs, so
    // "-h --bogus" shows help, while "--bogus -h" is an error.
    if (options.action != Action::Generate)
      return options;
  }
  // pwgen's shape: morvane-cli [OPTIONS] [LENGTH [COUNT]].
  if (optind < argc) {
    if (parse.lengthGiven)
      throw UsageError("--length: give the length either with --length or as LENGTH");
    settings.length = ParseNumber("LENGTH", argv[optind++]);
    // LENGTH counts as a character option, so word mode refuses it.
    parse.characterOptions.emplace_back("LENGTH");
  }
  if (optind < argc) {
    if (parse.countGiven)
      throw UsageError("--count: give the count either with --count or as COUNT");
    settings.count = ParseNumber("COUNT", argv[optind++]);
    // Marking the count as given lets the --users check below catch a positional COUNT too.
    parse.countGiven = true;
  }
  // A third positional argument is refused.
  if (optind < argc)
    throw UsageError("unexpected argument '" + std::string(argv[optind]) + "'");
  if (options.usersFile && parse.countGiven)
    throw UsageError("--users: give either --users or a count: the names set the count");
  if (settings.count < 0)
    throw UsageError("--count: the count must not be below 0");
  // These checks run in a fixed order, and the first that fails is the one reported.
  CheckChpasswd(options);
  CheckSpreadsheet(options);
  CheckHandOut(parse);
  // Word mode returns before CheckMakesPasswords, since classes and length play no part in
  // passphrases.
  if (settings.wordMode) {
    CheckPassphrases(parse);
    return options;
  }
  // Passphrase options without --words are refused, naming the first one given.
  if (!parse.wordOptions.empty())
    throw UsageError(parse.wordOptions.front() + ": only for passphrases (give --words)");
  CheckMakesPasswords(settings);
  return options;
}

void CheckDrawsSomething(const engine::RunPlan& plan) {
  const engine::CharacterRules* characters = plan.Characters();
  // Only a plan that makes rows of characters and has 0 bits of entropy is refused.
  if (!plan.MakesRows() || characters == nullptr || engine::PasswordEntropyBits(plan) > 0)
    return;
  // Every position is a literal, or draws from what is left with one character.
  const bool drawsAny = std::any_of(
      characters->stretches.begin(), characters->stretches.end(), [](const engine::Stretch& s) {
        return s.rule.kind != engine::RuleKind::Literal && engine::ShapeOf(s.rule).classes != 0;
      });
  // With no drawing stretch, the mask is all literals.
  if (!drawsAny) {
    throw UsageError(
        "--mask: the mask draws no character, so every password would be the same (0 bits)");
  }
  // A drawing stretch exists but gives 0 bits, so one character is left. --exclude is blamed when
  // characters were left out; otherwise --special-set is, as with -c S -s '!'.
  throw UsageError(
      std::string(characters->leftOut.Any() ? "--exclude" : "--special-set") +
      ": one character is left to draw from, so every password would be the same (0 bits)");
}

std::optional<UsageError> UsageErrorOf(const engine::PlanError& error, bool countFromNames) {
  // nullopt means the fault belongs to a file (the word list or the names) rather than to an
  // option; otherwise the message is prefixed with the option OptionOf names.
  std::string message = error.what();
  switch (error.Fault()) {
    case engine::PlanFault::TooFewWords:
      // A list too small is the file's; too few words of the lengths asked for, the option's.
      if (error.WhichSetting() == engine::Setting::WordList)
        return std::nullopt;
      message = rtl::WithFullStop(message);
      break;
    case engine::PlanFault::TooLarge:
      // An option's value beyond its bound; a list of names too long is the file's.
      if (error.WhichSetting() == engine::Setting::UserNames ||
          (error.WhichSetting() == engine::Setting::Count && countFromNames)) {
        return std::nullopt;
      }
      message = rtl::WithFullStop(message);
      break;
    case engine::PlanFault::NotUtf8:
      // The plan's own text is replaced here with a fixed message.
      message = "the value is not valid UTF-8";
      break;
    case engine::PlanFault::LeftEmpty:
    case engine::PlanFault::Conflict:
      // A phrase, as the command line's own messages are.
      if (message[0] >= 'A' && message[0] <= 'Z')
        message[0] = static_cast<char>(message[0] - 'A' + 'a');
      break;
    case engine::PlanFault::ControlCharacter:
    case engine::PlanFault::Ambiguous:
      message = rtl::WithFullStop(message);
      break;
  }
  return UsageError(std::string(OptionOf(error.WhichSetting())) + ": " + message);
}

}  // namespace morvane::cli
