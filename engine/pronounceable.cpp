#include "engine/pronounceable.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

namespace morvane::engine {

namespace {

// The grammar's units (docs/pronounceable.md). A consonant run is one consonant unit and a vowel
// run one vowel unit; runs alternate, so a string has one reading.
constexpr std::string_view kSingleConsonants[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m",
                                                  "n", "p", "r", "s", "t", "v", "w", "x", "y", "z"};
// Clusters a chunk may begin with (and hold inside).
constexpr std::string_view kOnsets[] = {
    "bl", "br", "ch", "cl",  "cr",  "dr",  "fl",  "fr",  "gl",  "gr",  "kl", "kn", "ph",
    "pl", "pr", "sc", "sh",  "sk",  "sl",  "sm",  "sn",  "sp",  "st",  "sw", "th", "tr",
    "tw", "wh", "wr", "chr", "sch", "scr", "shr", "spl", "spr", "str", "thr"};
// Clusters a chunk may end with (and hold inside).
constexpr std::string_view kCodas[] = {"ch", "ck", "ct", "ft", "ld", "lf", "lk", "lm",  "lp",
                                       "lt", "mp", "nd", "ng", "nk", "ns", "nt", "ph",  "pt",
                                       "rb", "rd", "rf", "rg", "rk", "rl", "rm", "rn",  "rp",
                                       "rs", "rt", "sh", "sk", "sp", "st", "th", "nch", "rch"};
// Clusters only inside a chunk.
constexpr std::string_view kInner[] = {"bb", "dd", "ff", "gg", "ll", "mm",
                                       "nn", "pp", "rr", "ss", "tt"};
constexpr std::string_view kVowelUnits[] = {"a",  "e",  "i",  "o",  "u",  "ai", "au", "ea",
                                            "ee", "ei", "ie", "oa", "oi", "oo", "ou", "ue"};

bool IsVowel(char letter) {
  return std::string_view("aeiou").find(letter) != std::string_view::npos;
}

template <std::size_t N>
bool In(const std::string_view (&units)[N], std::string_view run) {
  return std::find(std::begin(units), std::end(units), run) != std::end(units);
}

template <std::size_t N>
bool BeginsOne(const std::string_view (&units)[N], std::string_view run) {
  return std::any_of(std::begin(units), std::end(units),
                     [&](std::string_view unit) { return unit.starts_with(run); });
}

// Where a run stands: the first run of its chunk (a consonant run there takes singles and onsets
// only, and a chunk never ends with its first run: it holds a consonant and a vowel).
struct Run {
  bool vowels = false;
  bool first = false;
  std::string letters;
  friend auto operator<=>(const Run&, const Run&) = default;
};

// Whether a run may grow into these letters.
bool MayBegin(const Run& run) {
  if (run.vowels)
    return BeginsOne(kVowelUnits, run.letters);
  if (BeginsOne(kSingleConsonants, run.letters) || BeginsOne(kOnsets, run.letters))
    return true;
  return !run.first && (BeginsOne(kCodas, run.letters) || BeginsOne(kInner, run.letters));
}

// Whether the run is whole when a run of the other kind follows it.
bool EndsBeforeOther(const Run& run) {
  if (run.vowels)
    return In(kVowelUnits, run.letters);
  if (In(kSingleConsonants, run.letters) || In(kOnsets, run.letters))
    return true;
  return !run.first && (In(kCodas, run.letters) || In(kInner, run.letters));
}

// Whether the chunk may end with the run: it is not the first (so the chunk holds a consonant
// and a vowel), and it is whole there.
bool EndsChunk(const Run& run) {
  if (run.first)
    return false;
  if (run.vowels)
    return In(kVowelUnits, run.letters);
  return In(kSingleConsonants, run.letters) || In(kCodas, run.letters);
}

}  // namespace

StringAutomaton PronounceableAutomaton(ClassSet classes, const Exclusions& leftOut,
                                       std::u32string_view specialSet) {
  const bool upper = (classes & kUpper) != 0;
  const bool lower = (classes & kLower) != 0;
  // What stands between chunks: digits, then the special set's distinct characters.
  std::map<char32_t, CharacterClass> separators;
  if (classes & kDigit) {
    for (char32_t c = '0'; c <= '9'; ++c) {
      if (!leftOut.LeavesOut(c))
        separators.emplace(c, CharacterClass::Digit);
    }
  }
  if (classes & kSpecial) {
    for (const char32_t c : specialSet)
      separators.emplace(c, CharacterClass::Special);
  }

  StringAutomaton automaton;
  std::map<Run, std::size_t> index;
  std::vector<Run> runs(1);  // state 0: the start of a chunk, before any letter
  automaton.start = 0;
  const auto stateOf = [&](const Run& run) {
    const auto [it, added] = index.emplace(run, runs.size());
    if (added)
      runs.push_back(run);
    return it->second;
  };
  for (std::size_t state = 0; state < runs.size(); ++state) {
    const Run run = runs[state];
    const bool atStart = state == 0;
    // (next state, class) -> characters
    std::map<std::pair<std::size_t, CharacterClass>, std::u32string> moves;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      Run next;
      if (atStart) {
        next = {IsVowel(letter), true, std::string(1, letter)};
      } else if (IsVowel(letter) == run.vowels) {
        next = run;
        next.letters += letter;
      } else {
        if (!EndsBeforeOther(run))
          continue;
        next = {IsVowel(letter), false, std::string(1, letter)};
      }
      if (!MayBegin(next))
        continue;
      const std::size_t to = stateOf(next);
      // A chunk may begin with a capital where both cases are ticked; U alone is all capitals.
      const auto capital = static_cast<char32_t>(letter - 'a' + 'A');
      if (lower && !leftOut.LeavesOut(static_cast<char32_t>(letter)))
        moves[{to, CharacterClass::Lower}] += static_cast<char32_t>(letter);
      if (upper && (atStart || !lower) && !leftOut.LeavesOut(capital))
        moves[{to, CharacterClass::Upper}] += capital;
    }
    if (!atStart && EndsChunk(run)) {
      for (const auto& [c, characterClass] : separators)
        moves[{0, characterClass}] += c;
    }
    std::vector<StringAutomaton::Transition> transitions;
    for (auto& [key, characters] : moves) {
      std::sort(characters.begin(), characters.end());
      transitions.push_back({characters, key.first, key.second});
    }
    // In the order of their first characters, so that the order of the draws is plain.
    std::sort(transitions.begin(), transitions.end(), [](const auto& a, const auto& b) {
      return a.characters.front() < b.characters.front();
    });
    automaton.transitions.push_back(std::move(transitions));
    automaton.accepting.push_back(!atStart && EndsChunk(run));
  }
  return automaton;
}

std::int64_t CountedStrings::BytesFor(const StringAutomaton& automaton,
                                      const MinimumCounts& minimum, std::int64_t length) {
  double states = static_cast<double>(automaton.transitions.size());
  for (const std::int64_t count : minimum)
    states *= static_cast<double>(count) + 1;
  std::size_t widest = 1;
  for (const auto& transitions : automaton.transitions) {
    std::size_t characters = 0;
    for (const auto& t : transitions)
      characters += t.characters.size();
    widest = std::max(widest, characters);
  }
  const auto n = static_cast<double>(length);
  const double limbs = n * (n + 1) / 2 * std::log2(static_cast<double>(widest) + 1) / 64 + (n + 1);
  const double bytes = states * ((n + 1) * static_cast<double>(sizeof(BigNumber)) + limbs * 8);
  return bytes > 0x1p62 ? std::int64_t{1} << 62 : static_cast<std::int64_t>(bytes);
}

CountedStrings::CountedStrings(StringAutomaton automaton, const MinimumCounts& minimum,
                               std::int64_t length)
    : automaton_(std::move(automaton)), length_(length), lacking_(minimum) {
  const std::size_t states = automaton_.transitions.size();
  const std::size_t lackingStates = lacking_.States();
  table_.resize(static_cast<std::size_t>(length + 1) * states * lackingStates);
  for (std::size_t state = 0; state < states; ++state) {
    if (automaton_.accepting[state])
      table_[Index(state, 0)] = BigNumber(1);
  }
  BigNumber term;
  for (std::int64_t left = 1; left <= length; ++left) {
    for (std::size_t state = 0; state < states; ++state) {
      for (std::size_t lacking = 0; lacking < lackingStates; ++lacking) {
        BigNumber& cell =
            table_[static_cast<std::size_t>(left) * states * lackingStates + Index(state, lacking)];
        for (const StringAutomaton::Transition& t : automaton_.transitions[state]) {
          BigNumber::Multiply(
              At(left - 1, Index(t.next, lacking_.After(lacking, t.characterClass))),
              static_cast<std::uint64_t>(t.characters.size()), term);
          cell += term;
        }
      }
    }
  }
}

}  // namespace morvane::engine
