// The pool fill on AVX2: 16 words per register, 16 mixed-mode candidates or 32 single-class
// candidates tested at once (FillBlocks). Compiled for every x86-64 machine: only the functions
// marked with the target use AVX2.
#include <immintrin.h>

#include "engine/pool_fill_internal.h"

namespace morvane::engine::fill {

#define MORVANE_AVX2 __attribute__((target("avx2,popcnt,bmi2")))

namespace {

// The test of every word at once (WordTestNumbers), two mask bits a word.
template <bool kFirstOnly_>
struct Lanes {
  static constexpr int kWords = 16;
  static constexpr bool kFirstOnly = kFirstOnly_;
  static constexpr unsigned kMaskBitsPerWord = 2;

  MORVANE_AVX2 explicit Lanes(const PreparedRule& rule) {
    const WordTestNumbers test(rule);
    magic = _mm256_set1_epi16(static_cast<short>(test.divider.magic));
    shift = _mm_cvtsi32_si128(test.divider.shift);
    divisor = _mm256_set1_epi16(static_cast<short>(test.divisor));
    top = _mm256_set1_epi16(static_cast<short>(test.top));
    bound = _mm256_set1_epi16(static_cast<short>(test.bound));
    firstBound = _mm256_set1_epi16(static_cast<short>(test.firstBound));
  }
  MORVANE_AVX2 static unsigned SelectBit(std::uint64_t m, unsigned k) {
    return SelectBitByDeposit(m, k);
  }
  // A source's marks of words at least bound (RandomSource::MarkWords).
  MORVANE_AVX2 static void MarkWords(const std::uint8_t* words, std::size_t bytes,
                                     std::uint16_t bound, std::uint64_t* marks,
                                     std::uint16_t* before) {
    const __m256i b = _mm256_set1_epi16(static_cast<short>(bound));
    for (std::size_t k = 0; k < bytes / 128; ++k)
      marks[k] = MarkBits(words + 128 * k, b) | (MarkBits(words + 128 * k + 64, b) << 32);
    CountMarks(marks, bytes / 128, before);
  }
  // The marks of 32 words: the lanes' two bytes a word packed to one before their bits are
  // taken (packs works within each 128-bit half; the permute puts the words back in order).
  MORVANE_AVX2 static std::uint64_t MarkBits(const std::uint8_t* words, __m256i bound) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 32));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i packed = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_subs_epu16(bound, low), zero),
                           _mm256_cmpeq_epi16(_mm256_subs_epu16(bound, high), zero)),
        0xD8);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
  }
  MORVANE_AVX2 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    // x >= y exactly when y - x saturates to 0.
    __m256i zero;
    if constexpr (kFirstOnly_) {
      zero = _mm256_subs_epu16(firstBound, w);
    } else {
      const __m256i high = _mm256_mulhi_epu16(w, magic);
      const __m256i q = _mm256_srl_epi16(
          _mm256_add_epi16(high, _mm256_srli_epi16(_mm256_sub_epi16(w, high), 1)), shift);
      const __m256i r = _mm256_sub_epi16(w, _mm256_mullo_epi16(q, divisor));
      zero = _mm256_min_epu16(_mm256_subs_epu16(top, q), _mm256_subs_epu16(bound, r));
    }
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(zero, _mm256_setzero_si256())));
  }

  __m256i magic;
  __m128i shift;
  __m256i divisor;
  __m256i top;
  __m256i bound;
  __m256i firstBound;
};

template <class L>
MORVANE_AVX2 __attribute__((flatten)) void Fill(RandomSource& source, const DrawTables& tables,
                                                const PreparedRule& rule, PoolRecord& pool) {
  FillBlocks(source, tables, rule, L(rule), pool);
}

template <class L>
MORVANE_AVX2 __attribute__((flatten)) std::int32_t Marked(RandomSource& source,
                                                          const DrawTables& tables,
                                                          const PreparedRule& rule) {
  return MarkedCharacter<L>(source, tables, rule);
}

}  // namespace

std::int32_t MarkedCharacterAvx2(RandomSource& source, const DrawTables& tables,
                                 const PreparedRule& rule) {
  return Marked<Lanes<true>>(source, tables, rule);
}

RandomSource::MarkWords MarkWordsAvx2() {
  return &Lanes<true>::MarkWords;
}

void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
              PoolRecord& pool) {
  WithLanes<Lanes>(rule, [&]<class L>() { Fill<L>(source, tables, rule, pool); });
}

}  // namespace morvane::engine::fill
