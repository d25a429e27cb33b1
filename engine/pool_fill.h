#pragma once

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
  // freshDivisor[0] as a divider of 16-bit words (pool_fill_internal.h): magic, shift.
  struct {
    std::uint16_t magic = 0;
    std::uint16_t shift = 0;
  } freshDivider;
  // Whether the pool keeps words (below): a mixed rule whose classes all draw from the share's
  // leftover (n <= 100), so that a candidate reads one word; a single class whose draws go in
  // pairs from one word (n <= 256). Otherwise the fill draws candidate by candidate.
  bool wordsInPool = true;
  // The vector loops' test of a word w: with q = w / testDivisor, q >= testTop or
  // w - q * testDivisor >= testBound when one of the word's draws may be rejected (for a mixed
  // rule, testBound is the lowest leftoverBound of its classes).
  std::uint32_t testDivisor = 1;
  std::uint32_t testTop = 0;
  std::uint16_t testBound = 0;
  // For a test of each word's own bound: the class slots, the last share of each slot but the
  // last, whether the slots' leftover bounds differ and all fit 16 bits, and the lowest
  // freshBound (at most 65535).
  int testSlots = 0;
  std::uint32_t lastShareOfSlot[3] = {};
  bool testBoundsDiffer = false;
  bool testBoundsExact = true;
  std::uint16_t testFreshBound = 0xFFFF;
  // Whether no draw from a leftover is ever rejected (a mixed rule whose classes' n divide the
  // share's leftover; a single class whose leftover its n divides), so that only the first
  // draws' words, w >= firstBound, are.
  bool firstOnly = false;
  std::uint32_t firstBound = 0;
};

// The ways to fill a pool. All give the same candidates from the same keystream words; the
// vector ones run where the processor has the instructions. Avx512Vbmi2 tests 32 words at once
// and settles a block's rejected draws in the registers by VBMI2's expand (AVX-512 without VBMI2
// was no faster than AVX2, and is left to it).
enum class FillPath { Scalar, Avx2, Avx512Vbmi2 };

// Every path, slowest first, and each one's name (as tests, benchmarks and fuzz inputs name it).
inline constexpr FillPath kFillPaths[] = {FillPath::Scalar, FillPath::Avx2, FillPath::Avx512Vbmi2};
const char* FillPathName(FillPath path);

bool FillPathSupported(FillPath path);
FillPath FastestFillPath();

// Draws every candidate as DrawCandidate would with this source, reading the same words in the
// same order. Only the picked candidate's code is ever needed, so the pool keeps what a
// candidate's code follows from, and CandidateCode works it out. Where rule.wordsInPool, the
// pool is two arrays of 16-bit halves: candidate i's word at half i and its extra at half
// 1000 + i:
// - a mixed rule's candidate: its accepted share word, and the class's fresh word as the extra
//   where the class's draw from the share's leftover was rejected (otherwise the extra may be
//   anything); a share word of kMixedIndexInPool (never accepted) and the index of its character
//   in DrawTables::Codes() for a candidate drawn through Draw;
// - a single class's candidate: the accepted word of a fresh draw with kFirstOfPair, the word
//   of the pair's first draw with kSecondOfPair for the draw from its leftover, or the index of
//   its character with kSingleIndexInPool.
// Otherwise entry i (32 bits) is candidate i's code. Throws std::invalid_argument when the rule
// can reach an empty special set.
inline constexpr std::uint32_t kFirstOfPair = 0;
inline constexpr std::uint32_t kSecondOfPair = 1;
inline constexpr std::uint32_t kSingleIndexInPool = 2;
inline constexpr std::uint32_t kMixedIndexInPool = 0xFFFF;
void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& rule, CandidatePool& pool);
// The code of candidate index (0 .. 999) of a pool FillPool filled by rule.
std::int32_t CandidateCode(const DrawTables& tables, const PreparedRule& rule,
                           const CandidatePool& pool, std::uint32_t index);

// Overwrites the candidates, which held keystream words or a password's characters.
void WipePool(CandidatePool& pool);

}  // namespace morvane::engine
