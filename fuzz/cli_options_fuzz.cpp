// Fuzz target for morvane-cli's command line (cli::ParseOptions).
//
// The input is the arguments after the program's name, separated by NUL bytes (at most 16).
//
// Properties, beyond not crashing:
// - a command line is either accepted or refused with a UsageError whose message names what it
//   concerns (an option, LENGTH, COUNT, or the argument not expected); no other exception;
// - parsing the same command line again gives the same result, so no state of one parse
//   reaches the next;
// - an accepted run can make passwords: a count not below 0, a special set with a character
//   before any NUL, a mask in mask mode, otherwise a ticked class and a length of at least 1,
//   and a character in every class it draws from once the characters left out are left out;
// - the options accepted, written back as long options with "=VALUE" and again as short options
//   with the value in the next argument, parse to the same options.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "fuzz/fuzz_check.h"
#include "rtl/password_hash.h"

namespace {

namespace cli = morvane::cli;
namespace engine = morvane::engine;

constexpr std::size_t kMaxArguments = 16;

// What one parse gave: the options, or the message it was refused with.
struct Outcome {
  std::optional<cli::Options> options;
  std::string error;
};

bool SameOptions(const cli::Options& a, const cli::Options& b) {
  const auto& x = a.settings;
  const auto& y = b.settings;
  return a.action == b.action && a.usersFile == b.usersFile && a.outputFile == b.outputFile &&
         a.format == b.format && a.entropy == b.entropy && a.quiet == b.quiet &&
         x.eachClass == y.eachClass && x.excludeSimilar == y.excludeSimilar &&
         x.exclude == y.exclude && x.classSet == y.classSet && x.specialSet == y.specialSet &&
         x.length == y.length && x.count == y.count && x.maskMode == y.maskMode &&
         x.mask == y.mask && x.enumerate == y.enumerate && x.userListActive == y.userListActive &&
         x.userNames == y.userNames && x.hash == y.hash && x.hashCost == y.hashCost &&
         x.wordMode == y.wordMode && x.words == y.words && x.separator == y.separator &&
         x.wordCase == y.wordCase && x.separatorSet == y.separatorSet &&
         x.padDigits == y.padDigits && x.padSymbols == y.padSymbols &&
         x.minWordLength == y.minWordLength && x.maxWordLength == y.maxWordLength &&
         x.minimumCount == y.minimumCount && x.pronounceable == y.pronounceable &&
         a.wordListFile == b.wordListFile && a.handOutFile == b.handOutFile &&
         a.handOutFormat == b.handOutFormat;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
  if (a.options.has_value() != b.options.has_value())
    return false;
  return a.options ? SameOptions(*a.options, *b.options) : a.error == b.error;
}

// getopt_long permutes the pointers it is given, so each parse gets its own copy of them.
Outcome Parse(const std::vector<std::string>& arguments) {
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.emplace_back("morvane-cli");
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& argument : storage)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  Outcome outcome;
  try {
    outcome.options = cli::ParseOptions(static_cast<int>(storage.size()), argv.data());
  } catch (const cli::UsageError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

bool NamesWhatItConcerns(std::string_view message) {
  for (const std::string_view start : {"--", "option -", "unknown option ", "ambiguous option --",
                                       "LENGTH: ", "COUNT: ", "unexpected argument '"}) {
    if (message.starts_with(start) && message.size() > start.size())
      return true;
  }
  return false;
}

std::string ClassLetters(engine::ClassSet classes) {
  std::string letters;
  if (classes & engine::kUpper)
    letters += 'U';
  if (classes & engine::kLower)
    letters += 'L';
  if (classes & engine::kDigit)
    letters += 'N';
  if (classes & engine::kSpecial)
    letters += 'S';
  return letters;
}

// The options written back as a command line: "--name=VALUE", or "-x" and VALUE apart.
std::vector<std::string> WrittenBack(const cli::Options& options, bool longForm) {
  std::vector<std::string> arguments;
  const auto add = [&](char letter, const char* name, const std::string& value) {
    if (longForm) {
      arguments.push_back(std::string("--") + name + "=" + value);
    } else {
      arguments.push_back(std::string("-") + letter);
      arguments.push_back(value);
    }
  };
  // An option without a letter: the long option, with the value joined or apart.
  const auto addLong = [&](const char* name, const std::string& value) {
    if (longForm)
      arguments.push_back(std::string("--") + name + "=" + value);
    else
      arguments.insert(arguments.end(), {std::string("--") + name, value});
  };
  const auto& settings = options.settings;
  // With a user list the names set the count; giving it as well is refused.
  if (!options.usersFile)
    add('n', "count", std::to_string(settings.count));
  if (settings.wordMode) {
    // Passphrases take none of the options that shape characters, but the special set for
    // their symbols.
    add('w', "words", std::to_string(settings.words));
    if (settings.separatorSet)
      addLong("separator-set", *settings.separatorSet);
    else
      addLong("separator", settings.separator);
    if (settings.padDigits != 0)
      addLong("pad-digits", std::to_string(settings.padDigits));
    if (settings.padSymbols != 0) {
      addLong("pad-symbols", std::to_string(settings.padSymbols));
      add('s', "special-set", settings.specialSet);
    }
    if (settings.minWordLength)
      addLong("min-word-length", std::to_string(*settings.minWordLength));
    if (settings.maxWordLength)
      addLong("max-word-length", std::to_string(*settings.maxWordLength));
    if (options.wordListFile)
      addLong("word-list", *options.wordListFile);
    if (settings.wordCase != engine::WordCase::AsListed)
      addLong("word-case",
              std::string(morvane::rtl::NameIn(engine::kWordCases, settings.wordCase)));
  } else {
    add('c', "classes", ClassLetters(settings.classSet));
    add('l', "length", std::to_string(settings.length));
    if (settings.maskMode)
      add('m', "mask", settings.mask);
    add('s', "special-set", settings.specialSet);
    if (settings.pronounceable)
      arguments.push_back("--pronounceable");
    // The counts above zero; a count of zero is what no count gives.
    std::string counts;
    for (std::size_t c = 0; c < settings.minimumCount.size(); ++c) {
      if (settings.minimumCount[c] != 0)
        counts += std::string(counts.empty() ? "" : ",") + "ULNS"[c] + "=" +
                  std::to_string(settings.minimumCount[c]);
    }
    if (!counts.empty())
      addLong("min-count", counts);
  }
  if (settings.enumerate)
    arguments.push_back(longForm ? "--enumerate" : "-e");
  if (settings.eachClass)
    arguments.push_back(longForm ? "--each-class" : "-a");
  if (settings.excludeSimilar)
    arguments.push_back(longForm ? "--exclude-similar" : "-B");
  if (!settings.exclude.empty())
    add('x', "exclude", settings.exclude);
  if (options.entropy)
    arguments.push_back(longForm ? "--entropy" : "-E");
  if (options.quiet)
    arguments.push_back(longForm ? "--quiet" : "-q");
  if (options.usersFile)
    add('u', "users", *options.usersFile);
  if (options.outputFile)
    add('o', "output", *options.outputFile);
  add('f', "format", std::string(morvane::rtl::NameIn(cli::kFormats, options.format)));
  if (settings.hash)
    addLong("hash", std::string(morvane::rtl::NameOf(*settings.hash)));
  if (settings.hashCost)
    addLong("rounds", std::to_string(*settings.hashCost));
  if (options.handOutFile) {
    addLong("hand-out", *options.handOutFile);
    addLong("hand-out-format",
            std::string(morvane::rtl::NameIn(cli::kFormats, options.handOutFormat)));
  }
  return arguments;
}

void CheckAccepted(const cli::Options& options) {
  const auto& settings = options.settings;
  FUZZ_CHECK(settings.count >= 0);
  // The run's own texts and rules are the plan's: it accepts them or names the option at fault.
  try {
    const engine::RunPlan plan = engine::PlanRun(settings);
    if (const engine::CharacterRules* characters = plan.Characters();
        characters != nullptr && characters->DrawsFromSpecialSet()) {
      FUZZ_CHECK(!characters->specialSet.empty());  // "?" when empty
    }
  } catch (const engine::PlanError& error) {
    if (const auto usage = cli::UsageErrorOf(error, settings.userListActive))
      FUZZ_CHECK(NamesWhatItConcerns(usage->what()));
  }
  FUZZ_CHECK((settings.classSet & ~15u) == 0);
  if (settings.wordMode) {
    FUZZ_CHECK(settings.words >= 1);
  } else if (settings.maskMode) {
    FUZZ_CHECK(!engine::UpToNul(settings.mask).empty());
  } else {
    FUZZ_CHECK(settings.classSet != 0 && settings.length >= 1);
  }
  for (const bool longForm : {true, false}) {
    const Outcome again = Parse(WrittenBack(options, longForm));
    FUZZ_CHECK(again.options && SameOptions(*again.options, options));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  if (size > 0) {
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != 0) {
        arguments.back() += static_cast<char>(data[i]);
      } else if (arguments.size() < kMaxArguments) {
        arguments.emplace_back();
      } else {
        break;
      }
    }
  }

  const Outcome outcome = Parse(arguments);
  FUZZ_CHECK(SameOutcome(Parse(arguments), outcome));
  if (!outcome.options) {
    FUZZ_CHECK(NamesWhatItConcerns(outcome.error));
    return 0;
  }
  if (outcome.options->action == cli::Action::Generate)
    CheckAccepted(*outcome.options);
  return 0;
}
