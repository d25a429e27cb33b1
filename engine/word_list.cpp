#include "engine/word_list.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/plan_error.h"
#include "rtl/errors.h"
#include "rtl/line_files.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"

namespace morvane::engine {

// The EFF large list laid out and checked by the compiler (built_in_words.cpp, made from
// eff_large_wordlist.txt when the build is configured).
WordList::Table BuiltInWordsTable();

WordList::WordList(std::string name, const std::vector<std::string_view>& words)
    : name_(std::move(name)) {
  std::size_t bytes = 0;
  for (const std::string_view word : words)
    bytes += word.size();
  ownText_.reserve(bytes);
  ownEnds_.reserve(words.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(words.size());
  for (const std::string_view word : words) {
    if (!seen.insert(word).second)
      continue;
    ownText_ += word;
    ownEnds_.push_back(ownText_.size());
    longest_ = std::max(longest_, word.size());
  }
  text_ = ownText_;
  ends_ = ownEnds_;
}

WordList::WordList(std::string name, Table table)
    : name_(std::move(name)), text_(table.text), ends_(table.ends), longest_(table.longest) {}

std::string WordList::NameInSentence() const {
  std::string name = name_;
  if (name.starts_with("The "))
    name[0] = 't';
  return name;
}

const std::shared_ptr<const WordList>& BuiltInWordList() {
  static const std::shared_ptr<const WordList> list =
      std::make_shared<const WordList>("The built-in word list", BuiltInWordsTable());
  return list;
}

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A list signed with PGP's cleartext signature, as Debian's diceware ships its .asc lists: the
// signed body is the list, its dash-escaped lines unescaped; the armour, its headers and the
// signature are no words. The signature is not checked (gpg --verify checks it). An armour line
// of any other kind is refused, naming its line, so that it is never counted as a word.
class PgpArmour {
 public:
  explicit PgpArmour(const std::string& name) : name_(name) {}

  // The line as the list means it, or nullopt for a line of the armour.
  std::optional<std::string_view> BodyLine(std::string_view text, std::size_t line) {
    switch (part_) {
      case Part::Start:
        if (text == "-----BEGIN PGP SIGNED MESSAGE-----") {
          part_ = Part::Headers;
          return std::nullopt;
        }
        if (!Trimmed(text).empty())
          part_ = Part::Plain;
        break;
      case Part::Headers:
        if (text.empty())
          part_ = Part::Body;
        return std::nullopt;
      case Part::Body:
        if (text == "-----BEGIN PGP SIGNATURE-----") {
          part_ = Part::Signature;
          return std::nullopt;
        }
        return text.starts_with("- ") ? text.substr(2) : text;
      case Part::Signature:
        if (text == "-----END PGP SIGNATURE-----")
          part_ = Part::Done;
        return std::nullopt;
      case Part::Done:
        if (Trimmed(text).empty())
          return std::nullopt;
        throw rtl::Error(name_ + " holds a line after its PGP signature, on line " +
                         rtl::IntToStr(static_cast<long long>(line)));
      case Part::Plain:
        break;
    }
    if (text.starts_with("-----BEGIN PGP ") || text.starts_with("-----END PGP ")) {
      throw rtl::Error(name_ + " holds the PGP armour line \"" + std::string(Trimmed(text)) +
                       "\" on line " + rtl::IntToStr(static_cast<long long>(line)) +
                       ", which is no word; only a clearsigned list is read");
    }
    return text;
  }

  // Fails where the file ended inside the armour.
  void CheckEnded() const {
    if (part_ == Part::Headers || part_ == Part::Body || part_ == Part::Signature)
      throw rtl::Error(name_ + " ends inside its PGP signature's armour");
  }

 private:
  enum class Part { Start, Plain, Headers, Body, Signature, Done };
  const std::string& name_;
  Part part_ = Part::Start;
};

}  // namespace

std::optional<std::string_view> WordOfLine(std::string_view line) {
  line = Trimmed(line);
  if (line.empty())
    return std::nullopt;
  const std::size_t digits = line.find_first_not_of("0123456789");
  if (digits != 0 && digits != std::string_view::npos &&
      kBlanks.find(line[digits]) != std::string_view::npos)
    return Trimmed(line.substr(digits));
  return line;
}

std::shared_ptr<const WordList> ReadWordList(const std::string& path, std::size_t maxWords,
                                             std::size_t maxBytes) {
  const std::string name = "The word list " + path;
  // Each distinct word once as it comes, with its line, so that repeats cost no memory.
  std::vector<std::string> words;
  std::vector<std::size_t> lines;
  std::unordered_set<std::string> seen;
  std::size_t line = 0;
  PgpArmour armour(name);
  const rtl::LineFileRules rules{name, maxBytes, rtl::NulRule::Refused, rtl::LineSource::AnyInput};
  const rtl::LinesRead read = rtl::ReadLines(path, rules, [&](std::string& text) {
    ++line;
    const std::optional<std::string_view> body = armour.BodyLine(text, line);
    const std::optional<std::string_view> word = body ? WordOfLine(*body) : std::nullopt;
    if (!word || !seen.emplace(*word).second)
      return true;
    if (words.size() == maxWords) {
      throw rtl::Error(name + " holds more than " +
                       rtl::IntToStr(static_cast<long long>(maxWords)) + " words: line " +
                       rtl::IntToStr(static_cast<long long>(line)) + " is one too many");
    }
    words.emplace_back(*word);
    lines.push_back(line);
    return true;
  });
  armour.CheckEnded();
  seen.clear();
  std::vector<std::string_view> views;
  views.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    read.ToUtf8(words[i]);
    if (const auto c = rtl::FirstControlCharacter(words[i])) {
      rtl::ThrowControlCharacter(
          *c,
          "The word on line " + rtl::IntToStr(static_cast<long long>(lines[i])) + " of " + path);
    }
    views.push_back(words[i]);
  }
  auto list = std::make_shared<const WordList>(name, views);
  if (list->Size() < 2)
    throw rtl::Error(name + " holds fewer than 2 distinct words");
  return list;
}

namespace {

std::string InCase(std::string_view word, WordCase wordCase) {
  std::u32string text = rtl::CodePointsOf(word, "A word");
  bool first = true;
  for (char32_t& c : text) {
    switch (wordCase) {
      case WordCase::AsListed:
      case WordCase::Random:  // a list in the random case holds each word in the three cases
        break;
      case WordCase::Lower:
        c = rtl::LowerCase(c);
        break;
      case WordCase::Upper:
        c = rtl::UpperCase(c);
        break;
      case WordCase::Title:
        if (first && rtl::IsLetter(c)) {
          c = rtl::TitleCase(c);
          first = false;
        }
        break;
    }
  }
  return rtl::EncodeUtf8(text);
}

// The built-in list's text in title case (only each word's first letter) or upper case. Its
// words are lower-case ASCII letters and hyphens, each beginning with a letter (built_in_words.cpp
// checks it), so a word's case is that of its bytes, and distinct words stay distinct.
std::string BuiltInTextInCase(bool everyLetter) {
  const WordList::Table table = BuiltInWordsTable();
  std::string text(table.text);
  for (std::size_t i = 0; i < table.ends.size(); ++i) {
    const std::size_t begin = i == 0 ? 0 : table.ends[i - 1];
    for (std::size_t k = begin; k < (everyLetter ? table.ends[i] : begin + 1); ++k) {
      if (text[k] >= 'a' && text[k] <= 'z')
        text[k] = static_cast<char>(text[k] - 'a' + 'A');
    }
  }
  return text;
}

// The built-in list in title or upper case, made once, on the table's ends as they are.
std::shared_ptr<const WordList> BuiltInWordsInCase(WordCase wordCase) {
  const auto view = [](const std::string& text) {
    const WordList::Table table = BuiltInWordsTable();
    return std::make_shared<const WordList>(BuiltInWordList()->Name(),
                                            WordList::Table{text, table.ends, table.longest});
  };
  if (wordCase == WordCase::Title) {
    static const std::string text = BuiltInTextInCase(false);
    static const std::shared_ptr<const WordList> title = view(text);
    return title;
  }
  static const std::string text = BuiltInTextInCase(true);
  static const std::shared_ptr<const WordList> upper = view(text);
  return upper;
}

}  // namespace

std::size_t CharactersOf(std::string_view word) {
  return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::shared_ptr<const WordList> WordsOfLength(std::shared_ptr<const WordList> list,
                                              std::optional<std::int32_t> shortest,
                                              std::optional<std::int32_t> longest,
                                              Setting setting) {
  if (!shortest && !longest)
    return list;
  const auto fits = [&](std::string_view word) {
    const auto n = static_cast<std::int64_t>(CharactersOf(word));
    return (!shortest || n >= *shortest) && (!longest || n <= *longest);
  };
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < list->Size(); ++i) {
    if (fits((*list)[i]))
      words.push_back((*list)[i]);
  }
  if (words.size() < 2) {
    const auto characters = [](std::int32_t n) {
      return rtl::IntToStr(n) + (n == 1 ? " character" : " characters");
    };
    const std::string lengths = shortest && longest && *shortest == *longest ? characters(*shortest)
                                : shortest && longest
                                    ? rtl::IntToStr(*shortest) + " to " + characters(*longest)
                                : shortest ? "at least " + characters(*shortest)
                                           : "at most " + characters(*longest);
    throw PlanError(setting, PlanFault::TooFewWords,
                    list->Name() + " holds fewer than 2 distinct words of " + lengths);
  }
  if (words.size() == list->Size())
    return list;
  return std::make_shared<const WordList>(list->Name(), words);
}

namespace {

// The list in a case by the general way: each word decoded, put in the case and encoded.
std::shared_ptr<const WordList> CasedByWord(const WordList& list, WordCase wordCase) {
  std::vector<std::string> words;
  words.reserve(list.Size() * (wordCase == WordCase::Random ? 3 : 1));
  for (std::size_t i = 0; i < list.Size(); ++i) {
    if (wordCase != WordCase::Random) {
      words.push_back(InCase(list[i], wordCase));
      continue;
    }
    for (const WordCase each : {WordCase::Lower, WordCase::Title, WordCase::Upper})
      words.push_back(InCase(list[i], each));
  }
  const std::vector<std::string_view> views(words.begin(), words.end());
  return std::make_shared<const WordList>(list.Name(), views);
}

}  // namespace

std::shared_ptr<const WordList> WordsInCase(std::shared_ptr<const WordList> list,
                                            WordCase wordCase) {
  if (wordCase == WordCase::AsListed)
    return list;
  if (list == BuiltInWordList()) {
    if (wordCase != WordCase::Random)
      return wordCase == WordCase::Lower ? list : BuiltInWordsInCase(wordCase);
    // Three forms of each of its words, made once.
    static const std::shared_ptr<const WordList> random = CasedByWord(*list, wordCase);
    return random;
  }
  auto cased = CasedByWord(*list, wordCase);
  if (cased->Size() < 2) {
    throw PlanError(Setting::WordList, PlanFault::TooFewWords,
                    list->Name() + " holds fewer than 2 distinct words in " +
                        std::string(rtl::NameIn(kWordCases, wordCase)) + " case");
  }
  return cased;
}

std::shared_ptr<const WordList> CharacterList(std::string name, std::u32string_view characters) {
  std::vector<std::string> each;
  each.reserve(characters.size());
  for (const char32_t c : characters)
    each.push_back(rtl::EncodeUtf8(std::u32string(1, c)));
  const std::vector<std::string_view> views(each.begin(), each.end());
  return std::make_shared<const WordList>(std::move(name), views);
}

const WordList& DigitList() {
  static const WordList digits("The digits", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  return digits;
}

namespace {

// Two sequences of code words read as one text, the first ahead by a suffix.
struct Dangling {
  std::string suffix;
  std::vector<std::size_t> ahead;
  std::vector<std::size_t> behind;
};

// Whether a sequence of code words is always read one way by the first byte of each part: when
// the separators' first bytes occur in no word, each word ends at the first of them; with no
// separator, when the words' first bytes occur nowhere else in a word, each word begins at one
// (the built-in list in title case).
bool SplitsByFirstBytes(const WordList& list, const WordList& separators) {
  bool marks[256] = {};
  const bool none = separators.Size() == 1 && separators[0].empty();
  for (std::size_t i = 0; i < (none ? list.Size() : separators.Size()); ++i) {
    const std::string_view part = none ? list[i] : separators[i];
    if (part.empty())
      return false;
    marks[static_cast<unsigned char>(part.front())] = true;
  }
  for (std::size_t i = 0; i < list.Size(); ++i) {
    for (std::size_t k = none ? 1 : 0; k < list[i].size(); ++k) {
      if (marks[static_cast<unsigned char>(list[i][k])])
        return false;
    }
  }
  return true;
}

// Sardinas and Patterson's test over the code words: two different sequences of code words (as
// indexes) that give the same text, or nothing.
std::optional<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> CodesReadAlike(
    const std::vector<std::string>& codes) {
  // Follow what is left over when one sequence of code words is a prefix of another; the code is
  // ambiguous exactly when a left-over is itself a code word.
  std::vector<std::size_t> sorted(codes.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(),
            [&](std::size_t a, std::size_t b) { return codes[a] < codes[b]; });
  std::unordered_map<std::string_view, std::size_t> indexOf;
  for (std::size_t i = 0; i < codes.size(); ++i)
    indexOf.emplace(codes[i], i);
  // The code words that begin with text, in code order.
  const auto startingWith = [&](std::string_view text, auto visit) {
    auto at = std::lower_bound(
        sorted.begin(), sorted.end(), text,
        [&](std::size_t i, std::string_view t) { return std::string_view(codes[i]) < t; });
    for (; at != sorted.end() && std::string_view(codes[*at]).starts_with(text); ++at)
      visit(*at);
  };

  std::vector<Dangling> pending;
  for (std::size_t c = 0; c < codes.size(); ++c) {
    startingWith(codes[c], [&](std::size_t d) {
      if (d != c)
        pending.push_back({codes[d].substr(codes[c].size()), {d}, {c}});
    });
  }
  std::unordered_set<std::string> seen;
  while (!pending.empty()) {
    Dangling state = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(state.suffix).second)
      continue;
    // The sequence behind takes one more code word e: e is the left-over (the two read alike),
    // a prefix of it (still behind), or longer than it (now ahead).
    if (const auto same = indexOf.find(state.suffix); same != indexOf.end()) {
      state.behind.push_back(same->second);
      return std::pair{state.ahead, state.behind};
    }
    for (std::size_t length = 1; length < state.suffix.size(); ++length) {
      if (const auto e = indexOf.find(std::string_view(state.suffix).substr(0, length));
          e != indexOf.end()) {
        Dangling next{state.suffix.substr(length), state.ahead, state.behind};
        next.behind.push_back(e->second);
        pending.push_back(std::move(next));
      }
    }
    startingWith(state.suffix, [&](std::size_t e) {
      if (codes[e].size() == state.suffix.size())
        return;
      Dangling next{codes[e].substr(state.suffix.size()), state.behind, state.ahead};
      next.ahead.push_back(e);
      pending.push_back(std::move(next));
    });
  }
  return std::nullopt;
}

}  // namespace

std::optional<ReadAlike> WordsReadAlike(const WordList& list, const WordList& separators) {
  // Each word with a separator after it is a code word; passphrases read back as their words and
  // separators exactly when these code words do (a separator after the last word changes
  // nothing: every separator is the same text, or one character, the last of both texts).
  if (SplitsByFirstBytes(list, separators))
    return std::nullopt;
  const std::size_t perWord = separators.Size();
  std::vector<std::string> codes;
  codes.reserve(list.Size() * perWord);
  for (std::size_t i = 0; i < list.Size(); ++i) {
    for (std::size_t j = 0; j < perWord; ++j)
      codes.push_back(std::string(list[i]).append(separators[j]));
  }
  const auto pair = CodesReadAlike(codes);
  if (!pair)
    return std::nullopt;
  const auto parts = [&](const std::vector<std::size_t>& sequence) {
    std::vector<WordAndSeparator> out;
    out.reserve(sequence.size());
    for (const std::size_t code : sequence)
      out.push_back({code / perWord, code % perWord});
    return out;
  };
  return ReadAlike{parts(pair->first), parts(pair->second)};
}

std::optional<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> WordsReadAlike(
    const WordList& list, std::string_view separator) {
  const WordList separators("The separator", std::vector<std::string_view>{separator});
  const auto pair = WordsReadAlike(list, separators);
  if (!pair)
    return std::nullopt;
  const auto words = [](const std::vector<WordAndSeparator>& parts) {
    std::vector<std::size_t> out;
    out.reserve(parts.size());
    for (const WordAndSeparator& part : parts)
      out.push_back(part.word);
    return out;
  };
  return std::pair{words(pair->first), words(pair->second)};
}

namespace {

constexpr std::string_view kNotReadBack = ", so passphrases would not read back as their words";

// Fails, naming setting, when a separator occurs inside a word.
void CheckInNoWord(const WordList& list, std::string_view separator, Setting setting,
                   std::string_view what) {
  for (std::size_t i = 0; i < list.Size(); ++i) {
    if (list[i].find(separator) != std::string_view::npos) {
      throw PlanError(setting, PlanFault::Ambiguous,
                      std::string(what) + " \"" + std::string(separator) +
                          "\" occurs in the word \"" + std::string(list[i]) + "\" of " +
                          list.NameInSentence() + std::string(kNotReadBack));
    }
  }
}

// Fails when two sequences of words read alike joined by the separator, naming them.
void CheckReadsBack(const WordList& list, std::string_view separator, const std::string& with) {
  const auto pair = WordsReadAlike(list, separator);
  if (!pair)
    return;
  const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
  const auto join = [&](const std::vector<std::size_t>& words) {
    std::string text;
    for (std::size_t n = 0; n < words.size(); ++n)
      text.append(n == 0 ? "" : separator).append(list[words[n]]);
    return text;
  };
  const auto shown = [&](const std::vector<std::size_t>& words) {
    std::string text;
    for (std::size_t n = 0; n < words.size(); ++n)
      text.append(n == 0 ? "" : " then ").append(quoted(list[words[n]]));
    return text;
  };
  throw PlanError(Setting::Separator, PlanFault::Ambiguous,
                  with + ", the words " + shown(pair->first) + " and the words " +
                      shown(pair->second) + " of " + list.NameInSentence() + " both read " +
                      quoted(join(pair->first)) + std::string(kNotReadBack));
}

}  // namespace

void CheckSeparator(const WordList& list, std::string_view separator, bool caseMarksStarts) {
  if (separator.empty()) {
    // Words run together are told apart by the case of their first letters, or not at all.
    if (!caseMarksStarts) {
      throw PlanError(Setting::Separator, PlanFault::Conflict,
                      "An empty separator runs the words together, as in \"" +
                          std::string(list[0]).append(list[list.Size() > 1 ? 1 : 0]) +
                          "\"; only the title or random word case marks where each word begins");
    }
    CheckReadsBack(list, separator, "With no separator");
    return;
  }
  CodePointsOfSetting(Setting::Separator, "The separator", separator);
  CheckInNoWord(list, separator, Setting::Separator, "The separator");
  // Inside no word, a separator may still run into the words beside it.
  CheckReadsBack(list, separator, "With the separator \"" + std::string(separator) + "\"");
}

std::shared_ptr<const WordList> CheckSeparatorSet(const WordList& list, std::string_view set) {
  const std::u32string characters =
      CodePointsOfSetting(Setting::SeparatorSet, "The separator set", set);
  if (characters.empty())
    throw PlanError(Setting::SeparatorSet, PlanFault::Conflict, "The separator set is empty");
  auto separators = CharacterList("The separator set", characters);
  // Each separator is one character that occurs in no word, so the first separator character
  // after a word's start ends the word: passphrases read back as their words and separators by
  // design, and there is nothing for WordsReadAlike to find.
  for (std::size_t i = 0; i < separators->Size(); ++i)
    CheckInNoWord(list, (*separators)[i], Setting::SeparatorSet, "The separator");
  return separators;
}

}  // namespace morvane::engine
