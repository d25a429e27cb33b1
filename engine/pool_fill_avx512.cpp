// The pool fill on AVX-512: 16 mixed-mode candidates (32 words) or 32 single-class candidates
// per register. Every lane draws from the word the scalar Draw calls would read; a block stops
// at its first rejected word, whose candidate the scalar step then draws. Compiled for every
// x86-64 machine: only the functions marked with the target use AVX-512.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "engine/pool_fill_internal.h"

// GCC 12 reports the deliberately undefined first operand inside its own AVX-512 intrinsics.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace morvane::engine::fill {

#define MORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

namespace {

// Looks up the specials held in registers (the first 64); any lane index reads something.
MORVANE_AVX512 inline __m512i RegisterSpecials(__m512i index, __m512i low, __m512i high) {
  return _mm512_permutex2var_epi16(low, index, high);
}

MORVANE_AVX512 void FillMixed(RandomSource& source, const DrawTables& tables,
                              const PreparedRule& draw, std::int32_t* pool) {
  alignas(64) std::uint16_t n[32] = {};
  alignas(64) std::uint16_t threshold[32] = {};
  alignas(64) std::uint16_t base[32] = {};
  for (int slot = 0; slot <= kShareSlot; ++slot) {
    n[slot] = static_cast<std::uint16_t>(draw.n[slot]);
    threshold[slot] = draw.threshold[slot];
    base[slot] = draw.base[slot];
  }
  const __m512i nTable = _mm512_load_si512(n);
  const __m512i thresholdTable = _mm512_load_si512(threshold);
  const __m512i baseTable = _mm512_load_si512(base);
  const __m512i hundred = _mm512_set1_epi16(100);
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i bound0 = _mm512_set1_epi16(static_cast<short>(draw.bounds[0]));
  const __m512i bound1 = _mm512_set1_epi16(static_cast<short>(draw.bounds[1]));
  const __m512i bound2 = _mm512_set1_epi16(static_cast<short>(draw.bounds[2]));
  const __m512i shareSlot = _mm512_set1_epi32(kShareSlot);
  const bool special = draw.specialSlot != kNoSlot;
  const bool specialsInRegisters = tables.SpecialLength() <= DrawTables::kRegisterSpecials;
  const __m512i specialSlot = _mm512_set1_epi16(static_cast<short>(draw.specialSlot));
  const __m512i specialsLow = _mm512_loadu_si512(tables.SpecialWords());
  const __m512i specialsHigh = _mm512_loadu_si512(tables.SpecialWords() + 32);
  const std::uint8_t* codes = tables.Codes();
  const std::uint8_t* specials = tables.Specials();

  int i = 0;
  while (i < kCandidateCount) {
    const int k = static_cast<int>(std::min<std::size_t>(
        {16, static_cast<std::size_t>(kCandidateCount - i), source.PendingBytes() / 4}));
    if (k == 0) {  // the buffer ends inside this candidate: the scalar step refills
      pool[i++] = ScalarCandidate(source, codes, draw);
      continue;
    }
    const __mmask32 words = k == 16 ? ~__mmask32{0} : (__mmask32{1} << (2 * k)) - 1;
    const __m512i w = _mm512_maskz_loadu_epi16(words, source.Pending());
    // Even words are shares, odd words class draws. The share picks the slot, which moves up
    // into the odd word beside it; the even word keeps the share slot.
    const __m512i share = _mm512_mulhi_epu16(w, hundred);
    __m512i slot = _mm512_setzero_si512();
    slot = _mm512_mask_add_epi16(slot, _mm512_cmpgt_epu16_mask(share, bound0), slot, one);
    slot = _mm512_mask_add_epi16(slot, _mm512_cmpgt_epu16_mask(share, bound1), slot, one);
    slot = _mm512_mask_add_epi16(slot, _mm512_cmpgt_epu16_mask(share, bound2), slot, one);
    const __m512i index = _mm512_or_si512(_mm512_slli_epi32(slot, 16), shareSlot);
    const __m512i laneN = _mm512_permutexvar_epi16(index, nTable);
    const __m512i low = _mm512_mullo_epi16(w, laneN);
    const __m512i high = _mm512_mulhi_epu16(w, laneN);
    const __mmask32 rejected =
        _mm512_mask_cmplt_epu16_mask(words, low, _mm512_permutexvar_epi16(index, thresholdTable));
    __m512i code = _mm512_add_epi16(high, _mm512_permutexvar_epi16(index, baseTable));
    __mmask32 specialWords = 0;
    if (special) {
      specialWords = _mm512_cmpeq_epi16_mask(index, specialSlot);
      if (specialsInRegisters) {
        code = _mm512_mask_mov_epi16(code, specialWords,
                                     RegisterSpecials(high, specialsLow, specialsHigh));
      }
    }
    const int good = rejected != 0 ? __builtin_ctz(rejected) / 2 : k;
    _mm512_mask_storeu_epi32(pool + i, static_cast<__mmask16>((1u << good) - 1),
                             _mm512_srli_epi32(code, 16));
    if (special && !specialsInRegisters) {  // the stored code of a special is its draw
      std::uint64_t pending = specialWords & ((std::uint64_t{1} << (2 * good)) - 1);
      for (; pending != 0; pending &= pending - 1) {
        std::int32_t& candidate = pool[i + __builtin_ctzll(pending) / 2];
        candidate = specials[candidate];
      }
    }
    source.Advance(4 * static_cast<std::size_t>(good));
    i += good;
    if (rejected != 0)
      pool[i++] = ScalarCandidate(source, codes, draw);
  }
}

MORVANE_AVX512 void FillSingle(RandomSource& source, const DrawTables& tables,
                               const PreparedRule& draw, std::int32_t* pool) {
  const __m512i n = _mm512_set1_epi16(static_cast<short>(draw.n[0]));
  const __m512i threshold = _mm512_set1_epi16(static_cast<short>(draw.threshold[0]));
  const __m512i base = _mm512_set1_epi16(static_cast<short>(draw.base[0]));
  const bool special = draw.specialSlot == 0;
  const bool specialsInRegisters = tables.SpecialLength() <= DrawTables::kRegisterSpecials;
  const __m512i specialsLow = _mm512_loadu_si512(tables.SpecialWords());
  const __m512i specialsHigh = _mm512_loadu_si512(tables.SpecialWords() + 32);
  const std::uint8_t* codes = tables.Codes();
  const std::uint8_t* specials = tables.Specials();

  int i = 0;
  while (i < kCandidateCount) {
    const int k = static_cast<int>(std::min<std::size_t>(
        {32, static_cast<std::size_t>(kCandidateCount - i), source.PendingBytes() / 2}));
    if (k == 0) {
      pool[i++] = ScalarCandidate(source, codes, draw);
      continue;
    }
    const __mmask32 words = k == 32 ? ~__mmask32{0} : (__mmask32{1} << k) - 1;
    const __m512i w = _mm512_maskz_loadu_epi16(words, source.Pending());
    const __m512i high = _mm512_mulhi_epu16(w, n);
    const __mmask32 rejected =
        _mm512_mask_cmplt_epu16_mask(words, _mm512_mullo_epi16(w, n), threshold);
    __m512i code;
    if (!special) {
      code = _mm512_add_epi16(high, base);
    } else if (specialsInRegisters) {
      code = RegisterSpecials(high, specialsLow, specialsHigh);
    } else {
      code = high;
    }
    const int good = rejected != 0 ? __builtin_ctz(rejected) : k;
    const std::uint64_t keep = (std::uint64_t{1} << good) - 1;
    _mm512_mask_storeu_epi32(pool + i, static_cast<__mmask16>(keep),
                             _mm512_cvtepu16_epi32(_mm512_castsi512_si256(code)));
    if (good > 16) {
      _mm512_mask_storeu_epi32(pool + i + 16, static_cast<__mmask16>(keep >> 16),
                               _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(code, 1)));
    }
    if (special && !specialsInRegisters) {
      for (int j = i; j < i + good; ++j)
        pool[j] = specials[pool[j]];
    }
    source.Advance(2 * static_cast<std::size_t>(good));
    i += good;
    if (rejected != 0)
      pool[i++] = ScalarCandidate(source, codes, draw);
  }
}

}  // namespace

void FillAvx512(RandomSource& source, const DrawTables& tables, const PreparedRule& draw,
                std::int32_t* pool) {
  if (draw.shape == Shape::Mixed) {
    FillMixed(source, tables, draw, pool);
  } else {
    FillSingle(source, tables, draw, pool);
  }
}

}  // namespace morvane::engine::fill
