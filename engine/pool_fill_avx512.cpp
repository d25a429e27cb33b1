// The pool fill on AVX-512: 16 mixed-mode candidates (32 words) or 32 single-class candidates
// per register, tested for rejected words all at once and stored as they stand (FillBlocks).
// Compiled for every x86-64 machine: only the functions marked with the target use AVX-512.
#include <immintrin.h>

#include "engine/pool_fill_internal.h"

// GCC 12 reports the deliberately undefined first operand inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace morvane::engine::fill {

#define MORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

namespace {

// A mixed rule's words, two registers at a time: even words are shares (n = 100), odd words
// class draws, whose n depends on the share. Shares and the first distinct n of the rule are
// tested in place; the odd words of both registers, gathered into one, are tested against every
// other distinct n, so a block passes only when no word can be rejected, whatever its class.
template <int kDistinct>
struct MixedLanes {
  static constexpr int kCandidates = 32;
  static constexpr std::size_t kBytes = 128;
  static constexpr std::size_t kMaskBitsPerWord = 1;

  MORVANE_AVX512 explicit MixedLanes(const PreparedRule& rule)
      : n(_mm512_set1_epi32(static_cast<int>(kShareN | (std::uint32_t{rule.distinctN[0]} << 16)))),
        threshold(_mm512_set1_epi32(
            static_cast<int>(kShareThreshold | (std::uint32_t{rule.distinctThreshold[0]} << 16)))) {
    for (int k = 1; k < kDistinct; ++k) {
      otherN[k - 1] = _mm512_set1_epi16(static_cast<short>(rule.distinctN[k]));
      otherThreshold[k - 1] = _mm512_set1_epi16(static_cast<short>(rule.distinctThreshold[k]));
    }
  }
  MORVANE_AVX512 bool MayReject(const std::uint8_t* words) const {
    const __m512i a = _mm512_loadu_si512(words);
    const __m512i b = _mm512_loadu_si512(words + 64);
    __mmask32 rejected = _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(a, n), threshold) |
                         _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(b, n), threshold);
    if constexpr (kDistinct > 1) {
      const __m512i odd = _mm512_mask_blend_epi16(0xAAAAAAAAu, _mm512_srli_epi32(a, 16), b);
      for (int k = 0; k + 1 < kDistinct; ++k) {
        rejected |= _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(odd, otherN[k]), otherThreshold[k]);
      }
    }
    return rejected != 0;
  }
  // One bit for each word that may be rejected.
  MORVANE_AVX512 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m512i a = _mm512_loadu_si512(words);
    const __m512i b = _mm512_loadu_si512(words + 64);
    std::uint64_t rejectedA = _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(a, n), threshold);
    std::uint64_t rejectedB = _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(b, n), threshold);
    if constexpr (kDistinct > 1) {
      // Word 2j of odd holds a's word 2j + 1, word 2j + 1 holds b's.
      const __m512i odd = _mm512_mask_blend_epi16(0xAAAAAAAAu, _mm512_srli_epi32(a, 16), b);
      __mmask32 rejected = 0;
      for (int k = 0; k + 1 < kDistinct; ++k) {
        rejected |= _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(odd, otherN[k]), otherThreshold[k]);
      }
      rejectedA |= (std::uint64_t{rejected} & 0x55555555u) << 1;
      rejectedB |= std::uint64_t{rejected} & 0xAAAAAAAAu;
    }
    return rejectedA | (rejectedB << 32);
  }
  // A candidate's share word and class word are one 32-bit lane as they stand.
  MORVANE_AVX512 void Store(const std::uint8_t* words, std::int32_t* out) const {
    _mm512_storeu_si512(out, _mm512_loadu_si512(words));
    _mm512_storeu_si512(out + 16, _mm512_loadu_si512(words + 64));
  }

  __m512i n;
  __m512i threshold;
  __m512i otherN[kDistinct > 1 ? kDistinct - 1 : 1];
  __m512i otherThreshold[kDistinct > 1 ? kDistinct - 1 : 1];
};

struct SingleLanes {
  static constexpr int kCandidates = 32;
  static constexpr std::size_t kBytes = 64;
  static constexpr std::size_t kMaskBitsPerWord = 1;

  MORVANE_AVX512 explicit SingleLanes(const PreparedRule& rule)
      : n(_mm512_set1_epi16(static_cast<short>(rule.n[0]))),
        threshold(_mm512_set1_epi16(static_cast<short>(rule.threshold[0]))) {}
  MORVANE_AVX512 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m512i w = _mm512_loadu_si512(words);
    return _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(w, n), threshold);
  }
  MORVANE_AVX512 bool MayReject(const std::uint8_t* words) const { return RejectMask(words) != 0; }
  MORVANE_AVX512 void Store(const std::uint8_t* words, std::int32_t* out) const {
    const __m512i w = _mm512_loadu_si512(words);
    _mm512_storeu_si512(out, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(w)));
    _mm512_storeu_si512(out + 16, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(w, 1)));
  }

  __m512i n;
  __m512i threshold;
};

template <class Lanes>
MORVANE_AVX512 __attribute__((flatten)) void Fill(RandomSource& source, const DrawTables& tables,
                                                  const PreparedRule& rule, std::int32_t* pool) {
  FillBlocks(source, tables, rule, Lanes(rule), pool);
}

}  // namespace

void FillAvx512(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                std::int32_t* pool) {
  WithLanes<SingleLanes, MixedLanes>(
      rule, [&]<class Lanes>() { Fill<Lanes>(source, tables, rule, pool); });
}

}  // namespace morvane::engine::fill
