/*
 * Turns each draw rule into the numbers that let characters come straight from the random source's
 * 16-bit words, detects the fill paths the processor supports, and keeps the pool a fill leaves
 * behind. When SetSlot clears wordsInPlace, FillPool settles candidates one by one on the scalar
 * path. Otherwise a fill records runs of candidates read in place with masks or marks of rejected
 * words, and Code resolves a rejected one by its rank to a word read backward. DrawPick copies
 * those words out when its draw would leave the source's buffer.
 */
#include "engine/pool_fill.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/pool_fill_internal.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

// Sets the slot's class size n, its offset in the code table, and the divisors and bounds of its
// word tests; a slot that fails a test clears wordsInPlace. An empty special set throws, as
// nothing could be drawn from it.
void SetSlot(PreparedRule& rule, int slot, CharacterClass c, std::uint32_t specialLength) {
  static constexpr std::uint32_t kOffset[4] = {DrawTables::kUpperOffset, DrawTables::kLowerOffset,
                                               DrawTables::kDigitOffset,
                                               DrawTables::kSpecialOffset};
  const auto k = static_cast<std::size_t>(c);
  if (c == CharacterClass::Special) {
    if (specialLength == 0)
      throw std::invalid_argument("the special set is empty");
    rule.n[slot] = specialLength;
  } else {
    rule.n[slot] = kClassCodeCount[k];
  }
  rule.offset[slot] = kOffset[k];
  const std::uint32_t n = rule.n[slot];
  // A class of more than 65536 values cannot come from one 16-bit word.
  if (n > 0x10000u) {
    rule.wordsInPlace = false;
    return;
  }
  rule.freshDivisor[slot] = RandomSource::FreshStep(n);
  rule.freshBound[slot] = n * rule.freshDivisor[slot];
  // A mixed rule's class draws from the share's leftover, a single class's second draw of a
  // pair from the first's.
  const std::uint32_t leftover =
      rule.shape == PreparedRule::Shape::Mixed ? fill::kShareDivisor : rule.freshDivisor[slot];
  const std::uint32_t limit = rule.shape == PreparedRule::Shape::Mixed ? fill::kShareN : n;
  // The leftover must hold n values at least once, and a mixed rule's class must fit in kShareN.
  // Example: a leftover of 1000 and n = 26 give divisor 38 and bound 988, so remainders 988 to 999
  // are rejected.
  if (n > std::min(leftover, limit)) {
    rule.wordsInPlace = false;
    return;
  }
  rule.leftoverDivisor[slot] = leftover / n;
  rule.leftoverReciprocal[slot] = fill::Reciprocal(rule.leftoverDivisor[slot]);
  rule.leftoverBound[slot] = n * rule.leftoverDivisor[slot];
}

// The last supported entry of kFillPaths wins, so that list's order sets which path counts as
// fastest; Scalar stands when none is supported.
FillPath DetectFastestFillPath() {
  FillPath fastest = FillPath::Scalar;
  for (const FillPath path : kFillPaths) {
    if (FillPathSupported(path))
      fastest = path;
  }
  return fastest;
}

}  // namespace

// Upper case, lower case, digits, then the special set up to its first NUL: the layout the class
// offsets in SetSlot point into. specialLength_ counts only the part before the NUL.
DrawTables::DrawTables(std::u32string_view specialSet) {
  const std::u32string_view special = UpToNul(specialSet);
  static constexpr std::string_view kClasses =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  codes_.assign(kClasses.begin(), kClasses.end());
  codes_.insert(codes_.end(), special.begin(), special.end());
  specialLength_ = static_cast<std::uint32_t>(special.size());
}

DrawTables::~DrawTables() = default;

// A literal keeps its own character and a mode with no classes becomes '*'; both stay Constant, so
// FillPool never fills a pool for them.
PreparedRule::PreparedRule(const DrawTables& tables, DrawRule rule) {
  if (rule.kind == RuleKind::Literal) {
    constant = rule.value;
    return;
  }
  const DrawModeShape& mode = ShapeOf(rule);
  if (mode.classes == 0) {
    constant = '*';
    return;
  }
  shape = mode.classes > 1 ? Shape::Mixed : Shape::Single;
  for (int slot = 0; slot < mode.classes; ++slot)
    SetSlot(*this, slot, mode.order[slot], tables.SpecialLength());
  for (std::uint32_t r = 0; r < 100; ++r)
    slotOfShare[r] = static_cast<std::uint8_t>(ClassIndexOfShare(mode, r));
  if (!wordsInPlace)
    return;
  // testBound is the smallest of the slots' leftoverBounds, so the test flags every word that any
  // slot's bound would reject.
  if (shape == Shape::Mixed) {
    testDivisor = fill::kShareDivisor;
    testTop = fill::kShareN;
    testBound = 0xFFFF;
    for (int slot = 0; slot < mode.classes; ++slot)
      testBound =
          static_cast<std::uint16_t>(std::min<std::uint32_t>(testBound, leftoverBound[slot]));
  } else {
    testDivisor = freshDivisor[0];
    const fill::Divider16 divider = fill::MakeDivider16(testDivisor);
    freshDivider.magic = divider.magic;
    freshDivider.shift = divider.shift;
    testTop = n[0];
    // Only a single value (n = 1) leaves a bound of 65536, which no word reaches; 65535 flags one
    // word, whose exact check finds nothing rejected.
    testBound = static_cast<std::uint16_t>(std::min<std::uint32_t>(leftoverBound[0], 0xFFFF));
  }
  // Whether no draw from a leftover is ever rejected: only first draws are.
  firstOnly = true;
  // firstBound is testTop × testDivisor in both shapes, so a word at or past it is exactly one
  // whose quotient reaches testTop.
  firstBound = shape == Shape::Mixed ? fill::kShareN * fill::kShareDivisor : freshBound[0];
  // firstOnly holds when every leftover divides exactly, for example n = 10 with a leftover of
  // 1000; lanes built with kFirstOnly then skip the division.
  for (int slot = 0; slot < mode.classes; ++slot) {
    firstOnly = firstOnly && leftoverBound[slot] ==
                                 (shape == Shape::Mixed ? fill::kShareDivisor : freshDivisor[slot]);
  }
}

namespace fill {

namespace {

// The block loop without vector instructions: 16 words at a time, tested as the vector lanes
// test them.
template <bool kFirstOnly_>
struct ScalarLanes {
  static constexpr bool kFirstOnly = kFirstOnly_;
  static constexpr int kWords = 16;
  static constexpr unsigned kMaskBitsPerWord = 1;

  explicit ScalarLanes(const PreparedRule& rule) : test(rule) {}
  static unsigned SelectBit(std::uint64_t m, unsigned k) { return SelectBitByHalves(m, k); }
  // A source's marks of words at least bound (RandomSource::MarkWords).
  static void MarkWords(const std::uint8_t* words, std::size_t bytes, std::uint16_t bound,
                        std::uint64_t* marks, std::uint16_t* before) {
    for (std::size_t k = 0; k < bytes / 128; ++k) {
      std::uint64_t mask = 0;
      for (std::size_t j = 0; j < 64; ++j)
        mask |= std::uint64_t{WordAt(words, 64 * k + j) >= bound} << j;
      marks[k] = mask;
    }
    CountMarks(marks, bytes / 128, before);
  }
  // Bit j flags word j when it is at or past firstBound or, without kFirstOnly, when its quotient
  // is at least top or its remainder at least bound. Example with divisor 38, top 26 and bound 30:
  // 988 gives quotient 26 and is flagged, 600 leaves remainder 30 and is flagged, and 599 leaves
  // 29 and is kept.
  std::uint64_t RejectMask(const std::uint8_t* words) const {
    std::uint64_t mask = 0;
    for (int j = 0; j < kWords; ++j) {
      const std::uint32_t word = WordAt(words, static_cast<std::size_t>(j));
      bool flagged = word >= test.firstBound;
      if constexpr (!kFirstOnly) {
        const std::uint32_t q = Divide16(word, test.divider);
        flagged = q >= test.top || word - q * test.divisor >= test.bound;
      }
      mask |= std::uint64_t{flagged} << j;
    }
    return mask;
  }

  WordTestNumbers test;
};

}  // namespace

RandomSource::MarkWords MarkWordsOf(FillPath path) {
  switch (path) {
    case FillPath::Avx512:
      return MarkWordsAvx512();
    case FillPath::Avx2:
      return MarkWordsAvx2();
    case FillPath::Scalar:
      break;
  }
  return &ScalarLanes<true>::MarkWords;
}

// Candidates that cannot come from one word are settled in index order from ScalarCode, which is
// why Code can find them by index alone; every other rule goes block by block.
void FillScalar(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                PoolRecord& pool) {
  if (!rule.wordsInPlace) {
    for (std::uint32_t i = 0; i < kCandidateCount; ++i)
      pool.Settle(i, ScalarCode(source, tables, rule));
    return;
  }
  WithLanes<ScalarLanes>(
      rule, [&]<class Lanes>() { FillBlocks(source, tables, rule, Lanes(rule), pool); });
}

}  // namespace fill

namespace {

// __builtin_cpu_init makes these checks valid even before static constructors have run; both
// vector paths also need popcnt and bmi2.
bool DetectFillPath(FillPath path) {
  __builtin_cpu_init();
  switch (path) {
    case FillPath::Scalar:
      return true;
    case FillPath::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
             __builtin_cpu_supports("bmi2");
    case FillPath::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt") &&
             __builtin_cpu_supports("bmi2");
  }
  return false;
}

}  // namespace

const char* FillPathName(FillPath path) {
  switch (path) {
    case FillPath::Scalar:
      return "Scalar";
    case FillPath::Avx2:
      return "Avx2";
    case FillPath::Avx512:
      return "Avx512";
  }
  return "Unknown";
}

// Every path is detected once, on the first call. Looking up by enum value matches only while
// kFillPaths[k] has value k, and values past the table count as unsupported.
bool FillPathSupported(FillPath path) {
  static const auto supported = [] {
    std::array<bool, std::size(kFillPaths)> each{};
    for (std::size_t k = 0; k < each.size(); ++k)
      each[k] = DetectFillPath(kFillPaths[k]);
    return each;
  }();
  const auto index = static_cast<std::size_t>(path);
  return index < supported.size() && supported[index];
}

FillPath FastestFillPath() {
  static const FillPath path = DetectFastestFillPath();
  return path;
}

PoolRecord::PoolRecord() = default;

PoolRecord::~PoolRecord() {
  rtl::Wipe(settledCode_.data(), sizeof settledCode_);
  rtl::Wipe(keptWords_.data(), sizeof keptWords_);
}

// Appends a run of count candidates from first, read in place from words, whose rejection masks
// are the next blocks entries of blockMask_. blockWords and maskBits are kept as shifts, so each
// must be a power of two; back is where replacement words are read backward from.
void PoolRecord::AddRankedRun(std::uint32_t first, std::uint32_t count, const std::uint8_t* words,
                              std::uint32_t blocks, std::uint32_t blockWords,
                              std::uint32_t maskBits, const std::uint8_t* back) {
  Run& run = run_[runs_++];
  run = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count), words};
  run.firstBlock = static_cast<std::uint16_t>(blocks_);
  run.blocks = static_cast<std::uint16_t>(blocks);
  run.blockShift = static_cast<std::uint8_t>(std::countr_zero(blockWords));
  run.maskShift = static_cast<std::uint8_t>(std::countr_zero(maskBits));
  run.back = back;
  blocks_ += blocks;
}

// Example: with blockShift 4 and maskShift 1, word 37 is bit 10 of the run's third block, and rank
// is that block's rejectedBefore_ plus half the set bits below bit 10.
bool PoolRecord::Rejected(const Run& run, std::uint32_t w, std::uint32_t& rank) const {
  if (run.marks != nullptr) {
    if (!run.marks->WordMarked(run.firstWord + w))
      return false;
    rank = run.marks->MarkedWords(run.firstWord, run.firstWord + w);
    return true;
  }
  if ((w >> run.blockShift) >= run.blocks)
    return false;
  const std::size_t block = run.firstBlock + (w >> run.blockShift);
  const std::uint32_t bit = (w & ((1u << run.blockShift) - 1)) << run.maskShift;
  const std::uint64_t mask = blockMask_[block];
  if (((mask >> bit) & 1) == 0)
    return false;
  rank = rejectedBefore_[block] +
         (static_cast<std::uint32_t>(std::popcount(mask & ((std::uint64_t{1} << bit) - 1))) >>
          run.maskShift);
  return true;
}

// Steps back two bytes at a time, skipping words at or past firstBound, and returns the accepted
// word numbered rank, counting from zero.
std::uint32_t PoolRecord::RankedWord(const Run& run, std::uint32_t rank, std::uint32_t firstBound) {
  const std::uint8_t* back = run.back;
  for (std::uint32_t accepted = 0;; ++accepted) {
    std::uint32_t word;
    do {
      back -= 2;
      word = fill::WordAt(back, 0);
    } while (word >= firstBound);
    if (accepted == rank)
      return word;
  }
}

// Copies each run not yet kept into keptWords_, settling its rejected words first and clearing its
// blocks and marks so that Code reads it plainly. Settling goes in ascending word order, the order
// in which ranks count, so each rejected word gets the back word RankedWord would have found.
void PoolRecord::KeepWords(const PreparedRule& rule) {
  const std::uint32_t perWord = rule.shape == PreparedRule::Shape::Mixed ? 1 : 2;
  for (; kept_ < runs_; ++kept_) {
    Run& run = run_[kept_];
    // A ranked run's rejected words are settled by the back words they take, which are not kept:
    // in order, each taking the next accepted back word.
    const std::uint8_t* back = run.back;
    const auto settle = [&](std::uint32_t w) {
      std::uint32_t word;
      do {
        back -= 2;
        word = fill::WordAt(back, 0);
      } while (word >= rule.firstBound);
      const std::uint32_t candidate = run.first + perWord * w;
      SettleWord(candidate, word, false);
      if (perWord == 2)
        SettleWord(candidate + 1, word, true);
    };
    for (std::uint32_t b = 0; b < run.blocks; ++b) {
      for (std::uint64_t mask = blockMask_[run.firstBlock + b]; mask != 0;) {
        const auto bit = static_cast<std::uint32_t>(std::countr_zero(mask));
        // Clears all of this word's mask bits at once, so the word is settled only once.
        mask &= ~(((std::uint64_t{1} << (1u << run.maskShift)) - 1) << bit);
        settle((b << run.blockShift) + (bit >> run.maskShift));
      }
    }
    if (run.marks != nullptr) {
      const std::uint32_t words = run.count / perWord;
      for (std::uint32_t w = 0; w < words; w += 64) {
        std::uint64_t marks = run.marks->MarksFrom(run.firstWord + w);
        if (words - w < 64)
          marks &= (std::uint64_t{1} << (words - w)) - 1;
        for (; marks != 0; marks &= marks - 1)
          settle(w + static_cast<std::uint32_t>(std::countr_zero(marks)));
      }
    }
    run.blocks = 0;
    run.marks = nullptr;
    const std::size_t bytes = 2 * std::size_t{run.count} / perWord;
    std::memcpy(keptWords_.data() + keptBytes_, run.words, bytes);
    run.words = keptWords_.data() + keptBytes_;
    keptBytes_ += bytes;
  }
}

// A negative settled code stores a word as -1 - code: the low 16 bits are the word, and any higher
// bit marks its second draw.
std::int32_t PoolRecord::Code(const DrawTables& tables, const PreparedRule& rule,
                              std::uint32_t index) const {
  if (rule.shape == PreparedRule::Shape::Constant)
    return constant_;
  // A candidate is settled at most once, the settled ones in any order (all of them in order
  // where no word is read in place).
  std::size_t settled = settled_;
  if (!rule.wordsInPlace) {
    settled = index;
  } else {
    for (std::size_t k = 0; k < settled_; ++k)
      settled = settledIndex_[k] == index ? k : settled;
  }
  if (settled != settled_) {
    const std::int32_t code = settledCode_[settled];
    if (code >= 0)
      return code;
    const auto word = static_cast<std::uint32_t>(-1 - code);
    return fill::CodeOfWord(tables, rule, word & 0xFFFFu, (word >> 16) != 0);
  }
  const std::uint32_t perWord = rule.shape == PreparedRule::Shape::Mixed ? 1 : 2;
  for (std::size_t k = 0; k < runs_; ++k) {
    const Run& run = run_[k];
    // Example: for a single class, index first + 7 reads word 3 and takes its second draw, since 7
    // % 2 is 1.
    if (index >= run.first && index - run.first < run.count) {
      const std::uint32_t j = index - run.first;
      std::uint32_t rank;
      const std::uint32_t word = Rejected(run, j / perWord, rank)
                                     ? RankedWord(run, rank, rule.firstBound)
                                     : fill::WordAt(run.words, j / perWord);
      return fill::CodeOfWord(tables, rule, word, j % perWord != 0);
    }
  }
  return constant_;  // not reached: FillPool records every candidate
}

void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& rule, PoolRecord& pool) {
  pool.Clear(rule.constant);
  if (rule.shape == PreparedRule::Shape::Constant)
    return;
  // Words that cannot be read in place, or a path the processor lacks, fall back to Scalar.
  if (!rule.wordsInPlace || !FillPathSupported(path))
    path = FillPath::Scalar;
  switch (path) {
    case FillPath::Avx512:
      fill::FillAvx512(source, tables, rule, pool);
      break;
    case FillPath::Avx2:
      fill::FillAvx2(source, tables, rule, pool);
      break;
    case FillPath::Scalar:
      fill::FillScalar(source, tables, rule, pool);
      break;
  }
}

// NextCharacter treats a negative result as no marked character and fills a pool instead.
std::int32_t MarkedCharacter(FillPath path, RandomSource& source, const DrawTables& tables,
                             const PreparedRule& rule) {
  if (!FillPathSupported(path))
    path = FillPath::Scalar;
  switch (path) {
    case FillPath::Avx512:
      return fill::MarkedCharacterAvx512(source, tables, rule);
    case FillPath::Avx2:
      return fill::MarkedCharacterAvx2(source, tables, rule);
    case FillPath::Scalar:
      break;
  }
  return fill::MarkedCharacter<fill::ScalarLanes<true>>(source, tables, rule);
}

// Runs read the source's words in place, so before a draw that would leave the buffer, KeepWords
// copies them out.
std::uint32_t DrawPick(RandomSource& source, const PreparedRule& rule, PoolRecord& pool) {
  if (!source.DrawStaysInBuffer(kCandidateCount - 1))
    pool.KeepWords(rule);
  return source.Draw(kCandidateCount - 1);
}

}  // namespace morvane::engine
