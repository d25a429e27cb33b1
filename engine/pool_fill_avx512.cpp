// The pool fill on AVX-512: 32 words per register, 32 mixed-mode candidates or 64 single-class
// candidates tested at once (FillBlocks). Compiled for every x86-64 machine: only the functions
// marked with the target use AVX-512.
#include <immintrin.h>

#include "engine/pool_fill_internal.h"

// GCC 12 reports the deliberately undefined first operand inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace morvane::engine::fill {

// Besides AVX-512, the target carries AVX2, POPCNT and BMI2, because the flattened callers inline
// shared helpers such as CountMarks (popcount) and SelectBitByDeposit (PDEP).
#define MORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,popcnt,bmi2")))

namespace {

// The test of every word at once (WordTestNumbers), one mask bit a word.
template <bool kFirstOnly_>
struct Lanes {
  // A 512-bit register holds 32 16-bit words, and each compare yields one mask bit per word.
  static constexpr int kWords = 32;
  static constexpr bool kFirstOnly = kFirstOnly_;
  static constexpr unsigned kMaskBitsPerWord = 1;

  MORVANE_AVX512 explicit Lanes(const PreparedRule& rule) {
    const WordTestNumbers test(rule);
    magic = _mm512_set1_epi16(static_cast<short>(test.divider.magic));
    shift = _mm_cvtsi32_si128(test.divider.shift);
    divisor = _mm512_set1_epi16(static_cast<short>(test.divisor));
    top = _mm512_set1_epi16(static_cast<short>(test.top));
    bound = _mm512_set1_epi16(static_cast<short>(test.bound));
    firstBound = _mm512_set1_epi16(static_cast<short>(test.firstBound));
  }
  MORVANE_AVX512 static unsigned SelectBit(std::uint64_t m, unsigned k) {
    return SelectBitByDeposit(m, k);
  }
  // A source's marks of words at least bound (RandomSource::MarkWords).
  MORVANE_AVX512 static void MarkWords(const std::uint8_t* words, std::size_t bytes,
                                       std::uint16_t bound, std::uint64_t* marks,
                                       std::uint16_t* before) {
    const __m512i b = _mm512_set1_epi16(static_cast<short>(bound));
    // Each 128 bytes are 64 words, split into two 32-word loads, so bit j of marks[k] is word 64k
    // + j; trailing bytes short of 128 are not marked here.
    for (std::size_t k = 0; k < bytes / 128; ++k) {
      const std::uint64_t low = _mm512_cmpge_epu16_mask(_mm512_loadu_si512(words + 128 * k), b);
      const std::uint64_t high =
          _mm512_cmpge_epu16_mask(_mm512_loadu_si512(words + 128 * k + 64), b);
      marks[k] = low | (high << 32);
    }
    CountMarks(marks, bytes / 128, before);
  }
  MORVANE_AVX512 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m512i w = _mm512_loadu_si512(words);
    if constexpr (kFirstOnly_) {
      // Flags w >= firstBound; a bound clamped to 0xFFFF flags word 0xFFFF, which the exact check
      // then accepts.
      return _mm512_cmpge_epu16_mask(w, firstBound);
    } else {
      // q = w / divisor by Divide16's steps in every lane: for divisor 650, magic 37709 and shift
      // 9 take w = 65000 through high = 37400, then (37400 + 13800) >> 9 = 100.
      const __m512i high = _mm512_mulhi_epu16(w, magic);
      const __m512i q = _mm512_srl_epi16(
          _mm512_add_epi16(high, _mm512_srli_epi16(_mm512_sub_epi16(w, high), 1)), shift);
      const __m512i r = _mm512_sub_epi16(w, _mm512_mullo_epi16(q, divisor));
      // A word is flagged when either its quotient reaches top or its remainder reaches bound.
      return _mm512_cmpge_epu16_mask(q, top) | _mm512_cmpge_epu16_mask(r, bound);
    }
  }

  __m512i magic;
  __m128i shift;
  __m512i divisor;
  __m512i top;
  __m512i bound;
  __m512i firstBound;
};

template <class L>
MORVANE_AVX512 __attribute__((flatten)) void Fill(RandomSource& source, const DrawTables& tables,
                                                  const PreparedRule& rule, PoolRecord& pool) {
  // The lanes are built once per fill and passed by reference into every block test.
  FillBlocks(source, tables, rule, L(rule), pool);
}

template <class L>
MORVANE_AVX512 __attribute__((flatten)) std::int32_t Marked(RandomSource& source,
                                                            const DrawTables& tables,
                                                            const PreparedRule& rule) {
  return MarkedCharacter<L>(source, tables, rule);
}

}  // namespace

std::int32_t MarkedCharacterAvx512(RandomSource& source, const DrawTables& tables,
                                   const PreparedRule& rule) {
  // Only Lanes<true> here, because MarkedCharacter returns -1 unless the rule is firstOnly.
  return Marked<Lanes<true>>(source, tables, rule);
}

RandomSource::MarkWords MarkWordsAvx512() {
  // Marking is always against the rule's first bound, so the first-only lanes serve every rule.
  return &Lanes<true>::MarkWords;
}

void FillAvx512(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                PoolRecord& pool) {
  // WithLanes picks Lanes<true> for a firstOnly rule and Lanes<false> otherwise.
  WithLanes<Lanes>(rule, [&]<class L>() { Fill<L>(source, tables, rule, pool); });
}

}  // namespace morvane::engine::fill
