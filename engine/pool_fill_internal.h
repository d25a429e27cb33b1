#pragma once

// What the fill loops share: the scalar step each vector loop
// falls back to when a word is rejected or the buffer runs out.
#include <cstdint>

#include "engine/pool_fill.h"
#include "engine/random_source.h"

namespace morvane::engine::fill {

using Shape = PreparedRule::Shape;
inline constexpr int kShareSlot = PreparedRule::kShareSlot;
inline constexpr int kNoSlot = PreparedRule::kNoSlot;

// Lemire's rejection bound for a 16-bit draw: a word w is rejected when (w * n) mod 2^16 < it.
constexpr std::uint16_t Threshold16(std::uint32_t n) {
  return static_cast<std::uint16_t>((0x10000u - n) % n);
}

inline std::int32_t ScalarCandidate(RandomSource& source, const std::uint8_t* codes,
                                    const PreparedRule& draw) {
  if (draw.shape == Shape::Mixed) {
    const int slot = draw.slotOfShare[source.Draw(100)];
    return codes[draw.offset[slot] + source.Draw(draw.n[slot])];
  }
  return codes[draw.offset[0] + source.Draw(draw.n[0])];
}

void FillScalar(RandomSource& source, const DrawTables& tables, const PreparedRule& draw,
                std::int32_t* pool);
void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& draw,
              std::int32_t* pool);
void FillAvx512(RandomSource& source, const DrawTables& tables, const PreparedRule& draw,
                std::int32_t* pool, bool vbmi);

}  // namespace morvane::engine::fill
