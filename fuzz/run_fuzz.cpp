// Fuzz target for a whole generation run (engine::Run) from arbitrary settings and masks.
//
// The input sets the class set, length, count (up to 251 rows, well past the workers' buffer
// slots, and up to 1536 characters in all), mask mode, enumeration, user list, special set (typed,
// up to 16 characters, or made up to 255 characters long) and mask; every other rule of the plan
// (look-alikes and named characters left out, every class at least once, minimum counts and
// pronounceable passwords, passphrases of the built-in list or of a list of the input's own in any
// case, and a cheap hash of every password); for passphrases, their styles (a separator set, pads
// of digits and symbols, bounds on the words' lengths, the random case, no separator); and the
// source: either a source that answers every Draw(n) from the input's bytes, so that the fuzzer
// steers the engine to the ends of every range, or the production RandomSource keyed with
// SeedForTesting from the input. A run may instead take its length and count as 32-bit numbers,
// to reach the size limits.
//
// Properties, beyond not crashing:
// - every Draw(n) asks for n >= 1;
// - a run over the size limits fails with the message naming the bound, before any row;
// - rows are made exactly when the settings call for them, one per count, the last returned;
//   a user list shorter than the count stops at the first missing name with
//   "List index out of bounds (<index>)" after reporting the rows before it;
// - settings the plan refuses (a mask, characters left out or a special set that is drawn from
//   that is not valid UTF-8 or holds a control character; a class left empty; every class or
//   minimum counts in a mask, in too few characters, for a class not ticked, with a special set
//   that shares a character with a counted class, or too large to count; a separator or
//   separator set that would not keep the words apart, an empty separator without the title or
//   random case, word lengths that leave too few words, a pad below 0) fail the run before any
//   row, with the plan's message; a refusal of two sequences that read alike names two
//   sequences that really do;
// - every row is valid UTF-8 (user names come in as the user-list reader makes them);
// - each row is its prefixes as given ("<k> - ", "<name>" and seven blanks) and then a password
//   whose length in characters (code points) follows the mask (up to its NUL) or the length
//   setting, and whose every character follows its rule: U is A-Z, L is a-z, N is 0-9, S is in
//   the special set (up to its NUL), ? and length mode are in the ticked classes or "*" with
//   none ticked, and any other mask character stands for itself; no character left out is drawn,
//   every class is in every password where asked and each class holds its minimum count, a
//   passphrase reads back exactly one way as its words of the list (of the lengths and in the
//   case asked for) joined by separators of the set, then its pad, and a hash is what crypt(3)
//   makes of its password;
// - on a fixed key, every ticked class and every special character appears once the draws that
//   could give it make its absence less likely than 2^-50, in the run's rows and in a sample
//   password of 200 characters from the input's class set;
// - on a fixed key, the production engine reports exactly the rows of the template engine, on
//   the calling thread and on worker threads with fixed keys, with the pool fill path the
//   input picks (every path this machine has), rows per chunk given or worked out from the
//   chunk's bytes, and a view that may stall so that the workers run ahead of it.
#include <crypt.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/engine.h"
#include "engine/parallel_run.h"
#include "fuzz/fuzz_check.h"
#include "rtl/errors.h"
#include "rtl/password_hash.h"
#include "rtl/utf8.h"
#include "tests/support/text_rows.h"
#include "tests/support/whole_text_lines.h"

namespace {

namespace engine = morvane::engine;

// Password characters of one run, beyond which an input is not run (it would be slow).
constexpr std::int32_t kMaxCharacters = 1536;
constexpr std::int32_t kSampleLength = 200;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::int32_t Int32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= std::uint32_t{Byte()} << (8 * i);
    return static_cast<std::int32_t>(value);
  }
  std::string Text(std::size_t maxLength) {
    const std::size_t length = Byte() % (maxLength + 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>(Byte());
    return text;
  }
  const std::uint8_t* Rest() const { return data_ + position_; }
  std::size_t RestSize() const { return size_ - position_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Answers each Draw(n) from the next input byte: 255 gives the top of the range, anything else
// its remainder; the bytes are used round and round, all zeros when there are none.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Draw(std::uint32_t n) {
    FUZZ_CHECK(n >= 1);
    const std::uint8_t byte = size_ == 0 ? 0 : data_[next_++ % size_];
    return byte == 255 ? n - 1 : byte % n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

using Key = std::array<std::uint8_t, 16>;

void Seed(engine::RandomSource& source, const Key& key) {
  std::uint8_t raw[16];
  std::copy(key.begin(), key.end(), raw);
  source.SeedForTesting(raw);
}

// The production source behind a type of its own, so that Run takes its template path.
class CheckedRandomSource {
 public:
  explicit CheckedRandomSource(const Key& key) { Seed(source_, key); }
  std::uint32_t Draw(std::uint32_t n) {
    FUZZ_CHECK(n >= 1);
    const std::uint32_t value = source_.Draw(n);
    FUZZ_CHECK(value < n);
    return value;
  }

 private:
  engine::RandomSource source_;
};

// Records the rows; may stall once, before taking row stallRow, so that workers run ahead.
class RecordingView : public morvane::testing::TextRowView {
 public:
  explicit RecordingView(std::size_t stallRow = 0) : stallRow_(stallRow) {}
  void TextRowReady(const std::string& row) override {
    if (rows.size() + 1 == stallRow_)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    rows.push_back(row);
  }
  std::vector<std::string> rows;

 private:
  std::size_t stallRow_;
};

// What a run did: the rows it reported, what it returned, and the message it failed with.
struct Outcome {
  std::vector<std::string> rows;
  std::string last;
  std::string error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class RunBody>
Outcome Capture(RunBody run, std::size_t stallRow = 0) {
  RecordingView view(stallRow);
  Outcome outcome;
  try {
    outcome.last = run(view);
  } catch (const morvane::rtl::Error& error) {
    outcome.error = error.what();
  }
  outcome.rows = std::move(view.rows);
  return outcome;
}

bool IsUpper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char32_t c) {
  return c >= '0' && c <= '9';
}

bool InTickedClasses(char32_t c, engine::ClassSet classSet, std::u32string_view specialSet) {
  if ((classSet & 15u) == 0)
    return c == '*';
  return ((classSet & engine::kUpper) && IsUpper(c)) ||
         ((classSet & engine::kLower) && IsLower(c)) ||
         ((classSet & engine::kDigit) && IsDigit(c)) ||
         ((classSet & engine::kSpecial) && specialSet.find(c) != std::u32string_view::npos);
}

// Code points of text the run accepted, so valid UTF-8.
std::u32string CodePoints(std::string_view text) {
  const auto decoded = morvane::rtl::DecodeUtf8(text);
  FUZZ_CHECK(decoded.has_value());
  return *decoded;
}

// The characters the settings leave out, as the plan's Exclusions would.
std::u32string LeftOut(const engine::GenerationSettings& settings) {
  std::u32string leftOut =
      morvane::rtl::DecodeUtf8(engine::UpToNul(settings.exclude)).value_or(std::u32string());
  if (settings.excludeSimilar) {
    for (const char c : engine::kSimilarCharacters)
      leftOut += static_cast<char32_t>(c);
  }
  return leftOut;
}

// The special set a run draws from: as typed up to its NUL ("?" when empty), without the
// characters left out.
std::u32string SpecialSetDrawn(const engine::GenerationSettings& settings) {
  std::u32string set =
      morvane::rtl::DecodeUtf8(engine::UpToNul(settings.specialSet)).value_or(std::u32string());
  if (set.empty())
    set.push_back(U'?');
  const std::u32string leftOut = LeftOut(settings);
  std::erase_if(set, [&](char32_t c) { return leftOut.find(c) != std::u32string::npos; });
  return set;
}

// The classes (as a ClassSet) the settings' positions draw from.
engine::ClassSet ClassesDrawn(const engine::GenerationSettings& settings,
                              std::u32string_view mask) {
  const engine::ClassSet ticked = settings.classSet & 15u;
  if (!settings.maskMode)
    return settings.length > 0 ? ticked : 0;
  engine::ClassSet drawn = 0;
  for (const char32_t c : mask) {
    drawn |= c == U'U'   ? engine::kUpper
             : c == U'L' ? engine::kLower
             : c == U'N' ? engine::kDigit
             : c == U'S' ? engine::kSpecial
             : c == U'?' ? ticked
                         : 0;
  }
  return drawn;
}

// A passphrase run's parts as worked out apart from the plan, or the refusal it must meet first.
struct PhraseModel {
  std::string failure;
  std::shared_ptr<const engine::WordList> words;  // of the lengths and in the case asked for
  std::vector<std::string> separators;            // each distinct one once
  std::vector<std::string> symbols;               // the pad's, each distinct one once
  std::unordered_set<std::string_view> wordSet;   // the words, to look up
};

std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Each distinct code point of text once, as UTF-8, in order.
std::vector<std::string> DistinctCharacters(std::string_view text) {
  std::vector<std::string> each;
  for (const char32_t c : CodePoints(text)) {
    const std::string one = morvane::rtl::EncodeUtf8(std::u32string(1, c));
    if (std::find(each.begin(), each.end(), one) == each.end())
      each.push_back(one);
  }
  return each;
}

std::string TextFailure(std::string_view text, std::string_view what) {
  namespace rtl = morvane::rtl;
  try {
    rtl::CheckNoControlCharacters(rtl::CodePointsOf(text, what), what);
  } catch (const rtl::Error& error) {
    return error.what();
  }
  return {};
}

PhraseModel WorkOutPhrase(const engine::GenerationSettings& settings);

// The model of the input's passphrases, worked out once an input: every run of one input has the
// same passphrase settings (the counts and names aside), and a list in three cases is slow to
// make under the sanitizers.
std::optional<PhraseModel> phraseOfInput;

const PhraseModel& ModelPhrase(const engine::GenerationSettings& settings) {
  if (!phraseOfInput)
    phraseOfInput = WorkOutPhrase(settings);
  return *phraseOfInput;
}

PhraseModel WorkOutPhrase(const engine::GenerationSettings& settings) {
  PhraseModel model;
  const auto fail = [&](std::string message) {
    model.failure = std::move(message);
    return model;
  };
  const auto min = settings.minWordLength;
  const auto max = settings.maxWordLength;
  if (min && *min < 1)
    return fail("The shortest word length must be at least 1, not " + std::to_string(*min));
  if (max && *max < 1)
    return fail("The longest word length must be at least 1, not " + std::to_string(*max));
  if (min && max && *min > *max) {
    return fail("The shortest word length, " + std::to_string(*min) + ", is above the longest, " +
                std::to_string(*max));
  }
  const auto& list = settings.wordList ? settings.wordList : engine::BuiltInWordList();
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < list->Size(); ++i) {
    const auto n = static_cast<std::int32_t>(CharacterCount((*list)[i]));
    if ((!min || n >= *min) && (!max || n <= *max))
      kept.push_back((*list)[i]);
  }
  if ((min || max) && kept.size() < 2) {
    const auto characters = [](std::int32_t n) {
      return std::to_string(n) + (n == 1 ? " character" : " characters");
    };
    const std::string lengths = min && max && *min == *max ? characters(*min)
                                : min && max ? std::to_string(*min) + " to " + characters(*max)
                                : min        ? "at least " + characters(*min)
                                             : "at most " + characters(*max);
    return fail(list->Name() + " holds fewer than 2 distinct words of " + lengths);
  }
  try {
    model.words = engine::WordsInCase(std::make_shared<const engine::WordList>(list->Name(), kept),
                                      settings.wordCase);
  } catch (const morvane::rtl::Error& error) {
    return fail(error.what());
  }
  const engine::WordList& words = *model.words;
  for (std::size_t i = 0; i < words.Size(); ++i)
    model.wordSet.insert(words[i]);
  const auto inAWord = [&](const std::string& separator) -> std::string {
    for (std::size_t i = 0; i < words.Size(); ++i) {
      if (words[i].find(separator) != std::string_view::npos) {
        return "The separator \"" + separator + "\" occurs in the word \"" + std::string(words[i]) +
               "\" of " + words.NameInSentence() +
               ", so passphrases would not read back as their words";
      }
    }
    return {};
  };
  std::string with;
  if (settings.separatorSet) {
    if (auto text = TextFailure(*settings.separatorSet, "The separator set"); !text.empty())
      return fail(text);
    model.separators = DistinctCharacters(*settings.separatorSet);
    if (model.separators.empty())
      return fail("The separator set is empty");
    for (const std::string& separator : model.separators) {
      if (auto found = inAWord(separator); !found.empty())
        return fail(found);
    }
  } else if (settings.separator.empty()) {
    if (settings.wordCase != engine::WordCase::Title &&
        settings.wordCase != engine::WordCase::Random) {
      // A list of the input's own may hold one distinct word as listed.
      return fail("An empty separator runs the words together, as in \"" + std::string(words[0]) +
                  std::string(words[words.Size() > 1 ? 1 : 0]) +
                  "\"; only the title or random word case marks where each word begins");
    }
    model.separators = {""};
    with = "With no separator";
  } else {
    if (auto text = TextFailure(settings.separator, "The separator"); !text.empty())
      return fail(text);
    if (auto found = inAWord(settings.separator); !found.empty())
      return fail(found);
    model.separators = {settings.separator};
    with = "With the separator \"" + settings.separator + "\"";
  }
  // The plan's test decides whether two sequences read alike; the pair it names must. A set's
  // separators are characters found in no word, so none of its sequences may read alike.
  const std::vector<std::string_view> views(model.separators.begin(), model.separators.end());
  const engine::WordList separators("separators", views);
  FUZZ_CHECK(separators.Size() == model.separators.size());
  if (const auto pair = engine::WordsReadAlike(words, separators)) {
    FUZZ_CHECK(!settings.separatorSet);
    const auto text = [&](const std::vector<engine::WordAndSeparator>& parts, bool last) {
      std::string joined;
      for (std::size_t n = 0; n < parts.size(); ++n) {
        joined += words[parts[n].word];
        if (last || n + 1 < parts.size())
          joined += separators[parts[n].separator];
      }
      return joined;
    };
    FUZZ_CHECK(pair->first != pair->second);
    FUZZ_CHECK(text(pair->first, true) == text(pair->second, true));
    const auto shown = [&](const std::vector<engine::WordAndSeparator>& parts) {
      std::string out = "the words ";
      for (std::size_t n = 0; n < parts.size(); ++n)
        out += (n == 0 ? "\"" : " then \"") + std::string(words[parts[n].word]) + "\"";
      return out;
    };
    return fail(with + ", " + shown(pair->first) + " and " + shown(pair->second) + " of " +
                words.NameInSentence() + " both read \"" + text(pair->first, false) +
                "\", so passphrases would not read back as their words");
  }
  if (settings.padDigits < 0)
    return fail("A pad of digits must not be below 0, not " + std::to_string(settings.padDigits));
  if (settings.padSymbols < 0) {
    return fail("A pad of symbols must not be below 0, not " + std::to_string(settings.padSymbols));
  }
  if (settings.padSymbols > 0) {
    const std::string_view set = engine::UpToNul(settings.specialSet);
    if (auto text = TextFailure(set, "The special set"); !text.empty())
      return fail(text);
    model.symbols = DistinctCharacters(set.empty() ? "?" : set);
  }
  return model;
}

// The ways a text reads as n words of the model joined by its separators, then its pad: the pad
// is the last characters, each of its kind, after a separator. Counts up to 2.
int Readings(std::string_view text, const engine::GenerationSettings& settings,
             const PhraseModel& model) {
  const auto n = static_cast<std::size_t>(settings.words);
  const std::size_t longest = model.words->LongestBytes();
  std::vector<std::string_view> ends;  // where the words may stop: the texts before the pad
  if (settings.padDigits > 0 || settings.padSymbols > 0) {
    std::u32string characters = CodePoints(text);
    const std::size_t pad = static_cast<std::size_t>(settings.padDigits) +
                            static_cast<std::size_t>(settings.padSymbols);
    if (characters.size() < pad)
      return 0;
    for (std::size_t i = 0; i < pad; ++i) {
      const char32_t c = characters[characters.size() - pad + i];
      const std::string one = morvane::rtl::EncodeUtf8(std::u32string(1, c));
      if (i < static_cast<std::size_t>(settings.padDigits)
              ? !IsDigit(c)
              : std::find(model.symbols.begin(), model.symbols.end(), one) == model.symbols.end())
        return 0;
    }
    characters.resize(characters.size() - pad);
    const std::string rest = morvane::rtl::EncodeUtf8(characters);
    const std::string_view before = text.substr(0, rest.size());
    for (const std::string& separator : model.separators) {
      if (before.ends_with(separator))
        ends.push_back(before.substr(0, before.size() - separator.size()));
    }
  } else {
    ends.push_back(text);
  }
  int readings = 0;
  for (const std::string_view wordsText : ends) {
    // ways[j][p]: the ways the first p bytes read as j words, each but the last with a separator.
    std::vector<std::vector<int>> ways(n + 1, std::vector<int>(wordsText.size() + 1));
    ways[0][0] = 1;
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t p = 0; p <= wordsText.size(); ++p) {
        if (ways[j][p] == 0)
          continue;
        for (const std::string& separator :
             j == 0 ? std::vector<std::string>{""} : model.separators) {
          if (wordsText.substr(p).starts_with(separator)) {
            const std::size_t q = p + separator.size();
            for (std::size_t length = 0; length <= longest && q + length <= wordsText.size();
                 ++length) {
              if (model.wordSet.contains(wordsText.substr(q, length))) {
                int& to = ways[j + 1][q + length];
                to = std::min(2, to + ways[j][p]);
              }
            }
          }
        }
      }
    }
    readings = std::min(2, readings + ways[n][wordsText.size()]);
  }
  return readings;
}

// phrase: the model of a passphrase run, in which a passphrase reads back one way only as its
// words, separators and pad.
void CheckPassword(std::string_view password, const engine::GenerationSettings& settings,
                   const PhraseModel* phrase) {
  if (settings.wordMode) {
    FUZZ_CHECK(phrase != nullptr && phrase->failure.empty());
    FUZZ_CHECK(Readings(password, settings, *phrase) == 1);
    return;
  }
  const std::u32string characters = CodePoints(password);
  const std::u32string specialSet = SpecialSetDrawn(settings);
  const std::u32string leftOut = LeftOut(settings);
  const auto keeps = [&](char32_t c) { return leftOut.find(c) == std::u32string::npos; };
  if (!settings.maskMode) {
    FUZZ_CHECK(characters.size() == static_cast<std::size_t>(std::max(settings.length, 0)));
    for (const char32_t c : characters)
      FUZZ_CHECK(InTickedClasses(c, settings.classSet, specialSet) && keeps(c));
    if (settings.eachClass) {
      FUZZ_CHECK(
          engine::HasEveryClass(password, settings.classSet, morvane::rtl::EncodeUtf8(specialSet)));
    }
    // Each class holds at least its count (the special set then shares no character with a
    // class that has one).
    std::array<std::int32_t, 4> held{};
    for (const char32_t c : characters) {
      held[0] += IsUpper(c);
      held[1] += IsLower(c);
      held[2] += IsDigit(c);
      held[3] += specialSet.find(c) != std::u32string::npos;
    }
    for (std::size_t k = 0; k < 4; ++k)
      FUZZ_CHECK(held[k] >= settings.minimumCount[k]);
    return;
  }
  const std::u32string mask = CodePoints(engine::UpToNul(settings.mask));
  FUZZ_CHECK(characters.size() == mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char32_t c = characters[i];
    switch (mask[i]) {
      case 'U':
        FUZZ_CHECK(IsUpper(c) && keeps(c));
        break;
      case 'L':
        FUZZ_CHECK(IsLower(c) && keeps(c));
        break;
      case 'N':
        FUZZ_CHECK(IsDigit(c) && keeps(c));
        break;
      case 'S':
        FUZZ_CHECK(specialSet.find(c) != std::u32string::npos);
        break;
      case '?':
        FUZZ_CHECK(InTickedClasses(c, settings.classSet, specialSet) && keeps(c));
        break;
      default:
        FUZZ_CHECK(c == mask[i]);  // a literal stays, left out or not
    }
  }
}

// The characters of one password under these settings, worked out apart from the engine: a
// mask's characters are its code points (every byte but a UTF-8 continuation byte begins one).
std::int64_t ReferenceLength(const engine::GenerationSettings& settings) {
  if (settings.wordMode)
    return std::max(settings.words, 0);
  if (!settings.maskMode)
    return std::max(settings.length, 0);
  const std::string_view mask = engine::UpToNul(settings.mask);
  return std::count_if(mask.begin(), mask.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The most UTF-8 bytes one password takes under these settings, worked out apart from the
// engine: a character of the special set may take as many bytes as its longest; a passphrase the
// longest words and the separators.
std::int64_t ReferenceBytes(const engine::GenerationSettings& settings) {
  if (settings.wordMode) {
    const PhraseModel& model = ModelPhrase(settings);
    const std::int64_t count = std::max(settings.words, 0);
    if (!model.failure.empty() || count == 0)
      return 0;
    const auto longest = [](const auto& texts) {
      std::int64_t bytes = 0;
      for (const auto& text : texts)
        bytes = std::max(bytes, static_cast<std::int64_t>(text.size()));
      return bytes;
    };
    const bool padded = settings.padDigits > 0 || settings.padSymbols > 0;
    return count * static_cast<std::int64_t>(model.words->LongestBytes()) +
           (count - 1 + (padded ? 1 : 0)) * longest(model.separators) + settings.padDigits +
           settings.padSymbols * longest(model.symbols);
  }
  std::int64_t special = 1;
  for (const char32_t c : SpecialSetDrawn(settings))
    special =
        std::max<std::int64_t>(special, static_cast<std::int64_t>(morvane::rtl::Utf8Length(c)));
  const bool ticksSpecial = (settings.classSet & engine::kSpecial) != 0;
  if (!settings.maskMode)
    return std::max(settings.length, 0) * (ticksSpecial ? special : 1);
  std::int64_t bytes = 0;
  for (const char32_t c :
       morvane::rtl::DecodeUtf8(engine::UpToNul(settings.mask)).value_or(std::u32string())) {
    bytes += c == U'S' || (c == U'?' && ticksSpecial)
                 ? special
                 : static_cast<std::int64_t>(morvane::rtl::Utf8Length(c));
  }
  return bytes;
}

// Whether the settings ask for minimum counts beyond every class at least once.
bool CountsGiven(const engine::GenerationSettings& settings) {
  return std::any_of(settings.minimumCount.begin(), settings.minimumCount.end(),
                     [](std::int32_t count) { return count != 0; });
}

// What every class at least once and minimum counts are refused with, apart from the engine's
// own checks; empty when they can be met.
std::string CountFailure(const engine::GenerationSettings& settings) {
  const bool counts = CountsGiven(settings);
  if (!settings.eachClass && !counts)
    return {};
  if (settings.maskMode)
    return "A mask already says the class of every character";
  const char* const names[4] = {"upper-case letters", "lower-case letters", "digits",
                                "special characters"};
  engine::MinimumCounts minimum{};
  std::int64_t least = 0;
  for (std::size_t c = 0; c < 4; ++c) {
    const bool ticked = (settings.classSet & (1u << c)) != 0;
    if (settings.minimumCount[c] > 0 && !ticked)
      return std::string("A minimum count of ") + names[c] + " needs them among the classes";
    minimum[c] =
        std::max<std::int64_t>(settings.minimumCount[c], settings.eachClass && ticked ? 1 : 0);
    least += minimum[c];
  }
  if (settings.length < least) {
    if (!counts) {
      return "A length of " + std::to_string(settings.length) + " cannot hold " +
             std::to_string(std::popcount(settings.classSet & 15u)) + " classes";
    }
    return "A length of " + std::to_string(settings.length) + " cannot hold the " +
           std::to_string(least) + " characters the minimum counts ask for";
  }
  // A pronounceable password's count holds the counts (PronounceableFailure).
  if (settings.pronounceable)
    return {};
  // A character of the special set drawn that a ticked class with a count, or beside the special
  // characters' count, also draws.
  const std::u32string specialSet =
      (settings.classSet & engine::kSpecial) ? SpecialSetDrawn(settings) : std::u32string();
  const std::u32string leftOut = LeftOut(settings);
  const std::string_view letters[3] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                       "0123456789"};
  for (std::size_t c = 0; c < 3; ++c) {
    if ((settings.classSet & (1u << c)) == 0 || (minimum[c] == 0 && minimum[3] == 0))
      continue;
    for (const char letter : letters[c]) {
      const auto code = static_cast<char32_t>(letter);
      if (leftOut.find(code) == std::u32string::npos &&
          specialSet.find(code) != std::u32string::npos) {
        return std::string("The special set holds ") + letter + ", one of the " + names[c] +
               ", so a password's count of each could not be told";
      }
    }
  }
  if (settings.length > 1'000'000) {
    return "A password length of " + std::to_string(settings.length) +
           " is too large; the largest is 1000000";
  }
  // The memory bound is the engine's own figure.
  const std::int64_t bytes = engine::CountedClasses::BytesFor(
      engine::kDrawModes[engine::DrawModeFor(settings.classSet)], minimum, settings.length);
  if (bytes > engine::kMaxCountingBytes) {
    return "Counting the passwords of " + std::to_string(settings.length) +
           " characters that meet these minimum counts would take " + std::to_string(bytes >> 20) +
           " MiB; the most it may take is 64 MiB";
  }
  return {};
}

// What pronounceable passwords are refused with, after the counts' own refusals. Whether the
// grammar makes any string of the length with the counts is the engine's count (the engine tests
// list every string of small lengths).
std::string PronounceableFailure(const engine::GenerationSettings& settings) {
  if (!settings.pronounceable)
    return {};
  if (settings.maskMode)
    return "A mask already says the class of every character";
  if ((settings.classSet & (engine::kUpper | engine::kLower)) == 0)
    return "Pronounceable passwords need letters: tick upper-case or lower-case letters";
  const std::u32string specialSet =
      (settings.classSet & engine::kSpecial) ? SpecialSetDrawn(settings) : std::u32string();
  for (const char32_t c : specialSet) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      return std::string("The special set holds ") + static_cast<char>(c) +
             ", which a pronounceable password could not tell from a letter or digit";
    }
  }
  if (settings.length > 1'000'000) {
    return "A password length of " + std::to_string(settings.length) +
           " is too large; the largest is 1000000";
  }
  engine::MinimumCounts minimum{};
  bool counts = false;
  for (std::size_t c = 0; c < 4; ++c) {
    const bool ticked = (settings.classSet & (1u << c)) != 0;
    minimum[c] =
        std::max<std::int64_t>(settings.minimumCount[c], settings.eachClass && ticked ? 1 : 0);
    counts = counts || minimum[c] != 0;
  }
  const std::int64_t length = std::max(settings.length, 0);
  engine::StringAutomaton automaton = engine::PronounceableAutomaton(
      settings.classSet, engine::Exclusions(LeftOut(settings), false), specialSet);
  const std::int64_t bytes = engine::CountedStrings::BytesFor(automaton, minimum, length);
  if (bytes > engine::kMaxCountingBytes) {
    return "Counting the pronounceable passwords of " + std::to_string(length) +
           " characters would take " + std::to_string(bytes >> 20) +
           " MiB; the most it may take is 64 MiB";
  }
  if (engine::CountedStrings(std::move(automaton), minimum, length).Total().IsZero()) {
    return counts ? "No pronounceable password of length " + std::to_string(length) +
                        " meets these minimum counts"
                  : "No pronounceable password has a length of " + std::to_string(length);
  }
  return {};
}

// What a run that makes rows may fail with before any row, by the plan's rules worked out apart
// from it (several where the plan may name any of a few classes left empty); none when it is
// sound.
std::vector<std::string> PlanFailures(const engine::GenerationSettings& settings) {
  namespace rtl = morvane::rtl;
  const auto textFailure = [](std::string_view text, std::string_view what) -> std::string {
    try {
      rtl::CheckNoControlCharacters(rtl::CodePointsOf(text, what), what);
    } catch (const rtl::Error& error) {
      return error.what();
    }
    return {};
  };
  if (settings.wordMode) {
    const PhraseModel& model = ModelPhrase(settings);
    if (!model.failure.empty())
      return {model.failure};
    return {};
  }
  if (settings.maskMode) {
    if (auto text = textFailure(engine::UpToNul(settings.mask), "The mask"); !text.empty())
      return {text};
  }
  if (auto text = textFailure(engine::UpToNul(settings.exclude), "The characters to leave out");
      !text.empty())
    return {text};
  const std::u32string mask =
      settings.maskMode ? *rtl::DecodeUtf8(engine::UpToNul(settings.mask)) : std::u32string();
  const engine::ClassSet drawn = ClassesDrawn(settings, mask);
  if ((drawn & engine::kSpecial) && !engine::UpToNul(settings.specialSet).empty()) {
    if (auto text = textFailure(engine::UpToNul(settings.specialSet), "The special set");
        !text.empty())
      return {text};
  }
  // Any class drawn from that the characters left out empty.
  const std::u32string leftOut = LeftOut(settings);
  std::vector<std::string> leftEmpty;
  const std::string_view letters[3] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                       "0123456789"};
  for (int k = 0; k < 3; ++k) {
    const bool empty = std::all_of(letters[k].begin(), letters[k].end(), [&](char c) {
      return leftOut.find(static_cast<char32_t>(c)) != std::u32string::npos;
    });
    if ((drawn & (1u << k)) && empty)
      leftEmpty.push_back(engine::LeftEmptyMessage(static_cast<engine::CharacterClass>(k)));
  }
  if ((drawn & engine::kSpecial) && SpecialSetDrawn(settings).empty()) {
    engine::GenerationSettings similarOnly;
    similarOnly.specialSet = settings.specialSet;
    similarOnly.excludeSimilar = settings.excludeSimilar;
    leftEmpty.push_back(settings.excludeSimilar && SpecialSetDrawn(similarOnly).empty()
                            ? "The special set holds only look-alike characters"
                            : engine::LeftEmptyMessage(engine::CharacterClass::Special));
  }
  if (!leftEmpty.empty())
    return leftEmpty;
  if (std::string failure = CountFailure(settings); !failure.empty())
    return {failure};
  if (std::string failure = PronounceableFailure(settings); !failure.empty())
    return {failure};
  return {};
}

bool Refused(const Outcome& outcome, const std::vector<std::string>& failures) {
  return outcome.rows.empty() && outcome.last.empty() &&
         std::find(failures.begin(), failures.end(), outcome.error) != failures.end();
}

bool ShouldMakeRows(const engine::GenerationSettings& settings) {
  if (settings.wordMode)
    return settings.words >= 1 && settings.count >= 1;
  return (settings.maskMode ? !engine::UpToNul(settings.mask).empty()
                            : (settings.classSet & 15u) != 0) &&
         settings.count >= 1;
}

// What a run over the size limits (or with settings the plan refuses) fails with, or nothing for
// a run within them.
std::vector<std::string> SizeFailures(const engine::GenerationSettings& settings) {
  if (!ShouldMakeRows(settings))
    return {};
  // The rules are looked at first: what they make is what the sizes count.
  if (std::vector<std::string> failures = PlanFailures(settings); !failures.empty())
    return failures;
  const std::int64_t count = settings.count;
  const std::int64_t bytes = ReferenceBytes(settings);
  if (settings.wordMode) {
    if (settings.words > 1000) {
      return {"A passphrase of " + std::to_string(settings.words) +
              " words is too large; the largest is 1000"};
    }
    if (bytes > 1'000'000) {
      return {"A passphrase of " + std::to_string(settings.words) + " words of up to " +
              std::to_string(ModelPhrase(settings).words->LongestBytes()) +
              " bytes is too large; a passphrase takes at most 1000000 bytes"};
    }
  } else if (ReferenceLength(settings) > 1'000'000) {
    return {"A password length of " + std::to_string(ReferenceLength(settings)) +
            " is too large; the largest is 1000000"};
  }
  if (count > 10'000'000) {
    return {"A count of " + std::to_string(count) +
            " passwords is too large; the largest is 10000000"};
  }
  if (settings.wordMode && bytes * count > 1'000'000'000) {
    return {"A run of " + std::to_string(count) + " passphrases of up to " + std::to_string(bytes) +
            " bytes is too large; a run makes at most 1000000000 bytes " + "in all"};
  }
  const std::int64_t length = ReferenceLength(settings);
  if (!settings.wordMode && length * count > 1'000'000'000) {
    return {"A run of " + std::to_string(count) + " passwords of " + std::to_string(length) +
            " characters is too large; a run makes at most 1000000000 characters in all"};
  }
  if (settings.hash) {
    const auto longest =
        static_cast<std::int64_t>(morvane::rtl::LongestHashedPassword(*settings.hash));
    if (bytes > longest) {
      return {"A password of up to " + std::to_string(bytes) +
              " bytes is too long to hash; the longest is " + std::to_string(longest) + " bytes"};
    }
  }
  return {};
}

// Rows a run reports, or reaches before it fails for want of a user name.
std::size_t RowsReached(const engine::GenerationSettings& settings) {
  if (!ShouldMakeRows(settings))
    return 0;
  std::size_t rows = static_cast<std::size_t>(settings.count);
  if (settings.userListActive)
    rows = std::min(rows, settings.userNames.size() + 1);
  return rows;
}

std::string Prefix(const engine::GenerationSettings& settings, std::size_t k) {
  std::string prefix;
  if (settings.enumerate)
    prefix += std::to_string(k) + " - ";
  if (settings.userListActive)
    prefix += settings.userNames[k - 1] + "       ";
  return prefix;
}

// hashed: the outcome is the production run's, which hashes each password where the settings
// ask (the reference run makes the passwords alone).
void CheckOutcome(const Outcome& outcome, const engine::GenerationSettings& settings,
                  bool hashed = false) {
  if (!ShouldMakeRows(settings)) {
    FUZZ_CHECK(outcome == Outcome{});
    return;
  }
  if (const std::vector<std::string> failures = PlanFailures(settings); !failures.empty()) {
    FUZZ_CHECK(Refused(outcome, failures));
    return;
  }
  const std::size_t names = settings.userNames.size();
  const auto count = static_cast<std::size_t>(settings.count);
  if (settings.userListActive && names < count) {
    FUZZ_CHECK(outcome.error == "List index out of bounds (" + std::to_string(names) + ")");
    FUZZ_CHECK(outcome.rows.size() == names && outcome.last.empty());
  } else {
    FUZZ_CHECK(outcome.error.empty());
    FUZZ_CHECK(outcome.rows.size() == count && outcome.last == outcome.rows.back());
  }
  const PhraseModel* phrase = settings.wordMode ? &ModelPhrase(settings) : nullptr;
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    const std::string prefix = Prefix(settings, i + 1);
    std::string_view row = outcome.rows[i];
    FUZZ_CHECK(morvane::rtl::IsValidUtf8(row));
    FUZZ_CHECK(row.starts_with(prefix));
    row.remove_prefix(prefix.size());
    if (hashed && settings.hash) {
      // The hash follows the password after a blank, and is crypt(3)'s of it.
      const std::size_t blank = row.rfind(' ');
      FUZZ_CHECK(blank != std::string_view::npos);
      const std::string password(row.substr(0, blank));
      const std::string hash(row.substr(blank + 1));
      crypt_data data{};
      const char* again = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
      FUZZ_CHECK(again != nullptr && hash == again);
      row = row.substr(0, blank);
    }
    CheckPassword(row, settings, phrase);
  }
}

// The production run's rows without their hashes: the salts are random, and the reference run
// makes none. Each hash has been checked against its password (CheckOutcome).
Outcome WithoutHashes(Outcome outcome, const engine::GenerationSettings& settings) {
  if (!settings.hash)
    return outcome;
  const auto cut = [](std::string& row) {
    if (const std::size_t blank = row.rfind(' '); blank != std::string::npos)
      row.resize(blank);
  };
  for (std::string& row : outcome.rows)
    cut(row);
  cut(outcome.last);
  return outcome;
}

// Every ticked class and every special character must turn up once the characters that could
// be it make its absence implausible. Each character drawn by a mode is of a ticked class with
// at least the smallest share any mode with that many classes gives (51/49, 34/33/33,
// 26/25/25/24 in a hundred), and a special character is one of the set's characters with equal
// chances; so a class or character missing where the sum of ln(1 - p) over the characters that
// could be it is below ln(2^-50) means a fault, not bad luck, on any key.
class PresenceCheck {
 public:
  explicit PresenceCheck(const engine::GenerationSettings& settings)
      : specialSet_(SpecialSetDrawn(settings)) {
    for (const char32_t c : specialSet_) {
      if (specialCopies_[c]++ == 0)
        specialCodes_.push_back(c);
    }
  }

  // A character drawn from the classes in classes (a mode's, or one class for U, L, N, S).
  void Add(char32_t c, engine::ClassSet classes, bool fromMode) {
    static constexpr double kLeastShare[5] = {0, 1.0, 0.49, 0.33, 0.24};
    const int ticked = std::popcount(classes & 15u);
    const double share = fromMode ? kLeastShare[ticked] : 1.0;
    const engine::ClassSet kinds[3] = {engine::kUpper, engine::kLower, engine::kDigit};
    const bool is[3] = {IsUpper(c), IsLower(c), IsDigit(c)};
    for (int k = 0; k < 3; ++k) {
      if (classes & kinds[k]) {
        AddChance(classLog_[k], share);
        seenClass_[k] = seenClass_[k] || is[k];
      }
    }
    if (classes & engine::kSpecial) {
      for (const char32_t code : specialCodes_) {
        AddChance(specialLog_[code],
                  share * specialCopies_[code] / static_cast<double>(specialSet_.size()));
      }
      seenSpecial_[c] = true;
    }
  }

  void Check() const {
    for (int k = 0; k < 3; ++k)
      FUZZ_CHECK(classLog_[k] >= kImplausible || seenClass_[k]);
    for (const char32_t code : specialCodes_) {
      const auto log = specialLog_.find(code);
      FUZZ_CHECK(log == specialLog_.end() || log->second >= kImplausible ||
                 seenSpecial_.contains(code));
    }
  }

 private:
  static constexpr double kImplausible = -50 * 0.69314718055994531;  // ln(2^-50)

  static void AddChance(double& logAbsent, double p) {
    logAbsent += p >= 1.0 ? -1e300 : std::log1p(-p);
  }

  std::u32string specialSet_;
  std::map<char32_t, int> specialCopies_;
  std::vector<char32_t> specialCodes_;  // each character of the set once
  double classLog_[3] = {};
  bool seenClass_[3] = {};
  std::map<char32_t, double> specialLog_;
  std::map<char32_t, bool> seenSpecial_;
};

void CheckPresence(const Outcome& outcome, const engine::GenerationSettings& settings) {
  if (outcome.rows.empty() || settings.wordMode || settings.hash)
    return;  // nothing drawn, and the text may be one the run refused; or not characters alone
  // Minimum counts change each class's chance beyond its share, and may leave a class no room;
  // pronounceable passwords draw by their grammar.
  if (CountsGiven(settings) || settings.pronounceable)
    return;
  PresenceCheck presence(settings);
  const std::u32string mask =
      settings.maskMode ? CodePoints(engine::UpToNul(settings.mask)) : std::u32string();
  const engine::ClassSet ticked = settings.classSet & 15u;
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    const std::u32string password =
        CodePoints(std::string_view(outcome.rows[i]).substr(Prefix(settings, i + 1).size()));
    for (std::size_t j = 0; j < password.size(); ++j) {
      const char32_t rule = settings.maskMode ? mask[j] : U'?';
      switch (rule) {
        case 'U':
          presence.Add(password[j], engine::kUpper, false);
          break;
        case 'L':
          presence.Add(password[j], engine::kLower, false);
          break;
        case 'N':
          presence.Add(password[j], engine::kDigit, false);
          break;
        case 'S':
          presence.Add(password[j], engine::kSpecial, false);
          break;
        case '?':
          if (ticked != 0)
            presence.Add(password[j], ticked, true);
          break;
        default:
          break;  // a literal: drawn from nothing
      }
    }
  }
  presence.Check();
}

// A sample password long enough that every class of the input's class set must turn up in it
// (a class of four has 0.76^200, about 2^-79, of being missing), whatever the input's length
// and count: so the fuzzer meets a class set drawn by the wrong mode as soon as it ticks it.
void CheckSample(const engine::GenerationSettings& settings, const Key& key) {
  engine::GenerationSettings sample;
  sample.classSet = settings.classSet;
  sample.specialSet = settings.specialSet;
  sample.length = kSampleLength;
  sample.count = 1;
  const Outcome outcome = Capture([&](auto& view) {
    CheckedRandomSource source(key);
    return morvane::testing::RunSettings(sample, view, source);
  });
  CheckOutcome(outcome, sample);
  CheckPresence(outcome, sample);
}

Key WorkerKey(const Key& key, unsigned worker) {
  Key workerKey = key;
  workerKey[15] ^= static_cast<std::uint8_t>(0x5B * (worker + 1));
  return workerKey;
}

// The rows the production run on worker threads must report: chunk c of rowsPerChunk rows is
// made by the worker that took it (chunkWorker[c]), from that worker's own source in the order
// of its chunks, so each worker's passwords are those of a plain run keyed as the worker is.
Outcome ExpectedOnWorkers(const engine::GenerationSettings& settings, const Key& key,
                          const std::vector<int>& chunkWorker, std::size_t rowsPerChunk) {
  const std::size_t rows = RowsReached(settings);
  const auto workerOfRow = [&](std::size_t k) { return chunkWorker[(k - 1) / rowsPerChunk]; };
  const int workers = *std::max_element(chunkWorker.begin(), chunkWorker.end()) + 1;
  std::vector<std::size_t> rowsOfWorker(static_cast<std::size_t>(workers));
  for (std::size_t k = 1; k <= rows; ++k) {
    const int w = workerOfRow(k);
    FUZZ_CHECK(w >= 0);  // every chunk up to the last row reported was taken
    ++rowsOfWorker[static_cast<std::size_t>(w)];
  }

  std::vector<std::vector<std::string>> passwords(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    engine::GenerationSettings plain = settings;
    plain.enumerate = false;
    plain.userListActive = false;
    plain.count = static_cast<std::int32_t>(rowsOfWorker[static_cast<std::size_t>(w)]);
    CheckedRandomSource source(WorkerKey(key, static_cast<unsigned>(w)));
    passwords[static_cast<std::size_t>(w)] =
        Capture([&](auto& view) {
          return morvane::testing::RunSettings(plain, view, source);
        }).rows;
  }

  Outcome expected;
  std::vector<std::size_t> used(static_cast<std::size_t>(workers));
  for (std::size_t k = 1; k <= rows; ++k) {
    if (settings.userListActive && k > settings.userNames.size()) {
      expected.error = "List index out of bounds (" + std::to_string(k - 1) + ")";
      return expected;
    }
    const auto w = static_cast<std::size_t>(workerOfRow(k));
    expected.rows.push_back(Prefix(settings, k) + passwords[w][used[w]++]);
  }
  expected.last = expected.rows.back();
  return expected;
}

// How the production runs are driven: read from the input.
struct Drive {
  engine::FillPath herePath = engine::FillPath::Scalar;
  engine::FillPath workerPath = engine::FillPath::Scalar;
  unsigned workers = 2;
  std::size_t rowsPerChunk = 1;  // 0: worked out from chunkBytes
  std::size_t chunkBytes = 1;
  std::size_t stallRow = 0;  // 0: the view never stalls
};

// Two bits name a fill path; one this machine lacks runs as the scalar path.
engine::FillPath PathFrom(unsigned bits) {
  static_assert(std::size(engine::kFillPaths) <= 4);
  return engine::kFillPaths[bits % 4 % std::size(engine::kFillPaths)];
}

void CheckEveryPath(const engine::GenerationSettings& settings, const Key& key,
                    const Drive& drive) {
  // The template engine over a source it cannot tell from any other.
  const Outcome plain = Capture([&](auto& view) {
    CheckedRandomSource source(key);
    return morvane::testing::RunSettings(settings, view, source);
  });
  CheckOutcome(plain, settings);
  CheckPresence(plain, settings);
  CheckSample(settings, key);

  // The production engine on the calling thread: the same keystream, so the same rows.
  const Outcome here = Capture([&](auto& view) {
    engine::RandomSource source;
    Seed(source, key);
    engine::RunThreads threads;
    threads.workers = 1;
    threads.fillPath = drive.herePath;
    return morvane::testing::RunSettings(settings, view, source, threads);
  });
  CheckOutcome(here, settings, true);
  FUZZ_CHECK(WithoutHashes(here, settings) == plain);

  // The production engine on worker threads with fixed keys.
  engine::RunThreads threads;
  threads.workers = drive.workers;
  threads.rowsPerChunk = drive.rowsPerChunk;
  threads.chunkBytes = drive.chunkBytes;
  threads.minimumCharacters = 0;
  threads.minimumWords = 0;
  threads.fillPath = drive.workerPath;
  threads.keyWorker = [&](engine::RandomSource& source, unsigned worker) {
    Seed(source, WorkerKey(key, worker));
  };
  const std::size_t rows = RowsReached(settings);
  // A hashed run makes one row per chunk unless told otherwise.
  const std::size_t rowsPerChunk =
      drive.rowsPerChunk != 0 ? drive.rowsPerChunk
      : settings.hash         ? 1
                              : std::max<std::size_t>(
                            1, drive.chunkBytes / static_cast<std::size_t>(std::max<std::int64_t>(
                                                      ReferenceBytes(settings), 1)));
  const std::size_t chunks = (rows + rowsPerChunk - 1) / rowsPerChunk;
  // Workers take the next free chunk, so which worker made which rows is learnt, not assumed.
  // Each chunk is taken once, so each slot is written by one thread only.
  std::vector<int> chunkWorker(std::max<std::size_t>(chunks, 1), -1);
  threads.chunkTaken = [&](std::size_t chunk, unsigned worker) {
    FUZZ_CHECK(chunk < chunkWorker.size() && chunkWorker[chunk] == -1);
    chunkWorker[chunk] = static_cast<int>(worker);
  };
  const Outcome onWorkers = Capture(
      [&](auto& view) {
        engine::RandomSource source;
        Seed(source, key);
        return morvane::testing::RunSettings(settings, view, source, threads);
      },
      drive.stallRow);
  CheckOutcome(onWorkers, settings, true);
  if (rows == 0 || !PlanFailures(settings).empty()) {
    FUZZ_CHECK(onWorkers == plain);
    return;
  }
  // With fewer than two chunks the run stays on the calling thread and its source.
  const Outcome expected =
      chunks < 2 ? plain : ExpectedOnWorkers(settings, key, chunkWorker, rowsPerChunk);
  FUZZ_CHECK(WithoutHashes(onWorkers, settings) == expected);
}

// A run over the size limits fails with the message naming the bound before any row, from
// either engine; a run within them is only made when it is small.
bool CheckSizeLimits(const engine::GenerationSettings& settings) {
  const std::vector<std::string> expected = SizeFailures(settings);
  if (expected.empty()) {
    engine::PlanRun(settings);  // must not throw
    // Rows of empty passwords cost too.
    return RowsReached(settings) *
               static_cast<std::size_t>(std::max<std::int64_t>(ReferenceLength(settings), 1)) <=
           static_cast<std::size_t>(kMaxCharacters);
  }
  const Key key{};
  const Outcome plain = Capture([&](auto& view) {
    CheckedRandomSource source(key);
    return morvane::testing::RunSettings(settings, view, source);
  });
  FUZZ_CHECK(Refused(plain, expected));
  const Outcome production = Capture([&](auto& view) {
    engine::RandomSource source;
    Seed(source, key);
    return morvane::testing::RunSettings(settings, view, source);
  });
  FUZZ_CHECK(WithoutHashes(production, settings) == plain);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  phraseOfInput.reset();
  Input input(data, size);
  engine::GenerationSettings settings;
  const std::uint8_t flags = input.Byte();
  settings.maskMode = flags & 1;
  settings.enumerate = flags & 2;
  settings.userListActive = flags & 4;
  const bool byteSource = flags & 8;
  settings.classSet = flags >> 4;
  // shape: 1 sizes as 32-bit numbers, 2 a made special set, 4 a name for every row,
  // 8..16 the calling thread's fill path, 32..64 the workers', 128 rows per chunk from bytes.
  const std::uint8_t shape = input.Byte();
  if (shape & 1) {
    settings.length = input.Int32();
    settings.count = input.Int32();
  } else {
    settings.length = static_cast<std::int8_t>(input.Byte()) % 13;  // -12 .. 12
    // -4 .. 251, and at most kMaxCharacters in all, so that an input takes well under a second.
    settings.count = std::min<std::int32_t>(static_cast<std::int32_t>(input.Byte()) - 4,
                                            kMaxCharacters / std::max(settings.length, 1));
  }
  const std::uint8_t namesByte = input.Byte();
  if (shape & 2) {
    // start, step, length: up to 255 characters, past what the vector loops hold in registers.
    const std::uint8_t start = input.Byte();
    const std::uint8_t step = input.Byte();
    const std::size_t length = input.Byte();
    // Code points as UTF-8: every byte value, a control character moved past Latin-1
    // (U+0100 ..), so that a long set is drawn from rather than refused.
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<char32_t>(static_cast<std::uint8_t>(start + i * step));
      morvane::rtl::AppendUtf8(settings.specialSet,
                               morvane::rtl::IsControlCharacter(c) ? c + 0x100 : c);
    }
  } else {
    settings.specialSet = input.Text(16);
  }
  // Callers hand the engine a set with at least one character before any NUL.
  if (engine::UpToNul(settings.specialSet).empty())
    settings.specialSet.assign(1, '?');
  settings.mask = input.Text(16);
  if (shape & 4) {
    const std::size_t names = std::clamp<std::int64_t>(settings.count, 0, 300);
    for (std::size_t i = 0; i < names; ++i)
      settings.userNames.push_back(std::to_string(i % (namesByte + 1)));
  } else {
    for (std::size_t i = 0; i < namesByte % 6u; ++i)
      settings.userNames.push_back(morvane::testing::UserListText(input.Text(6)));  // as read
  }

  // rules: 1 look-alikes left out, 2 minimum counts (and every class), 4 characters named left
  // out, 8 passphrases (16 of a list of the input's own, 32..64 their case), 128 a cheap hash of
  // every password.
  const std::uint8_t rules = input.Byte();
  settings.excludeSimilar = rules & 1;
  settings.eachClass = rules & 2;
  if (rules & 2) {
    // Minimum counts of 0 .. 3 for U, L, N and S, two bits each; then whether every class at
    // least once stays.
    const std::uint8_t counts = input.Byte();
    for (std::size_t c = 0; c < 4; ++c)
      settings.minimumCount[c] = (counts >> (2 * c)) & 3;
    const std::uint8_t more = input.Byte();
    settings.eachClass = more & 1;
    settings.pronounceable = more & 2;
  }
  if (rules & 4)
    settings.exclude = input.Text(8);
  if (rules & 8) {
    settings.wordMode = true;
    settings.words = settings.length;
    settings.separator = input.Text(3);
    if (rules & 16) {
      std::vector<std::string> words;
      for (std::size_t i = 0, n = 2 + input.Byte() % 5; i < n; ++i)
        words.push_back(morvane::testing::UserListText(input.Text(5)));  // as a file gives them
      const std::vector<std::string_view> views(words.begin(), words.end());
      settings.wordList = std::make_shared<const engine::WordList>("The word list w", views);
    }
    settings.wordCase = static_cast<engine::WordCase>((rules >> 5) & 3);
    // phrase: 1 a separator set instead, 2 pad digits, 4 pad symbols, 8 a shortest and 16 a
    // longest word length, 32 the random case, 64 no separator.
    const std::uint8_t phrase = input.Byte();
    if (phrase & 1)
      settings.separatorSet = input.Text(4);
    if (phrase & 2)
      settings.padDigits = static_cast<std::int8_t>(input.Byte()) % 4;  // -3 .. 3
    if (phrase & 4)
      settings.padSymbols = static_cast<std::int8_t>(input.Byte()) % 4;
    if (phrase & 8)
      settings.minWordLength = static_cast<std::int8_t>(input.Byte()) % 7;  // -6 .. 6
    if (phrase & 16)
      settings.maxWordLength = static_cast<std::int8_t>(input.Byte()) % 7;
    if (phrase & 32)
      settings.wordCase = engine::WordCase::Random;
    if (phrase & 64)
      settings.separator.clear();
  }
  if (rules & 128) {
    // A few rows at most: each hash costs a millisecond or so.
    settings.hash = morvane::rtl::HashMethod::Sha256Crypt;
    settings.count = std::min(settings.count, 3);
  }

  if (shape & 1) {
    if (!CheckSizeLimits(settings))
      return 0;
  }

  if (byteSource) {
    // Bytes used round and round may answer every draw of a number below a count with one above
    // it: a source that is not random can make that draw for ever.
    settings.eachClass = false;
    settings.minimumCount = {};
    settings.pronounceable = false;
    const Outcome outcome = Capture([&](auto& view) {
      ByteSource source(input.Rest(), input.RestSize());
      return morvane::testing::RunSettings(settings, view, source);
    });
    CheckOutcome(outcome, settings);
    CheckSample(settings, Key{});
    return 0;
  }
  Drive drive;
  drive.herePath = PathFrom(shape >> 3);
  drive.workerPath = PathFrom(shape >> 5);
  const std::uint8_t threadsByte = input.Byte();
  drive.workers = 2 + threadsByte % 2;
  if (shape & 128) {
    drive.rowsPerChunk = 0;
    drive.chunkBytes = 1 + (threadsByte >> 1) % 40;
  } else {
    drive.rowsPerChunk = 1 + (threadsByte >> 1) % 3;
  }
  drive.stallRow = input.Byte() % 8;
  Key key{};
  std::copy_n(input.Rest(), std::min<std::size_t>(key.size(), input.RestSize()), key.begin());
  CheckEveryPath(settings, key, drive);
  return 0;
}
