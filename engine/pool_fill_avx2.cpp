// The pool fill on AVX2: 8 mixed-mode candidates (16 words) or 16 single-class candidates per
// register, with the same rule as the AVX-512 loop: every lane draws from the word the scalar
// Draw calls would read, and a block stops at its first rejected word. Compiled for every
// x86-64 machine: only the functions marked with the target use AVX2.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "engine/pool_fill_internal.h"

namespace morvane::engine::fill {

#define MORVANE_AVX2 __attribute__((target("avx2")))

namespace {

constexpr std::uint32_t kByteSpecials = 32;  // looked up with byte shuffles

// Words of 16-byte tables in both halves of a register, looked up by a word index 0 .. 7.
MORVANE_AVX2 inline __m256i WordTable(const std::uint16_t* words) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
}

MORVANE_AVX2 inline __m256i ByteTable(const std::uint8_t* bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// A word index i becomes the byte pair 2i, 2i + 1 that a byte shuffle reads the word with.
MORVANE_AVX2 inline __m256i WordShuffle(__m256i index) {
  return _mm256_add_epi16(_mm256_mullo_epi16(index, _mm256_set1_epi16(0x0202)),
                          _mm256_set1_epi16(0x0100));
}

// The code of the special with index draw (< 32); the high byte of each word reads zero.
MORVANE_AVX2 inline __m256i ByteSpecials(__m256i draw, __m256i low, __m256i high, bool twoTables) {
  const __m256i index = _mm256_or_si256(draw, _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i first = _mm256_shuffle_epi8(low, index);
  if (!twoTables)
    return first;
  const __m256i second = _mm256_shuffle_epi8(high, index);
  return _mm256_blendv_epi8(first, second, _mm256_cmpgt_epi16(draw, _mm256_set1_epi16(15)));
}

// Two bits per word that was rejected: (w * n) mod 2^16 below the threshold.
MORVANE_AVX2 inline std::uint32_t RejectedBytes(__m256i low, __m256i threshold) {
  const __m256i below = _mm256_subs_epu16(threshold, low);
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi16(below, _mm256_setzero_si256())));
}

// The mixed modes, 8 candidates to a register: even words are shares, odd words class draws,
// as in the AVX-512 loop.
struct MixedLanes {
  MORVANE_AVX2 MixedLanes(const DrawTables& tables, const PreparedRule& draw) {
    nTable = WordTable(draw.laneTables[PreparedRule::kLaneN]);
    thresholdTable = WordTable(draw.laneTables[PreparedRule::kLaneThreshold]);
    baseTable = WordTable(draw.laneTables[PreparedRule::kLaneBase]);
    slotMultiplier = _mm256_set1_epi16(static_cast<short>(draw.slotMultiplier));
    anyThreshold = _mm256_set1_epi16(static_cast<short>(draw.anyThreshold));
    special = draw.specialSlot != kNoSlot;
    const std::uint32_t specialLength = tables.SpecialLength();
    specialsInRegisters = specialLength <= kByteSpecials;
    twoTables = specialLength > 16;
    specialSlot = _mm256_set1_epi16(static_cast<short>(draw.specialSlot));
    std::uint8_t specialBytes[kByteSpecials] = {};
    for (std::uint32_t j = 0; j < specialLength && j < kByteSpecials; ++j) {
      specialBytes[j] = tables.Specials()[j];
    }
    specialsLow = ByteTable(specialBytes);
    specialsHigh = ByteTable(specialBytes + 16);
  }

  // The codes of the block in the odd words, and two bits per word that is (exact) or may be
  // (not exact) rejected; specialBits gets one bit per candidate beyond the registers' specials.
  template <bool exact>
  MORVANE_AVX2 std::uint32_t Draw(__m256i w, __m256i& code, std::uint32_t& specialBits) const {
    const __m256i share = _mm256_mulhi_epu16(w, _mm256_set1_epi16(100));
    const __m256i slot =
        _mm256_mulhi_epu16(_mm256_subs_epu16(share, _mm256_set1_epi16(1)), slotMultiplier);
    const __m256i index =
        _mm256_or_si256(_mm256_slli_epi32(slot, 16), _mm256_set1_epi32(kShareSlot));
    const __m256i shuffle = WordShuffle(index);
    const __m256i laneN = _mm256_shuffle_epi8(nTable, shuffle);
    const __m256i high = _mm256_mulhi_epu16(w, laneN);
    const __m256i threshold = exact ? _mm256_shuffle_epi8(thresholdTable, shuffle) : anyThreshold;
    const std::uint32_t rejected = RejectedBytes(_mm256_mullo_epi16(w, laneN), threshold);
    code = _mm256_add_epi16(high, _mm256_shuffle_epi8(baseTable, shuffle));
    specialBits = 0;
    if (special) {
      const __m256i isSpecial = _mm256_cmpeq_epi16(index, specialSlot);
      if (specialsInRegisters) {
        code = _mm256_blendv_epi8(code, ByteSpecials(high, specialsLow, specialsHigh, twoTables),
                                  isSpecial);
      } else {
        // One bit per candidate: the low byte of its odd word.
        specialBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(isSpecial)) & 0x44444444u;
      }
    }
    return rejected;
  }

  __m256i nTable, thresholdTable, baseTable, slotMultiplier, anyThreshold, specialSlot, specialsLow,
      specialsHigh;
  bool special, specialsInRegisters, twoTables;
};

// The stored code of a special beyond the registers is its draw; this looks it up.
inline void LookUpSpecials(std::int32_t* pool, std::uint64_t pending,
                           const std::uint8_t* specials) {
  for (; pending != 0; pending &= pending - 1) {
    std::int32_t& candidate = pool[__builtin_ctzll(pending) / 4];
    candidate = specials[candidate];
  }
}

MORVANE_AVX2 void FillMixed(RandomSource& source, const DrawTables& tables,
                            const PreparedRule& draw, std::int32_t* pool) {
  const MixedLanes lanes(tables, draw);
  const std::uint8_t* codes = tables.Codes();
  const std::uint8_t* specials = tables.Specials();
  int i = 0;
  while (i < kCandidateCount) {
    // Whole blocks without a rejected word, as many as the pool and the buffer hold.
    const std::size_t blocks =
        std::min(static_cast<std::size_t>(kCandidateCount - i) / 8, source.PendingBytes() / 32);
    const std::uint8_t* stream = source.Pending();
    std::size_t done = 0;
    for (; done < blocks; ++done) {
      __m256i code;
      std::uint32_t specialBits;
      const std::uint32_t mayReject = lanes.Draw<false>(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stream + 32 * done)), code,
          specialBits);
      if (__builtin_expect(mayReject != 0, 0))
        break;
      std::int32_t* out = pool + i + 8 * done;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_srli_epi32(code, 16));
      LookUpSpecials(out, specialBits, specials);
    }
    source.Advance(32 * done);
    i += static_cast<int>(8 * done);
    if (i == kCandidateCount)
      break;
    if (done == blocks) {  // the pool's last candidates or the buffer's last words
      pool[i++] = ScalarCandidate(source, codes, draw);
      continue;
    }
    // A block that may hold a rejected word: its candidates up to the first one are good.
    __m256i code;
    std::uint32_t specialBits;
    const std::uint32_t rejected = lanes.Draw<true>(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.Pending())), code, specialBits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pool + i), _mm256_srli_epi32(code, 16));
    const int good = rejected != 0 ? __builtin_ctz(rejected) / 4 : 8;
    LookUpSpecials(pool + i, specialBits & ((std::uint64_t{1} << (4 * good)) - 1), specials);
    source.Advance(4 * static_cast<std::size_t>(good));
    i += good;
    if (rejected != 0)
      pool[i++] = ScalarCandidate(source, codes, draw);
  }
}

MORVANE_AVX2 void FillSingle(RandomSource& source, const DrawTables& tables,
                             const PreparedRule& draw, std::int32_t* pool) {
  const __m256i n = _mm256_set1_epi16(static_cast<short>(draw.n[0]));
  const __m256i threshold = _mm256_set1_epi16(static_cast<short>(draw.threshold[0]));
  const __m256i base = _mm256_set1_epi16(static_cast<short>(draw.base[0]));
  const bool special = draw.specialSlot == 0;
  const std::uint32_t specialLength = tables.SpecialLength();
  const bool specialsInRegisters = specialLength <= kByteSpecials;
  std::uint8_t specialBytes[kByteSpecials] = {};
  for (std::uint32_t j = 0; j < specialLength && j < kByteSpecials; ++j) {
    specialBytes[j] = tables.Specials()[j];
  }
  const __m256i specialsLow = ByteTable(specialBytes);
  const __m256i specialsHigh = ByteTable(specialBytes + 16);
  const bool twoTables = specialLength > 16;
  const std::uint8_t* codes = tables.Codes();
  const std::uint8_t* specials = tables.Specials();

  const bool lookUp = special && !specialsInRegisters;
  // The codes of 16 candidates at out; two bits per rejected word.
  const auto block = [&](const std::uint8_t* words, std::int32_t* out)
                         MORVANE_AVX2 -> std::uint32_t {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    const __m256i high = _mm256_mulhi_epu16(w, n);
    __m256i code;
    if (!special) {
      code = _mm256_add_epi16(high, base);
    } else if (specialsInRegisters) {
      code = ByteSpecials(high, specialsLow, specialsHigh, twoTables);
    } else {
      code = high;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(code)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(code, 1)));
    return RejectedBytes(_mm256_mullo_epi16(w, n), threshold);
  };
  int i = 0;
  while (i < kCandidateCount) {
    const std::size_t blocks =
        std::min(static_cast<std::size_t>(kCandidateCount - i) / 16, source.PendingBytes() / 32);
    const std::uint8_t* stream = source.Pending();
    std::size_t done = 0;
    std::uint32_t rejected = 0;
    for (; done < blocks; ++done) {
      std::int32_t* out = pool + i + 16 * done;
      rejected = block(stream + 32 * done, out);
      if (__builtin_expect(rejected != 0, 0))
        break;
      if (lookUp) {
        for (int j = 0; j < 16; ++j)
          out[j] = specials[out[j]];
      }
    }
    source.Advance(32 * done);
    i += static_cast<int>(16 * done);
    if (i == kCandidateCount)
      break;
    if (done < blocks) {  // the block's candidates up to the first rejected word are good
      const int good = __builtin_ctz(rejected) / 2;
      if (lookUp) {
        for (int j = i; j < i + good; ++j)
          pool[j] = specials[pool[j]];
      }
      source.Advance(2 * static_cast<std::size_t>(good));
      i += good;
    }
    // The rejected word's candidate, the pool's last candidates or the buffer's last words.
    pool[i++] = ScalarCandidate(source, codes, draw);
  }
}

}  // namespace

void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& draw,
              std::int32_t* pool) {
  if (draw.shape == Shape::Mixed) {
    FillMixed(source, tables, draw, pool);
  } else {
    FillSingle(source, tables, draw, pool);
  }
}

}  // namespace morvane::engine::fill
