// The pronounceable grammar as docs/pronounceable.md gives it, written out apart from the engine:
// a reader of passwords, and every password of small settings listed by reading every string.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/character_draw.h"
#include "engine/generation_run.h"

namespace morvane::engine::testing {

// The grammar as the documentation gives it.
inline const std::set<std::string> kSingles = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m",
                                               "n", "p", "r", "s", "t", "v", "w", "x", "y", "z"};
inline const std::set<std::string> kOnsets = {
    "bl", "br", "ch", "cl",  "cr",  "dr",  "fl",  "fr",  "gl",  "gr",  "kl", "kn", "ph",
    "pl", "pr", "sc", "sh",  "sk",  "sl",  "sm",  "sn",  "sp",  "st",  "sw", "th", "tr",
    "tw", "wh", "wr", "chr", "sch", "scr", "shr", "spl", "spr", "str", "thr"};
inline const std::set<std::string> kCodas = {
    "ch", "ck", "ct", "ft", "ld", "lf", "lk", "lm", "lp", "lt", "mp",  "nd",
    "ng", "nk", "ns", "nt", "ph", "pt", "rb", "rd", "rf", "rg", "rk",  "rl",
    "rm", "rn", "rp", "rs", "rt", "sh", "sk", "sp", "st", "th", "nch", "rch"};
inline const std::set<std::string> kInner = {"bb", "dd", "ff", "gg", "ll", "mm",
                                             "nn", "pp", "rr", "ss", "tt"};
inline const std::set<std::string> kVowels = {"a",  "e",  "i",  "o",  "u",  "ai", "au", "ea",
                                              "ee", "ei", "ie", "oa", "oi", "oo", "ou", "ue"};

inline bool IsVowel(char c) {
  return std::string_view("aeiou").find(c) != std::string_view::npos;
}

// Whether a chunk of letters (in lower case) reads as the grammar says: runs of consonants and of
// vowels in turn, at least two, each a unit where it stands.
inline bool ChunkReads(const std::string& chunk) {
  std::vector<std::string> runs;
  for (const char c : chunk) {
    if (runs.empty() || IsVowel(runs.back().back()) != IsVowel(c))
      runs.emplace_back();
    runs.back() += c;
  }
  if (runs.size() < 2)
    return false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string& run = runs[i];
    if (IsVowel(run[0])) {
      if (!kVowels.contains(run))
        return false;
    } else if (i == 0) {
      if (!kSingles.contains(run) && !kOnsets.contains(run))
        return false;
    } else if (i + 1 == runs.size()) {
      if (!kSingles.contains(run) && !kCodas.contains(run))
        return false;
    } else if (!kSingles.contains(run) && !kOnsets.contains(run) && !kCodas.contains(run) &&
               !kInner.contains(run)) {
      return false;
    }
  }
  return true;
}

// Whether a password (ASCII here) is one the settings' grammar makes: chunks of letters apart by
// one separator (a digit of N or a character of the special set of S), each chunk in its case
// (a capital first with U and L, all capitals with U alone), none left out.
inline bool Reads(const std::string& password, ClassSet classes, const std::string& specialSet,
                  const std::string& leftOut) {
  const bool upper = (classes & kUpper) != 0;
  const bool lower = (classes & kLower) != 0;
  std::vector<std::string> chunks(1);
  for (const char c : password) {
    if (leftOut.find(c) != std::string::npos)
      return false;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) {
      chunks.back() += c;
      continue;
    }
    const bool separator = ((classes & kDigit) && c >= '0' && c <= '9') ||
                           ((classes & kSpecial) && specialSet.find(c) != std::string::npos);
    if (!separator)
      return false;
    chunks.emplace_back();
  }
  for (const std::string& chunk : chunks) {
    std::string folded;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const char c = chunk[i];
      const bool capital = c >= 'A' && c <= 'Z';
      const bool allowed = capital ? upper && (i == 0 || !lower) : lower;
      if (!allowed)
        return false;
      folded += capital ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!ChunkReads(folded))
      return false;
  }
  return true;
}

struct Case {
  const char* name;
  ClassSet classes;
  std::string specialSet;
  std::string exclude;
  std::int32_t length;
  std::array<std::int32_t, 4> minimum;  // U, L, N, S
};

inline GenerationSettings SettingsOf(const Case& c) {
  GenerationSettings settings;
  settings.classSet = c.classes;
  settings.specialSet = c.specialSet;
  settings.exclude = c.exclude;
  settings.length = c.length;
  settings.minimumCount = c.minimum;
  settings.pronounceable = true;
  settings.count = 1;
  return settings;
}

// Every string over the characters the settings allow, read against the grammar and the counts.
inline std::set<std::string> Listed(const Case& c) {
  // The characters of the classes ticked, less those left out, each once.
  std::string alphabet;
  const auto add = [&](char x) {
    if (c.exclude.find(x) == std::string::npos && alphabet.find(x) == std::string::npos)
      alphabet += x;
  };
  for (char x = 'A'; x <= 'Z' && (c.classes & kUpper); ++x)
    add(x);
  for (char x = 'a'; x <= 'z' && (c.classes & kLower); ++x)
    add(x);
  for (char x = '0'; x <= '9' && (c.classes & kDigit); ++x)
    add(x);
  for (const char x : c.specialSet) {
    if (c.classes & kSpecial)
      add(x);
  }
  std::set<std::string> listed;
  std::string password(static_cast<std::size_t>(c.length), ' ');
  std::vector<std::size_t> digits(password.size());
  for (;;) {
    for (std::size_t i = 0; i < digits.size(); ++i)
      password[i] = alphabet[digits[i]];
    if (Reads(password, c.classes, c.specialSet, c.exclude)) {
      std::array<std::int32_t, 4> held{};
      for (const char x : password) {
        held[0] += x >= 'A' && x <= 'Z';
        held[1] += x >= 'a' && x <= 'z';
        held[2] += x >= '0' && x <= '9';
        held[3] += c.specialSet.find(x) != std::string::npos;
      }
      bool meets = true;
      for (std::size_t k = 0; k < 4; ++k)
        meets = meets && held[k] >= c.minimum[k];
      if (meets)
        listed.insert(password);
    }
    std::size_t i = 0;
    while (i < digits.size() && ++digits[i] == alphabet.size())
      digits[i++] = 0;
    if (i == digits.size())
      break;
  }
  return listed;
}

}  // namespace morvane::engine::testing
