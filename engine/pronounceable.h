// Pronounceable passwords: strings a person can read aloud, drawn uniformly over every string of
// the length that the grammar makes (docs/pronounceable.md).
//
// The grammar is an automaton over characters whose every accepted string has one path, so that
// counting paths counts strings. Letters come in runs of consonants and of vowels that alternate;
// each run is one unit of the grammar's lists (a consonant, a cluster such as "st" or "thr", a
// vowel or a vowel pair such as "ea"), a cluster only where it is said at the start of a chunk,
// inside it or at its end. A chunk of letters holds a vowel. With digits or special characters
// ticked, one of them may stand between two chunks. Capitals: with U and L, a chunk may begin
// with a capital; with U alone every letter is a capital.
//
// CountedStrings counts, exactly, the strings of the length that the automaton accepts and that
// hold each class's minimum count, from every state (positions left, automaton state, what each
// class still lacks); a password draws one number below their total (DrawBelow) and reads its
// characters off it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/big_number.h"
#include "engine/character_draw.h"
#include "engine/draw_options.h"
#include "engine/minimum_counts.h"

namespace morvane::engine {

// An automaton whose every accepted string has exactly one path: from each state, the
// characters that lead to each next state, with their class.
struct StringAutomaton {
  struct Transition {
    std::u32string characters;  // in code order
    std::size_t next = 0;
    CharacterClass characterClass = CharacterClass::Lower;
  };
  std::vector<std::vector<Transition>> transitions;  // by state
  std::vector<bool> accepting;                       // by state
  std::size_t start = 0;
};

// The grammar's automaton over the characters the classes allow, less those left out: letters
// of U and L, digits of N and the special set's distinct characters of S (which must hold no
// ASCII letter or digit). classes must tick U or L.
StringAutomaton PronounceableAutomaton(ClassSet classes, const Exclusions& leftOut,
                                       std::u32string_view specialSet);

class CountedStrings {
 public:
  CountedStrings(StringAutomaton automaton, const MinimumCounts& minimum, std::int64_t length);

  // About the memory the count takes, before it is made.
  static std::int64_t BytesFor(const StringAutomaton& automaton, const MinimumCounts& minimum,
                               std::int64_t length);

  // The strings that meet the counts: zero when none does.
  const BigNumber& Total() const { return At(length_, Index(automaton_.start, lacking_.Start())); }

  struct Scratch {
    BigNumber rank;
    BigNumber block;
  };

  // One string, uniform over them all, appended to out as code points.
  template <class Source>
  void Draw(Source& source, Scratch& scratch, std::u32string& out) const {
    DrawBelow(source, Total(), scratch.rank);
    std::size_t state = automaton_.start;
    std::size_t lacking = lacking_.Start();
    for (std::int64_t left = length_; left > 0; --left) {
      for (const StringAutomaton::Transition& t : automaton_.transitions[state]) {
        const std::size_t nextLacking = lacking_.After(lacking, t.characterClass);
        const BigNumber& after = At(left - 1, Index(t.next, nextLacking));
        if (after.IsZero())
          continue;
        const auto choices = static_cast<std::uint64_t>(t.characters.size());
        BigNumber::Multiply(after, choices, scratch.block);
        if (scratch.rank < scratch.block) {
          // The block is each string after the character, once for every character.
          out += t.characters[scratch.rank.DivideBy(choices)];
          state = t.next;
          lacking = nextLacking;
          break;
        }
        scratch.rank -= scratch.block;
      }
    }
    scratch.rank.Wipe();
  }

 private:
  std::size_t Index(std::size_t state, std::size_t lacking) const {
    return state * lacking_.States() + lacking;
  }
  const BigNumber& At(std::int64_t left, std::size_t index) const {
    return table_[static_cast<std::size_t>(left) * automaton_.transitions.size() *
                      lacking_.States() +
                  index];
  }
  StringAutomaton automaton_;
  std::int64_t length_;
  LackingCounts lacking_;
  std::vector<BigNumber> table_;
};

}  // namespace morvane::engine
