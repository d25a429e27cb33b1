#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/character_draw.h"

namespace morvane::engine {

class RandomSource;

// The character codes of every class side by side, so that a class and a draw pick a code with
// one lookup: "A".."Z" at 0, "a".."z" at 26, "0".."9" at 52, the special set (up to its first
// NUL) at 62. Made once per run; the vector loops look the first 64 specials up in registers.
class DrawTables {
 public:
  explicit DrawTables(std::string_view specialSet);
  ~DrawTables();
  DrawTables(const DrawTables&) = delete;
  DrawTables& operator=(const DrawTables&) = delete;

  static constexpr std::uint32_t kUpperOffset = 0;
  static constexpr std::uint32_t kLowerOffset = 26;
  static constexpr std::uint32_t kDigitOffset = 52;
  static constexpr std::uint32_t kSpecialOffset = 62;
  static constexpr std::uint32_t kRegisterSpecials = 64;

  const std::uint8_t* Codes() const { return codes_.data(); }
  const std::uint8_t* Specials() const { return codes_.data() + kSpecialOffset; }
  std::uint32_t SpecialLength() const { return specialLength_; }
  const std::uint16_t* SpecialWords() const { return specialWords_; }
  // The first 128 codes, zero-padded, for byte lookups in registers.
  const std::uint8_t* RegisterCodes() const { return registerCodes_; }

 private:
  std::vector<std::uint8_t> codes_;
  std::uint32_t specialLength_;
  alignas(64) std::uint16_t specialWords_[kRegisterSpecials] = {};
  alignas(64) std::uint8_t registerCodes_[128] = {};
};

// A rule turned into numbers once, for the many pools a run fills by it, from the draw modes'
// table (kDrawModes). Class slots 0..3 are a mode's classes in the order of their shares; slot 4
// is the share draw itself.
struct PreparedRule {
  enum class Shape { Constant, Single, Mixed };
  static constexpr int kShareSlot = 4;
  static constexpr int kNoSlot = 0xFF;

  PreparedRule(const DrawTables& tables, DrawRule rule);  // std::invalid_argument as FillPool

  Shape shape = Shape::Constant;
  std::int32_t constant = 0;
  int slots = 0;
  std::uint32_t n[5] = {};          // Draw(n) of each slot
  std::uint16_t threshold[5] = {};  // Lemire's rejection bound of a 16-bit draw
  std::uint16_t base[5] = {};       // code = base + draw, except for the special slot
  std::uint32_t offset[5] = {};     // into DrawTables::Codes()
  int specialSlot = kNoSlot;
  bool vectorWords = true;  // every n fits a 16-bit lane
  // The bounds of every mode are multiples of the first, so a slot is also a division:
  // ((share - 1, not below 0) * slotMultiplier) >> 16, with slotMultiplier = ceil(2^16 / bound)
  // (checked for every mode and share where the rules are prepared).
  std::uint16_t slotMultiplier = 0;
  // No word is rejected unless its low product is below this, whatever its slot.
  std::uint16_t anyThreshold = 0;
  std::uint8_t slotOfShare[100] = {};
  // n, threshold, base and offset of each slot as 16-bit words, laid out for vector loads.
  enum LaneTable { kLaneN, kLaneThreshold, kLaneBase, kLaneOffset };
  alignas(64) std::uint16_t laneTables[4][32] = {};
};

// The ways to fill a pool. All give the same candidates from the same keystream words; the
// vector ones run where the processor has the instructions.
// Avx512Vbmi looks the codes up with byte permutes where the special set is short.
enum class FillPath { Scalar, Avx2, Avx512, Avx512Vbmi };

bool FillPathSupported(FillPath path);
FillPath FastestFillPath();

// Sets every candidate as DrawCandidate would with this source, reading the same words in the
// same order. Throws std::invalid_argument when the rule can reach an empty special set.
void FillPool(FillPath path, RandomSource& source, const DrawTables& tables,
              const PreparedRule& rule, CandidatePool& pool);
void FillPool(FillPath path, RandomSource& source, const DrawTables& tables, DrawRule rule,
              CandidatePool& pool);

// Overwrites the candidates, which held a password's characters.
void WipePool(CandidatePool& pool);

}  // namespace morvane::engine
