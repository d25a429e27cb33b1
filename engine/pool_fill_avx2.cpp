// The pool fill on AVX2: 8 mixed-mode candidates (16 words) or 16 single-class candidates per
// register, with the same test as the AVX-512 loop (FillBlocks). Compiled for every x86-64
// machine: only the functions marked with the target use AVX2.
#include <immintrin.h>

#include "engine/pool_fill_internal.h"

namespace morvane::engine::fill {

#define MORVANE_AVX2 __attribute__((target("avx2")))

namespace {

// Nonzero in the words whose low product (w * n) mod 2^16 is below the threshold.
MORVANE_AVX2 inline __m256i Below(__m256i w, __m256i n, __m256i threshold) {
  return _mm256_subs_epu16(threshold, _mm256_mullo_epi16(w, n));
}

// Two bits for each word that is nonzero.
MORVANE_AVX2 inline std::uint64_t WordBits(__m256i below) {
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi16(below, _mm256_setzero_si256())));
}

// As in the AVX-512 loop: even words are shares, odd words class draws tested against every
// distinct n of the rule.
template <int kDistinct>
struct MixedLanes {
  static constexpr int kCandidates = 8;
  static constexpr std::size_t kBytes = 32;
  static constexpr std::size_t kMaskBitsPerWord = 2;

  MORVANE_AVX2 explicit MixedLanes(const PreparedRule& rule) {
    for (int k = 0; k < kDistinct; ++k) {
      n[k] =
          _mm256_set1_epi32(static_cast<int>(kShareN | (std::uint32_t{rule.distinctN[k]} << 16)));
      threshold[k] = _mm256_set1_epi32(
          static_cast<int>(kShareThreshold | (std::uint32_t{rule.distinctThreshold[k]} << 16)));
    }
  }
  MORVANE_AVX2 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    __m256i below = Below(w, n[0], threshold[0]);
    for (int k = 1; k < kDistinct; ++k)
      below = _mm256_or_si256(below, Below(w, n[k], threshold[k]));
    return WordBits(below);
  }
  MORVANE_AVX2 bool MayReject(const std::uint8_t* words) const { return RejectMask(words) != 0; }
  MORVANE_AVX2 void Store(const std::uint8_t* words, std::int32_t* out) const {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)));
  }

  __m256i n[kDistinct];
  __m256i threshold[kDistinct];
};

struct SingleLanes {
  static constexpr int kCandidates = 16;
  static constexpr std::size_t kBytes = 32;
  static constexpr std::size_t kMaskBitsPerWord = 2;

  MORVANE_AVX2 explicit SingleLanes(const PreparedRule& rule)
      : n(_mm256_set1_epi16(static_cast<short>(rule.n[0]))),
        threshold(_mm256_set1_epi16(static_cast<short>(rule.threshold[0]))) {}
  MORVANE_AVX2 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    return WordBits(Below(w, n, threshold));
  }
  MORVANE_AVX2 bool MayReject(const std::uint8_t* words) const { return RejectMask(words) != 0; }
  MORVANE_AVX2 void Store(const std::uint8_t* words, std::int32_t* out) const {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(w)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(w, 1)));
  }

  __m256i n;
  __m256i threshold;
};

template <class Lanes>
MORVANE_AVX2 __attribute__((flatten)) void Fill(RandomSource& source, const DrawTables& tables,
                                                const PreparedRule& rule, std::int32_t* pool) {
  FillBlocks(source, tables, rule, Lanes(rule), pool);
}

}  // namespace

void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
              std::int32_t* pool) {
  WithLanes<SingleLanes, MixedLanes>(
      rule, [&]<class Lanes>() { Fill<Lanes>(source, tables, rule, pool); });
}

}  // namespace morvane::engine::fill
