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
  std::uint32_t n[4] = {};          // Draw(n) of each class slot
  std::uint16_t threshold[4] = {};  // Lemire's rejection bound of a 16-bit draw
  std::uint32_t offset[4] = {};     // into DrawTables::Codes()
  std::uint8_t slotOfShare[100] = {};
  // Every n fits a 16-bit word, so that a candidate's words fit one pool entry (below).
  bool wordsInPool = true;
  // The distinct n of the class slots and their bounds, for the vector loops' test of a block:
  // 3 at most, as upper and lower case have the same n.
  int distinct = 0;
  std::uint16_t distinctN[3] = {};
  std::uint16_t distinctThreshold[3] = {};
};

// The ways to fill a pool. All give the same candidates from the same keystream words; the
// vector ones run where the processor has the instructions.
enum class FillPath { Scalar, Avx2, Avx512 };

bool FillPathSupported(FillPath path);
FillPath FastestFillPath();

// Draws every candidate as DrawCandidate would with this source, reading the same words in the
// same order. Only the picked candidate's code is ever needed, so the pool keeps what a
// candidate's code follows from, and CandidateCode works it out: where rule.wordsInPool, the
// words the candidate's draws accepted (a mixed rule's share word in the low half, its class
// word in the high half; a single class's word); otherwise the code itself. Throws
// std::invalid_argument when the rule can reach an empty special set.
void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& rule, CandidatePool& pool);
std::int32_t CandidateCode(const DrawTables& tables, const PreparedRule& rule,
                           std::int32_t candidate);

// Overwrites the candidates, which held keystream words or a password's characters.
void WipePool(CandidatePool& pool);

}  // namespace morvane::engine
