#pragma once

// What the fill loops share: the exact division the vector tests use, the scalar steps for a
// candidate, the exact check of a word a block's test flagged, and the loop over blocks that
// every path runs with its own lanes.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine::fill {

using Shape = PreparedRule::Shape;

constexpr std::uint32_t kShareN = 100;
// A share's fresh draw: w < 65000 gives w / 650 and leaves w mod 650.
constexpr std::uint32_t kShareDivisor = RandomSource::FreshStep(kShareN);

// Division of a 16-bit word by a divisor of 2 .. 65536 with one high multiply, a shift and an
// add, the same in every lane: q = (h + ((w - h) >> 1)) >> shift with h = (w * magic) >> 16
// (libdivide's branch-free unsigned method). The tests check it for every divisor the rules
// use over every word.
struct Divider16 {
  std::uint16_t magic = 0;
  std::uint16_t shift = 0;
};

constexpr Divider16 MakeDivider16(std::uint32_t divisor) {
  const int floorLog2 = std::bit_width(divisor) - 1;
  if (std::has_single_bit(divisor))
    return {0, static_cast<std::uint16_t>(floorLog2 - 1)};
  const std::uint32_t numerator = std::uint32_t{1} << (16 + floorLog2);
  auto proposed = static_cast<std::uint16_t>(numerator / divisor);
  const std::uint32_t remainder = numerator % divisor;
  proposed = static_cast<std::uint16_t>(proposed + proposed);
  if (2 * remainder >= divisor)
    proposed = static_cast<std::uint16_t>(proposed + 1);
  return {static_cast<std::uint16_t>(proposed + 1), static_cast<std::uint16_t>(floorLog2)};
}

constexpr std::uint32_t Divide16(std::uint32_t word, std::uint32_t magic, std::uint32_t shift) {
  const std::uint32_t high = (word * magic) >> 16;
  return (high + ((word - high) >> 1)) >> shift;
}
constexpr std::uint32_t Divide16(std::uint32_t word, Divider16 divider) {
  return Divide16(word, divider.magic, divider.shift);
}

// Division of r < 65536 by d <= 65536 as a multiply: with m = floor(2^32 / d) + 1,
// r * m / 2^32 exceeds r / d by less than r / 2^32 < 1 / d, which never reaches the next whole
// number. The tests check it for every divisor the rules use over every word.
constexpr std::uint64_t Reciprocal(std::uint32_t d) {
  return (std::uint64_t{1} << 32) / d + 1;
}
constexpr std::uint32_t DivideByReciprocal(std::uint32_t r, std::uint64_t reciprocal) {
  return static_cast<std::uint32_t>((r * reciprocal) >> 32);
}

// The vector lanes' test of a word, as numbers: the word is flagged when q = w / divisor >= top
// or w - q * divisor >= bound. Where only first draws reject (PreparedRule::firstOnly), that is
// w >= firstBound, which the lanes test alone (kFirstOnly); a bound beyond 16 bits rejects no
// word, and 0xFFFF flags one, which its exact check finds accepted.
struct WordTestNumbers {
  explicit WordTestNumbers(const PreparedRule& rule)
      : divider(MakeDivider16(rule.testDivisor)),
        divisor(static_cast<std::uint16_t>(rule.testDivisor & 0xFFFFu)),
        top(static_cast<std::uint16_t>(rule.testTop)),
        bound(rule.testBound),
        firstBound(static_cast<std::uint16_t>(std::min<std::uint32_t>(rule.firstBound, 0xFFFF))) {}
  Divider16 divider;
  std::uint16_t divisor;
  std::uint16_t top;
  std::uint16_t bound;
  std::uint16_t firstBound;
};

// The back words a block's flagged candidates may take: those before back, down to the end of
// the block's own words.
class BackWords {
 public:
  BackWords(const std::uint8_t* back, const std::uint8_t* limit) : back_(back), limit_(limit) {}
  bool Take(std::uint32_t& word) {
    if (back_ - limit_ < 2)
      return false;
    back_ -= 2;
    std::uint16_t w;
    std::memcpy(&w, back_, 2);
    word = w;
    return true;
  }
  const std::uint8_t* Position() const { return back_; }

 private:
  const std::uint8_t* back_;
  const std::uint8_t* limit_;
};

// The counts of a source's marks (RandomSource::MarkWords): before[k], the words marked in
// marks[0 .. k), for k up to masks. Inlined into each path's marking, so that it counts with the
// path's instructions.
inline void CountMarks(const std::uint64_t* marks, std::size_t masks, std::uint16_t* before) {
  std::uint32_t marked = 0;
  for (std::size_t k = 0; k < masks; ++k) {
    before[k] = static_cast<std::uint16_t>(marked);
    marked += static_cast<std::uint32_t>(std::popcount(marks[k]));
  }
  before[masks] = static_cast<std::uint16_t>(marked);
}

// The code of a candidate whose draws a word made and accepted: for a single class, the pair's
// first draw or (second) the draw from its leftover.
inline std::int32_t CodeOfWord(const DrawTables& tables, const PreparedRule& rule,
                               std::uint32_t word, bool second) {
  if (rule.shape == Shape::Mixed) {
    const int slot = rule.slotOfShare[word / kShareDivisor];
    const std::uint32_t rest = word % kShareDivisor;
    return tables
        .Codes()[rule.offset[slot] + DivideByReciprocal(rest, rule.leftoverReciprocal[slot])];
  }
  const std::uint32_t first = Divide16(word, rule.freshDivider.magic, rule.freshDivider.shift);
  const std::uint32_t value =
      second ? DivideByReciprocal(word - first * rule.freshDivisor[0], rule.leftoverReciprocal[0])
             : first;
  return tables.Codes()[rule.offset[0] + value];
}

// One candidate drawn through Draw, which refills the buffer: its code.
inline std::int32_t ScalarCode(RandomSource& source, const DrawTables& tables,
                               const PreparedRule& rule) {
  const int slot = rule.shape == Shape::Mixed ? rule.slotOfShare[source.Draw(kShareN)] : 0;
  return tables.Codes()[rule.offset[slot] + source.Draw(rule.n[slot])];
}

// A fresh draw of a slot from the back: its value. False when the block's words are reached.
inline bool FreshFromBack(BackWords& back, const PreparedRule& rule, int slot,
                          std::uint32_t& value) {
  std::uint32_t word;
  do {
    if (!back.Take(word))
      return false;
  } while (word >= rule.freshBound[slot]);
  value = word / rule.freshDivisor[slot];
  return true;
}

// The candidates of a word that the block's test flagged, checked exactly and drawn as Draw
// would: a rejected first draw goes on with back words, a rejected leftover draw is drawn fresh
// from the back. Settles the word's candidates (one for a mixed rule, two for a single class)
// from candidate on, by the accepted word where its draws were accepted; false, with back words
// taken and some settled, when the back words run into limit.
inline bool CheckFlagged(std::uint32_t word, BackWords& back, const DrawTables& tables,
                         const PreparedRule& rule, PoolRecord& pool, std::uint32_t candidate) {
  const std::int32_t* codes = tables.Codes();
  if (rule.shape == Shape::Mixed) {
    while (word >= kShareN * kShareDivisor) {
      if (!back.Take(word))
        return false;
    }
    const int slot = rule.slotOfShare[word / kShareDivisor];
    if (word % kShareDivisor < rule.leftoverBound[slot]) {
      pool.SettleWord(candidate, word, false);
      return true;
    }
    std::uint32_t value;
    if (!FreshFromBack(back, rule, slot, value))
      return false;
    pool.Settle(candidate, codes[rule.offset[slot] + value]);
    return true;
  }
  while (word >= rule.freshBound[0]) {
    if (!back.Take(word))
      return false;
  }
  pool.SettleWord(candidate, word, false);
  const std::uint32_t rest =
      word -
      Divide16(word, rule.freshDivider.magic, rule.freshDivider.shift) * rule.freshDivisor[0];
  if (rest < rule.leftoverBound[0]) {
    pool.SettleWord(candidate + 1, word, true);
    return true;
  }
  std::uint32_t second;
  if (!FreshFromBack(back, rule, 0, second))
    return false;
  pool.Settle(candidate + 1, codes[rule.offset[0] + second]);
  return true;
}

inline std::uint32_t WordAt(const std::uint8_t* words, std::size_t index) {
  std::uint16_t word;
  std::memcpy(&word, words + 2 * index, 2);
  return word;
}

// Checks the words of a block that its test flagged, in order (kBits mask bits a word), settling
// their candidates from candidate on; back words come from before back down to limit, and back
// moves past those taken. Returns the words done: all of them, or those before the first whose
// back words would reach limit (whose candidates are then not settled).
template <unsigned kBits>
inline int CheckFlaggedWords(std::uint64_t mask, const std::uint8_t* block, int words,
                             const std::uint8_t* limit, const std::uint8_t*& back,
                             const DrawTables& tables, const PreparedRule& rule, PoolRecord& pool,
                             std::uint32_t candidate) {
  BackWords backWords(back, limit);
  const std::uint32_t perWord = rule.shape == Shape::Mixed ? 1 : 2;
  while (mask != 0) {
    const int word = std::countr_zero(mask) / static_cast<int>(kBits);
    mask &= ~(((std::uint64_t{1} << kBits) - 1) << (kBits * static_cast<unsigned>(word)));
    const std::uint8_t* before = backWords.Position();
    const std::size_t settled = pool.SettledCount();
    if (!CheckFlagged(WordAt(block, static_cast<std::size_t>(word)), backWords, tables, rule, pool,
                      candidate + perWord * static_cast<std::uint32_t>(word))) {
      back = before;
      pool.DropSettledFrom(settled);
      return word;
    }
  }
  back = backWords.Position();
  return words;
}

// Where only first draws reject: the back words that rejected words take, each taking back words
// from back down until one is accepted. Returns where the back words taken begin, or null when
// they would run into limit.
inline const std::uint8_t* TakeAcceptedBackWords(const std::uint8_t* back,
                                                 const std::uint8_t* limit, std::uint32_t rejected,
                                                 std::uint32_t firstBound) {
  for (std::uint32_t accepted = 0; accepted < rejected;) {
    if (back - limit < 2)
      return nullptr;
    back -= 2;
    accepted += WordAt(back, 0) < firstBound ? 1 : 0;
  }
  return back;
}

// The index of the set bit of m with k set bits below it (k < the bits set), without a branch:
// of each half of what is left, the one that holds it. (The vector paths' lanes use BMI2's
// PDEP instead.)
constexpr unsigned SelectBitByHalves(std::uint64_t m, unsigned k) {
  unsigned index = 0;
  for (unsigned width = 32; width != 0; width /= 2) {
    const std::uint64_t low = m & ((std::uint64_t{1} << width) - 1);
    const auto below = static_cast<unsigned>(std::popcount(low));
    const bool above = k >= below;
    k -= above ? below : 0;
    m = above ? m >> width : low;
    index += above ? width : 0;
  }
  return index;
}

// The same with BMI2's PDEP, for the vector paths' lanes (whose functions have BMI2).
__attribute__((target("bmi2"))) inline unsigned SelectBitByDeposit(std::uint64_t m, unsigned k) {
  return static_cast<unsigned>(std::countr_zero(_pdep_u64(std::uint64_t{1} << k, m)));
}

// TakeAcceptedBackWords from the source's marks (the words at or after limit lie in its
// buffer, which is marked against the rule's first bound): the accepted words, those unmarked,
// are counted 64 at a time, and the last one taken found by Lanes::SelectBit.
template <class Lanes>
inline const std::uint8_t* TakeAcceptedMarkedWords(const RandomSource& source,
                                                   const std::uint8_t* back,
                                                   const std::uint8_t* limit,
                                                   std::uint32_t rejected) {
  const std::size_t end = source.WordIndex(back);
  const std::size_t bottom = source.WordIndex(limit);
  std::size_t top = end;
  while (rejected != 0) {
    if (top <= bottom)
      return nullptr;
    const std::size_t span = std::min<std::size_t>(64, top - bottom);
    const std::size_t low = top - span;
    std::uint64_t accepted = ~source.MarksFrom(low);
    if (span < 64)
      accepted &= (std::uint64_t{1} << span) - 1;
    const auto count = static_cast<std::uint32_t>(std::popcount(accepted));
    if (count >= rejected)
      return back - 2 * (end - low - Lanes::SelectBit(accepted, count - rejected));
    rejected -= count;
    top = low;
  }
  return back - 2 * (end - top);
}

// One character straight from a marked buffer, stored nowhere: where only first draws reject
// (PreparedRule::firstOnly), the buffer is marked against the rule's bound, no leftover serves
// the first draw, and the pool's words, the back words its rejected words take and the pick's
// words all lie in the buffer as it stands. Draws exactly what FillPool and DrawPick draw and
// returns the picked candidate's code; returns -1, having drawn nothing, where any of that fails.
template <class Lanes>
inline std::int32_t MarkedCharacter(RandomSource& source, const DrawTables& tables,
                                    const PreparedRule& rule) {
  const unsigned perWordShift = rule.shape == Shape::Mixed ? 0 : 1;
  const std::uint32_t firstN = rule.shape == Shape::Mixed ? kShareN : rule.n[0];
  if (!rule.firstOnly || !source.WordsMarked(rule.firstBound) || source.LeftoverServes(firstN))
    return -1;
  const std::uint8_t* const pool = source.Pending();
  const std::uint8_t* const back = source.Back();
  const std::size_t firstWord = source.WordIndex(pool);
  const std::size_t words = std::size_t{kCandidateCount} >> perWordShift;
  if (source.WordIndex(back) - firstWord <= words)
    return -1;
  const std::uint8_t* const poolEnd = pool + 2 * words;
  const std::uint8_t* taken = TakeAcceptedMarkedWords<Lanes>(
      source, back, poolEnd, source.MarkedWords(firstWord, firstWord + words));
  if (taken == nullptr || taken - poolEnd < 2)
    return -1;
  // The pick, Draw(999), fresh: the next word at the front, rejected ones followed by back words.
  constexpr std::uint32_t kPicks = kCandidateCount - 1;
  constexpr std::uint32_t kPickStep = RandomSource::FreshStep(kPicks);
  std::uint32_t word = WordAt(poolEnd, 0);
  while (word >= kPicks * kPickStep) {
    if (taken - poolEnd < 4)
      return -1;
    taken -= 2;
    word = WordAt(taken, 0);
  }
  const std::uint32_t pick = word / kPickStep;
  source.DropLeftover();  // what the pick leaves: none a later draw uses
  source.Advance(2 * words + 2);
  source.TakeBack(static_cast<std::size_t>(back - taken));
  // The picked candidate's word: its own, or the back word it took when it was rejected.
  const std::size_t w = pick >> perWordShift;
  const std::uint8_t* at = pool + 2 * w;
  if (source.WordMarked(firstWord + w)) {
    at = TakeAcceptedMarkedWords<Lanes>(source, back, poolEnd,
                                        source.MarkedWords(firstWord, firstWord + w) + 1);
  }
  return CodeOfWord(tables, rule, WordAt(at, 0), (pick & perWordShift) != 0);
}

// The loop every path runs, for a rule whose candidates are read in place. A block is
// Lanes::kWords words from the front of the buffer, each a candidate (mixed) or two (single
// class). The lanes test every block of the pool's words that the buffer holds, storing nothing
// but the masks of the blocks with a flagged word; then the flagged words are checked one by one,
// in order, those whose draws were rejected taking back words (which stay beyond the blocks'
// words), and their candidates settled. The pool's last candidates and the buffer's last words
// make a shorter block. A candidate is drawn through Draw instead where a leftover would serve
// its first draw (after another draw left one), and from the word whose back words would run
// into the blocks' words on (near a refill); before such a draw, which may refill the buffer, the
// record keeps the words it points at. Lanes gives kWords, kMaskBitsPerWord and RejectMask(words)
// (kMaskBitsPerWord bits set for each word that may have a rejected draw); a vector path's caller
// is compiled for the lanes' instructions and flattened, so that they are inlined.
template <class Lanes>
inline void FillBlocks(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                       const Lanes& lanes, PoolRecord& pool) {
  constexpr int kWords = Lanes::kWords;
  constexpr std::size_t kBytes = 2 * kWords;
  constexpr unsigned kBits = Lanes::kMaskBitsPerWord;
  const int perWord = rule.shape == Shape::Mixed ? 1 : 2;
  const int blockCandidates = kWords * perWord;
  const int perWordShift = perWord - 1;  // candidates to words, without a division
  const std::uint32_t firstN = rule.shape == Shape::Mixed ? kShareN : rule.n[0];
  if constexpr (Lanes::kFirstOnly) {
    if (rule.firstBound <= 0xFFFFu)
      source.MarkWordsAtLeast(static_cast<std::uint16_t>(rule.firstBound), &Lanes::MarkWords);
  }
  int i = 0;
  bool drawNext = false;
  while (i < kCandidateCount) {
    if (drawNext || source.LeftoverServes(firstN) || source.PendingBytes() < 2 ||
        kCandidateCount - i < perWord) {
      pool.KeepWords(rule);
      pool.Settle(static_cast<std::uint32_t>(i++), ScalarCode(source, tables, rule));
      drawNext = false;
      continue;
    }
    source.DropLeftover();  // as the block's first fresh draw does
    const std::uint8_t* const start = source.Pending();
    const int first = i;
    const std::uint8_t* front = start;
    const std::uint8_t* back = source.Back();
    if constexpr (Lanes::kFirstOnly) {
      // Where the source marked its words against the rule's bound as it made them, the
      // rejected words are counted from the marks: no block is tested. The words whose rejected
      // words' back words stay clear of them are as many as the accepted words before the back
      // (the marked words among them take as many back words as the accepted words beyond
      // them, up to the back); the candidate after them is drawn through Draw.
      if (source.WordsMarked(rule.firstBound)) {
        const std::size_t firstWord = source.WordIndex(front);
        const std::size_t backWord = source.WordIndex(back);
        const std::size_t wanted = static_cast<std::size_t>(kCandidateCount - i) >> perWordShift;
        const std::size_t words =
            std::min(wanted, backWord - firstWord - source.MarkedWords(firstWord, backWord));
        const std::uint8_t* const taken = TakeAcceptedMarkedWords<Lanes>(
            source, back, front + 2 * words, source.MarkedWords(firstWord, firstWord + words));
        if (taken != nullptr) {
          const auto count =
              static_cast<std::uint32_t>(perWord) * static_cast<std::uint32_t>(words);
          pool.AddMarkedRun(static_cast<std::uint32_t>(i), count, front, source, firstWord, back);
          source.Advance(2 * words);
          source.TakeBack(static_cast<std::size_t>(back - taken));
          i += static_cast<int>(count);
          drawNext = words < wanted;
          continue;
        }
      }
    }
    const int blocks = static_cast<int>(
        std::min(static_cast<std::ptrdiff_t>(((kCandidateCount - i) >> perWordShift) / kWords),
                 (back - front) / static_cast<std::ptrdiff_t>(kBytes)));
    // Every block's test, and the rejected words before it.
    std::uint64_t* const masks = pool.BlockMasks();
    std::uint16_t* const before = pool.RejectedBefore();
    std::uint32_t rejected = 0;
    for (int b = 0; b < blocks; ++b) {
      const std::uint64_t mask = lanes.RejectMask(front + kBytes * static_cast<std::size_t>(b));
      masks[b] = mask;
      before[b] = static_cast<std::uint16_t>(rejected);
      rejected += static_cast<std::uint32_t>(std::popcount(mask)) / kBits;
    }
    const std::uint8_t* const blocksEnd = front + kBytes * static_cast<std::size_t>(blocks);
    const std::uint8_t* const blocksBack = back;
    bool ranked = false;
    if constexpr (Lanes::kFirstOnly) {
      // Only first draws reject: each flagged word takes back words until one is accepted, so the
      // blocks take back words up to the one accepted for the last of them. A word the test
      // flags where the bound is beyond 16 bits (0xFFFF) is accepted, and takes none.
      if (rule.firstBound > 0xFFFFu)
        rejected = 0;
      if (const std::uint8_t* taken =
              TakeAcceptedBackWords(back, blocksEnd, rejected, rule.firstBound)) {
        ranked = rejected != 0;
        back = taken;
        front = blocksEnd;
        i += blockCandidates * blocks;
      }
    }
    if (front != blocksEnd) {
      // The flagged words one by one, their candidates settled (and where back words would run
      // into the blocks' words, that word's candidates drawn through Draw).
      for (int b = 0; b < blocks && !drawNext; ++b) {
        if (masks[b] == 0)
          continue;
        const std::uint8_t* block = front + kBytes * static_cast<std::size_t>(b);
        const int candidate = i + blockCandidates * b;
        const int done =
            CheckFlaggedWords<kBits>(masks[b], block, kWords, blocksEnd, back, tables, rule, pool,
                                     static_cast<std::uint32_t>(candidate));
        if (done < kWords) {
          front = block + 2 * done;
          i = candidate + perWord * done;
          drawNext = true;
        }
      }
      if (!drawNext) {
        front = blocksEnd;
        i += blockCandidates * blocks;
      }
    }
    const int words = static_cast<int>(std::min(
        {static_cast<std::ptrdiff_t>(kWords),
         static_cast<std::ptrdiff_t>((kCandidateCount - i) >> perWordShift), (back - front) / 2}));
    if (!drawNext && words > 0) {
      // Fewer words than a block (the pool's last candidates or the buffer's last words): tested
      // as a whole block, the words after them unused.
      alignas(64) std::uint8_t last[kBytes];
      const std::uint8_t* block = front;
      if (back - front < static_cast<std::ptrdiff_t>(kBytes)) {
        std::memset(last, 0, kBytes);
        std::memcpy(last, front, 2 * static_cast<std::size_t>(words));
        block = last;
      }
      const std::uint64_t mask = lanes.RejectMask(block) &
                                 ((std::uint64_t{1} << (kBits * static_cast<unsigned>(words))) - 1);
      int done = words;
      if (mask != 0) {
        done = CheckFlaggedWords<kBits>(mask, block, words, front + 2 * words, back, tables, rule,
                                        pool, static_cast<std::uint32_t>(i));
      }
      if (block == last)
        rtl::Wipe(last, sizeof last);
      front += 2 * done;
      i += perWord * done;
      drawNext = done < words;
    }
    if (ranked) {
      pool.AddRankedRun(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(i - first),
                        start, static_cast<std::uint32_t>(blocks), kWords, kBits, blocksBack);
    } else {
      pool.AddRun(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(i - first), start);
    }
    source.Advance(static_cast<std::size_t>(front - start));
    source.TakeBack(static_cast<std::size_t>(source.Back() - back));
  }
}

// Calls body.template operator()<Lanes>() with the lanes a path has for the rule: those that
// test only first draws where only they reject.
template <template <bool> class Lanes, class Body>
void WithLanes(const PreparedRule& rule, Body&& body) {
  if (rule.firstOnly) {
    body.template operator()<Lanes<true>>();
  } else {
    body.template operator()<Lanes<false>>();
  }
}

// Each path's MarkedCharacter.
std::int32_t MarkedCharacterAvx2(RandomSource& source, const DrawTables& tables,
                                 const PreparedRule& rule);
std::int32_t MarkedCharacterAvx512(RandomSource& source, const DrawTables& tables,
                                   const PreparedRule& rule);

// Each path's marking of a source's words (RandomSource::MarkWords).
RandomSource::MarkWords MarkWordsOf(FillPath path);
RandomSource::MarkWords MarkWordsAvx2();
RandomSource::MarkWords MarkWordsAvx512();

void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
              PoolRecord& pool);
void FillAvx512(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                PoolRecord& pool);

}  // namespace morvane::engine::fill
