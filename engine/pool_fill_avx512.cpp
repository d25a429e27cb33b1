// The pool fill on AVX-512 with VBMI2: 32 words per register, 32 mixed-mode candidates or 64
// single-class candidates, tested all at once and stored as they stand (FillBlocks). Compiled for
// every x86-64 machine: only the functions marked with the target use AVX-512 and VBMI2.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>

#include "engine/pool_fill_internal.h"

// GCC 12 reports the deliberately undefined first operand inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace morvane::engine::fill {

#define MORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))
#define MORVANE_AVX512_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2")))

namespace {

// Word indexes for vpermw: the 32 words in reverse order.
constexpr std::array<std::uint16_t, 32> kReversed = [] {
  std::array<std::uint16_t, 32> index{};
  for (std::size_t j = 0; j < 32; ++j)
    index[j] = static_cast<std::uint16_t>(31 - j);
  return index;
}();
// The test of every word at once, as on AVX2 (PreparedRule::testDivisor), with one mask bit a
// word. With VBMI2 (kExpand), a block whose flagged words are all leftover draws that were
// rejected is done in the registers: each such word takes the next back word, handed out in
// order by an expand, as the fresh word of its draw, so long as that fresh word is accepted.
struct WordTest {
  static constexpr int kWords = 32;
  static constexpr unsigned kMaskBitsPerWord = 1;
  static constexpr std::ptrdiff_t kBytes = 64;

  MORVANE_AVX512 explicit WordTest(const PreparedRule& rule) {
    const Divider16 divider = MakeDivider16(rule.testDivisor);
    magic = _mm512_set1_epi16(static_cast<short>(divider.magic));
    shift = _mm_cvtsi32_si128(divider.shift);
    divisor = _mm512_set1_epi16(static_cast<short>(rule.testDivisor & 0xFFFFu));
    top = _mm512_set1_epi16(static_cast<short>(rule.testTop));
    bound = _mm512_set1_epi16(static_cast<short>(rule.testBound));
    for (int slot = 0; slot < rule.testSlots; ++slot) {
      slotBound[slot] = _mm512_set1_epi16(static_cast<short>(rule.leftoverBound[slot]));
      if (slot > 0)
        lastShare[slot - 1] = _mm512_set1_epi16(static_cast<short>(rule.lastShareOfSlot[slot - 1]));
    }
    blends = rule.testBoundsDiffer ? rule.testSlots - 1 : 0;
    exact = rule.testBoundsExact;
    firstOnly = rule.firstOnly;
    firstRejects = rule.firstBound <= 0xFFFFu;
    firstBound = _mm512_set1_epi16(static_cast<short>(firstRejects ? rule.firstBound : 0xFFFFu));
    freshBound = _mm512_set1_epi16(static_cast<short>(rule.testFreshBound));
  }
  // Where only first draws reject (firstOnly): the words rejected, each replaced by the next back
  // word, in order, which must be accepted; false when it may not be or back words run short.
  MORVANE_AVX512_VBMI2 bool ReplaceRejected(__m512i& w, __mmask32& rejected,
                                            const std::uint8_t*& back,
                                            const std::uint8_t* blockEnd) const {
    rejected = firstRejects ? _mm512_cmpge_epu16_mask(w, firstBound) : 0;
    __m512i fresh;
    if (!FreshWords(rejected, back, blockEnd, firstBound, fresh))
      return false;
    w = _mm512_mask_mov_epi16(w, rejected, fresh);
    return true;
  }
  MORVANE_AVX512 __m512i Quotient(__m512i w) const {
    const __m512i high = _mm512_mulhi_epu16(w, magic);
    return _mm512_srl_epi16(_mm512_add_epi16(high, _mm512_srli_epi16(_mm512_sub_epi16(w, high), 1)),
                            shift);
  }
  MORVANE_AVX512 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m512i w = _mm512_loadu_si512(words);
    const __m512i q = Quotient(w);
    const __m512i r = _mm512_sub_epi16(w, _mm512_mullo_epi16(q, divisor));
    return _mm512_cmpge_epu16_mask(q, top) | _mm512_cmpge_epu16_mask(r, bound);
  }
  // The words whose leftover draw was rejected, exactly, in rejected; false when a first draw
  // was rejected (or a bound does not fit 16 bits), which the block loop checks word by word.
  MORVANE_AVX512 bool LeftoverRejections(__m512i w, __mmask32& rejected) const {
    const __m512i q = Quotient(w);
    const __m512i r = _mm512_sub_epi16(w, _mm512_mullo_epi16(q, divisor));
    if (_mm512_cmpge_epu16_mask(q, top) != 0)
      return false;
    __m512i wordBound = slotBound[0];
    for (int t = 0; t < blends; ++t) {
      wordBound = _mm512_mask_mov_epi16(wordBound, _mm512_cmpgt_epu16_mask(q, lastShare[t]),
                                        slotBound[t + 1]);
    }
    rejected = _mm512_cmpge_epu16_mask(r, wordBound);
    return exact || rejected == 0;
  }
  // The next back words, one for each word in rejected, in the lanes of those words; false when
  // there are fewer than 32 back words before the block's end and a word is rejected, or when
  // one of the back words may be rejected.
  MORVANE_AVX512_VBMI2 bool FreshWords(__mmask32 rejected, const std::uint8_t*& back,
                                       const std::uint8_t* blockEnd, __m512i accepted,
                                       __m512i& fresh) const {
    if (back - blockEnd < kBytes) {
      fresh = _mm512_setzero_si512();
      return rejected == 0;
    }
    const __m512i backWords = _mm512_permutexvar_epi16(_mm512_loadu_si512(kReversed.data()),
                                                       _mm512_loadu_si512(back - kBytes));
    fresh = _mm512_maskz_expand_epi16(rejected, backWords);
    if (_mm512_mask_cmpge_epu16_mask(rejected, fresh, accepted) != 0)
      return false;
    back -= 2 * std::popcount(static_cast<std::uint32_t>(rejected));
    return true;
  }

  __m512i magic;
  __m128i shift;
  __m512i divisor;
  __m512i top;
  __m512i bound;
  __m512i slotBound[4];
  __m512i lastShare[3];
  __m512i freshBound;
  __m512i firstBound;
  int blends = 0;
  bool exact = true;
  bool firstOnly = false;
  bool firstRejects = true;
};

// A mixed rule: each word is a candidate, with the fresh word of a rejected class draw in the
// pool's other half.
struct MixedLanes : WordTest {
  using WordTest::WordTest;
  MORVANE_AVX512 static void StoreWords(__m512i w, __m512i fresh, const Out& out) {
    _mm512_storeu_si512(out.base, w);
    _mm512_storeu_si512(out.base + 2 * out.stride, fresh);
  }
  MORVANE_AVX512 void Store(const std::uint8_t* words, const Out& out) const {
    StoreWords(_mm512_loadu_si512(words), _mm512_setzero_si512(), out);
  }
};

struct MixedLanesVbmi2 : MixedLanes {
  using MixedLanes::MixedLanes;
  MORVANE_AVX512_VBMI2 bool TryBlock(const std::uint8_t* words, const std::uint8_t*& back,
                                     const Out& out) const {
    const __m512i w = _mm512_loadu_si512(words);
    __m512i fresh;
    __mmask32 rejected;
    if (firstOnly) {
      // Only shares reject: a rejected share word is replaced by its fresh word, and the class
      // draws from that word's leftover; no class word is kept.
      __m512i accepted = w;
      if (!ReplaceRejected(accepted, rejected, back, words + kBytes))
        return false;
      _mm512_storeu_si512(out.base, accepted);
      return true;
    }
    if (!LeftoverRejections(w, rejected))
      return false;
    if (!FreshWords(rejected, back, words + kBytes, freshBound, fresh))
      return false;
    StoreWords(w, fresh, out);
    return true;
  }
};

// A single class: each word is two candidates, the second marked, or the fresh word of the
// second where its draw from the leftover was rejected.
struct SingleLanes : WordTest {
  using WordTest::WordTest;
  // Word j as candidates 2j and 2j + 1, kinds 0 and 1 as their extras; where j is in rejected,
  // the second is fresh word j, of kind 0.
  MORVANE_AVX512 static void StoreWords(__m512i w, __m512i fresh, __mmask32 rejected,
                                        const Out& out) {
    const __m512i second = _mm512_mask_mov_epi16(w, rejected, fresh);
    // Qwords 0, 4, 1, 5, 2, 6, 3, 7: the low qword of each 128-bit lane holds words 0 .. 15 in
    // order, the high one words 16 .. 31.
    const __m512i order = _mm512_set_epi64(7, 3, 6, 2, 5, 1, 4, 0);
    const __m512i firsts = _mm512_permutexvar_epi64(order, w);
    const __m512i seconds = _mm512_permutexvar_epi64(order, second);
    _mm512_storeu_si512(out.base, _mm512_unpacklo_epi16(firsts, seconds));
    _mm512_storeu_si512(out.base + 64, _mm512_unpackhi_epi16(firsts, seconds));
    const __m512i kinds = _mm512_set1_epi32(static_cast<int>(kSecondOfPair << 16));
    std::uint8_t* extra = out.base + 2 * out.stride;
    _mm512_storeu_si512(extra, _mm512_maskz_mov_epi32(static_cast<__mmask16>(~rejected), kinds));
    _mm512_storeu_si512(extra + 64,
                        _mm512_maskz_mov_epi32(static_cast<__mmask16>(~rejected >> 16), kinds));
  }
  MORVANE_AVX512 void Store(const std::uint8_t* words, const Out& out) const {
    StoreWords(_mm512_loadu_si512(words), _mm512_setzero_si512(), 0, out);
  }
};

struct SingleLanesVbmi2 : SingleLanes {
  using SingleLanes::SingleLanes;
  MORVANE_AVX512_VBMI2 bool TryBlock(const std::uint8_t* words, const std::uint8_t*& back,
                                     const Out& out) const {
    const __m512i w = _mm512_loadu_si512(words);
    __mmask32 rejected;
    if (firstOnly) {
      // A rejected first word is replaced by its fresh word; the pair's second draw takes that
      // word's leftover.
      __m512i accepted = w;
      if (!ReplaceRejected(accepted, rejected, back, words + kBytes))
        return false;
      StoreWords(accepted, _mm512_setzero_si512(), 0, out);
      return true;
    }
    if (!LeftoverRejections(w, rejected))
      return false;
    __m512i fresh;
    if (!FreshWords(rejected, back, words + kBytes, freshBound, fresh))
      return false;
    StoreWords(w, fresh, rejected, out);
    return true;
  }
};

template <class Lanes>
MORVANE_AVX512_VBMI2 __attribute__((flatten)) void FillVbmi2(RandomSource& source,
                                                             const DrawTables& tables,
                                                             const PreparedRule& rule,
                                                             std::int32_t* pool) {
  FillBlocks(source, tables, rule, Lanes(rule), pool);
}

}  // namespace

void FillAvx512Vbmi2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                     std::int32_t* pool) {
  WithLanes<SingleLanesVbmi2, MixedLanesVbmi2>(
      rule, [&]<class Lanes>() { FillVbmi2<Lanes>(source, tables, rule, pool); });
}

}  // namespace morvane::engine::fill
