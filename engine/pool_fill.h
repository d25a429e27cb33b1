#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/character_draw.h"

namespace morvane::engine {

class RandomSource;

// The characters of every class side by side, as code points, so that a class and a draw pick a
// character with one lookup: "A".."Z" at 0, "a".."z" at 26, "0".."9" at 52, the special set (up
// to its first NUL) at 62. Made once per run.
class DrawTables {
 public:
  explicit DrawTables(std::u32string_view specialSet);
  ~DrawTables();
  DrawTables(const DrawTables&) = delete;
  DrawTables& operator=(const DrawTables&) = delete;

  static constexpr std::uint32_t kUpperOffset = 0;
  static constexpr std::uint32_t kLowerOffset = 26;
  static constexpr std::uint32_t kDigitOffset = 52;
  static constexpr std::uint32_t kSpecialOffset = 62;

  const std::int32_t* Codes() const { return codes_.data(); }
  std::uint32_t SpecialLength() const { return specialLength_; }

 private:
  std::vector<std::int32_t> codes_;
  std::uint32_t specialLength_;
};

// A rule turned into numbers once, for the many pools a run fills by it, from the draw modes'
// table (kDrawModes). Class slots 0..3 are a mode's classes in the order of their shares.
struct PreparedRule {
  enum class Shape { Constant, Single, Mixed };

  PreparedRule(const DrawTables& tables, DrawRule rule);  // std::invalid_argument as FillPool

  Shape shape = Shape::Constant;
  std::int32_t constant = 0;
  std::uint32_t n[4] = {};       // Draw(n) of each class slot
  std::uint32_t offset[4] = {};  // into DrawTables::Codes()
  std::uint8_t slotOfShare[100] = {};
  // Each slot's draw as RandomSource::Draw makes it: fresh, w < freshBound gives
  // w / freshDivisor; from a leftover r (of a share for a mixed rule, of the first draw of a pair
  // for a single class), r < leftoverBound gives r / leftoverDivisor.
  std::uint32_t freshDivisor[4] = {};
  std::uint32_t freshBound[4] = {};
  std::uint32_t leftoverDivisor[4] = {};
  std::uint32_t leftoverBound[4] = {};
  // leftoverDivisor as a multiplier: r / d = (r * reciprocal) >> 32 for every r < 65536
  // (pool_fill_internal.h).
  std::uint64_t leftoverReciprocal[4] = {};
  // freshDivisor[0] as a divider of 16-bit words (pool_fill_internal.h): magic, shift.
  struct {
    std::uint16_t magic = 0;
    std::uint16_t shift = 0;
  } freshDivider;
  // Whether the fill reads candidates from words in place (PoolRecord): a mixed rule whose
  // classes all draw from the share's leftover (n <= 100), so that a candidate reads one word; a
  // single class whose draws go in pairs from one word (n <= 256). Otherwise the fill draws
  // candidate by candidate.
  bool wordsInPlace = true;
  // The vector loops' test of a word w: with q = w / testDivisor, q >= testTop or
  // w - q * testDivisor >= testBound when one of the word's draws may be rejected (for a mixed
  // rule, testBound is the lowest leftoverBound of its classes).
  std::uint32_t testDivisor = 1;
  std::uint32_t testTop = 0;
  std::uint16_t testBound = 0;
  // Whether no draw from a leftover is ever rejected (a mixed rule whose classes' n divide the
  // share's leftover; a single class whose leftover its n divides), so that only the first
  // draws' words, w >= firstBound, are.
  bool firstOnly = false;
  std::uint32_t firstBound = 0;
};

// The ways to fill a pool. All give the same candidates from the same keystream words; the
// vector ones run where the processor has the instructions.
enum class FillPath { Scalar, Avx2, Avx512 };

// Every path, slowest first, and each one's name (as tests, benchmarks and fuzz inputs name it).
inline constexpr FillPath kFillPaths[] = {FillPath::Scalar, FillPath::Avx2, FillPath::Avx512};
const char* FillPathName(FillPath path);

bool FillPathSupported(FillPath path);
FillPath FastestFillPath();

// What a fill keeps of a pool: not its 1000 candidates, of which only the picked one is ever
// read, but what any candidate's code follows from. Most candidates are read from keystream
// words in place, in runs: run candidates first .. first + count - 1 lie in words from words on,
// one a word (a mixed rule: share and class from one word) or two (a single class: a pair's
// first draw and the second from its leftover). A word whose first draw was rejected gives way
// to back words: where only first draws reject (PreparedRule::firstOnly), the run keeps the
// blocks' test masks and counts, and the r-th rejected word of a run takes the r-th accepted
// back word from the run's back on, worked out only for a candidate asked for. Other candidates
// are settled one by one with their code or accepted word: where a draw from a leftover was
// rejected, and where a candidate was drawn through Draw (near a refill, or after a draw that
// left a leftover). Words in the source's buffer are copied into the record (and rejected words'
// candidates settled) before anything may refill that buffer (KeepWords). Codes and kept words
// are wiped when the record goes.
class PoolRecord {
 public:
  PoolRecord();
  ~PoolRecord();
  PoolRecord(const PoolRecord&) = delete;
  PoolRecord& operator=(const PoolRecord&) = delete;

  // The fills' side (pool_fill_internal.h).
  static constexpr std::size_t kMaxBlocks = kCandidateCount / 16 + 1;
  void Clear(std::int32_t constant = -1) {
    runs_ = 0;
    settled_ = 0;
    kept_ = 0;
    keptBytes_ = 0;
    blocks_ = 0;
    constant_ = constant;
  }
  // Candidates first .. first + count - 1 from words on (no rejected word among them unsettled).
  void AddRun(std::uint32_t first, std::uint32_t count, const std::uint8_t* words) {
    if (count != 0)
      run_[runs_++] = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count), words};
  }
  // The same where the first blocks words of blockWords words each were tested with the masks
  // and counts from Blocks() on, their rejected words taking accepted words from back down.
  void AddRankedRun(std::uint32_t first, std::uint32_t count, const std::uint8_t* words,
                    std::uint32_t blocks, std::uint32_t blockWords, std::uint32_t maskBits,
                    const std::uint8_t* back);
  // The same where source marked the rejected words as it made them (RandomSource::
  // MarkWordsAtLeast): words is the buffer's word firstWord, and the marks stand until the next
  // refill, before which KeepWords is called.
  void AddMarkedRun(std::uint32_t first, std::uint32_t count, const std::uint8_t* words,
                    const RandomSource& source, std::size_t firstWord, const std::uint8_t* back) {
    if (count == 0)
      return;
    run_[runs_++] = {static_cast<std::uint16_t>(first),
                     static_cast<std::uint16_t>(count),
                     words,
                     0,
                     0,
                     0,
                     0,
                     back,
                     &source,
                     static_cast<std::uint16_t>(firstWord)};
  }
  // The masks and counts of rejected words before each block, for a ranked run's blocks.
  std::uint64_t* BlockMasks() { return blockMask_.data() + blocks_; }
  std::uint16_t* RejectedBefore() { return rejectedBefore_.data() + blocks_; }
  void Settle(std::uint32_t index, std::int32_t code) {
    settledIndex_[settled_] = static_cast<std::uint16_t>(index);
    settledCode_[settled_++] = code;
  }
  // A candidate settled by the word whose draws it took, as a run's word gives it (second: the
  // second candidate of a single class's word), kept below 0, where no code is.
  void SettleWord(std::uint32_t index, std::uint32_t word, bool second) {
    Settle(index, -1 - static_cast<std::int32_t>(word | (second ? 0x10000u : 0u)));
  }
  std::size_t SettledCount() const { return settled_; }
  void DropSettledFrom(std::size_t count) { settled_ = count; }
  // Settles the rejected words of ranked runs and copies the words of runs still in the
  // source's buffer into the record, as rule reads them.
  void KeepWords(const PreparedRule& rule);

  // The code of candidate index (0 .. 999): a constant, a settled code, or from a run's word by
  // rule.
  std::int32_t Code(const DrawTables& tables, const PreparedRule& rule, std::uint32_t index) const;

 private:
  struct Run {
    std::uint16_t first;
    std::uint16_t count;
    const std::uint8_t* words;
    // A ranked run's blocks (none for a plain run): their first in blockMask_, how many, their
    // words and test mask bits a word (powers of 2), and where its back words start.
    std::uint16_t firstBlock = 0;
    std::uint16_t blocks = 0;
    std::uint8_t blockShift = 0;  // log2 of the words a block
    std::uint8_t maskShift = 0;   // log2 of the mask bits a word
    const std::uint8_t* back = nullptr;
    // A marked run's source, whose marks say which of its words, from the buffer's word
    // firstWord on, were rejected (none for other runs).
    const RandomSource* marks = nullptr;
    std::uint16_t firstWord = 0;
  };
  // The accepted back word a ranked run's rejected word takes, by its rank among them.
  static std::uint32_t RankedWord(const Run& run, std::uint32_t rank, std::uint32_t firstBound);
  // Whether word w of a ranked run was rejected, and its rank among them.
  bool Rejected(const Run& run, std::uint32_t w, std::uint32_t& rank) const;

  // At most one run and one settled code a candidate.
  std::array<Run, kCandidateCount> run_;
  std::array<std::uint16_t, kCandidateCount> settledIndex_;
  std::array<std::int32_t, kCandidateCount> settledCode_;
  std::array<std::uint64_t, kMaxBlocks> blockMask_;
  std::array<std::uint16_t, kMaxBlocks> rejectedBefore_;
  alignas(64) std::array<std::uint8_t, 2 * kCandidateCount> keptWords_;
  std::size_t runs_ = 0;
  std::size_t settled_ = 0;
  std::size_t kept_ = 0;  // the runs whose words are in keptWords_
  std::size_t keptBytes_ = 0;
  std::size_t blocks_ = 0;
  std::int32_t constant_ = -1;  // a rule that draws nothing: every candidate's code
};

// Draws every candidate as DrawCandidate would with this source, reading the same words in the
// same order, and records what the candidates' codes follow from (PoolRecord). Throws
// std::invalid_argument when the rule can reach an empty special set.
void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& rule, PoolRecord& pool);
// The pick, source.Draw(kCandidateCount - 1), after pool's words are kept where that draw would
// refill the buffer they lie in.
std::uint32_t DrawPick(RandomSource& source, const PreparedRule& rule, PoolRecord& pool);
// One character stored nowhere, where the source's words are marked against the rule's bound
// (RandomSource::MarkWordsAtLeast, which FillPool asks for) and hold every word it needs: the
// picked candidate's code, from the draws FillPool and DrawPick would make. -1, having drawn
// nothing, where that cannot be done: FillPool, DrawPick and CandidateCode then make it.
std::int32_t MarkedCharacter(FillPath path, RandomSource& source, const DrawTables& tables,
                             const PreparedRule& rule);
// The code of candidate index (0 .. 999) of a pool FillPool filled by rule.
inline std::int32_t CandidateCode(const DrawTables& tables, const PreparedRule& rule,
                                  const PoolRecord& pool, std::uint32_t index) {
  return pool.Code(tables, rule, index);
}

}  // namespace morvane::engine
