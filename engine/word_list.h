// Passphrases: each password is a number of words drawn from a list, one Draw(size of the list)
// per word, so that every word is equally likely and words may repeat, joined by a separator.
// The list is data of the engine: the EFF large list (7,776 words) is built in, and a list of the
// user's own is read once (ReadWordList). The run plan holds the words it draws from already of
// the lengths and in the case asked for, each distinct word once (in the random case, each
// distinct form of each word), so that every word drawn is equally likely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/plan_error.h"
#include "rtl/names.h"

namespace morvane::engine {

// How a passphrase's words are written: as the list gives them, in lower, title (the first
// letter in upper case, the rest as listed) or upper case, or each word in one of these three
// drawn anew for every word (random).
enum class WordCase { AsListed, Lower, Title, Upper, Random };

// The cases one may ask for, by name.
inline constexpr rtl::Named<WordCase> kWordCases[] = {
    {WordCase::Lower, "lower"},
    {WordCase::Title, "title"},
    {WordCase::Upper, "upper"},
    {WordCase::Random, "random"},
};

// Distinct words, built once: their UTF-8 back to back and where each ends, so that drawing a
// word is one Draw and one copy.
class WordList {
 public:
  // The words in order, each distinct word once: a later repeat is left out. name is how
  // messages name the list ("The built-in word list", "The word list FILE").
  WordList(std::string name, const std::vector<std::string_view>& words);

  // Distinct words already laid out as a list keeps them, in storage that lasts as long as the
  // program (a table built with it): viewed in place, nothing copied or checked.
  struct Table {
    std::string_view text;
    std::span<const std::size_t> ends;
    std::size_t longest = 0;
  };
  WordList(std::string name, Table table);

  // A list may view its own storage.
  WordList(const WordList&) = delete;
  WordList& operator=(const WordList&) = delete;

  std::size_t Size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return text_.substr(begin, ends_[i] - begin);
  }
  // The most bytes a word takes.
  std::size_t LongestBytes() const { return longest_; }
  const std::string& Name() const { return name_; }
  // The name inside a sentence: "the word list FILE".
  std::string NameInSentence() const;

 private:
  std::string name_;
  std::string ownText_;
  std::vector<std::size_t> ownEnds_;
  std::string_view text_;
  std::span<const std::size_t> ends_;
  std::size_t longest_ = 0;
};

// Each distinct character of characters once, in order, as a list to draw from (the separators
// of a set, the symbols of a pad).
std::shared_ptr<const WordList> CharacterList(std::string name, std::u32string_view characters);

// The EFF large list (CC BY 3.0 US, Electronic Frontier Foundation): a table built with the
// program, sorted and distinct, so that a run starts without reading or checking it.
const std::shared_ptr<const WordList>& BuiltInWordList();

// The bounds of a list of the user's own.
inline constexpr std::size_t kMaxListWords = 1'000'000;
inline constexpr std::size_t kMaxListBytes = 100'000'000;

// The word a line of a list gives: surrounding blanks (spaces and tabs) trimmed, and a line of the
// form DIGITS<tab or blank>word taken as its word, so that dice lists load as they are; nullopt
// for a blank line.
std::optional<std::string_view> WordOfLine(std::string_view line);

// Reads a word list from a file ("-": standard input), one word a line as WordOfLine takes them,
// decoded as user lists are (rtl/line_files.h: UTF-16 after its mark, else UTF-8 less a leading
// mark, else ISO-8859-1). Fails, naming the file and the line, for a word holding a control
// character, for a NUL byte (a NUL would quietly cut the list short), for more than maxWords
// distinct words and for fewer than 2; and once more than maxBytes bytes were read, line breaks
// included. Repeats and blank lines cost no memory.
std::shared_ptr<const WordList> ReadWordList(const std::string& path,
                                             std::size_t maxWords = kMaxListWords,
                                             std::size_t maxBytes = kMaxListBytes);

// The number of characters (code points) of a word.
std::size_t CharactersOf(std::string_view word);

// The words of the list of shortest to longest characters (each bound may be left open), in the
// list's order; the list itself when no bound is given. Fails with a PlanError (TooFewWords,
// naming setting) when fewer than 2 words are left.
std::shared_ptr<const WordList> WordsOfLength(std::shared_ptr<const WordList> list,
                                              std::optional<std::int32_t> shortest,
                                              std::optional<std::int32_t> longest, Setting setting);

// The list in the case asked for, each distinct word once (two words may become one); fails with
// a PlanError naming the list when fewer than 2 distinct words are left. The built-in list's
// words stay distinct in every case: it is put in a case in one pass, once. In the random case
// the list holds each word's lower, title and upper form in turn, each distinct text once, so
// that one draw picks a word and its case with every distinct result equally likely.
std::shared_ptr<const WordList> WordsInCase(std::shared_ptr<const WordList> list,
                                            WordCase wordCase);

// Fails with a PlanError naming the separator when a passphrase's words could not be told apart:
// a separator that is not UTF-8, holds a control character or occurs inside a word of the list
// (the message names the word), or that lets two sequences of words read alike (the message
// names them). An empty separator is taken only when caseMarksStarts (the title and random
// cases); then the words alone must not read alike.
void CheckSeparator(const WordList& list, std::string_view separator, bool caseMarksStarts = false);

// The same for separators drawn from a set (setting SeparatorSet): each one character, one of
// them at least, none inside a word (so that the first separator after a word's start ends the
// word, and no two sequences of words and separators can read alike). Returns the set's
// distinct characters, each once, as a list to draw from.
std::shared_ptr<const WordList> CheckSeparatorSet(const WordList& list, std::string_view set);

// One part of a passphrase: a word of the list and the separator after it.
struct WordAndSeparator {
  std::size_t word = 0;
  std::size_t separator = 0;
  bool operator==(const WordAndSeparator&) const = default;
};
using ReadAlike = std::pair<std::vector<WordAndSeparator>, std::vector<WordAndSeparator>>;

// Two different sequences of words of the list, each followed by a separator of separators, that
// read as the same text (the first and the second), or nothing when passphrases of any number of
// words always read back as their words and separators. (Any pad after the words takes a fixed
// number of characters at the end, so it is read off first and asks nothing more.)
std::optional<ReadAlike> WordsReadAlike(const WordList& list, const WordList& separators);

// The same with one separator, as word indexes.
std::optional<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> WordsReadAlike(
    const WordList& list, std::string_view separator);

// The ten digits, as a list to draw a pad's digits from.
const WordList& DigitList();

// One of choices written at out, returning the end: Draw(size of choices), or no draw at all when
// there is one choice (a single separator).
template <class Source>
char* PutOneOf(Source& source, const WordList& choices, char* out) {
  const std::size_t i =
      choices.Size() == 1 ? 0 : source.Draw(static_cast<std::uint32_t>(choices.Size()));
  const std::string_view choice = choices[i];
  return std::copy(choice.begin(), choice.end(), out);
}

}  // namespace morvane::engine
