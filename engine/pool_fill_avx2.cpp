// The pool fill on AVX2: 16 words per register, 16 mixed-mode candidates or 32 single-class
// candidates, with the same test as the AVX-512 loop (FillBlocks). Compiled for every x86-64
// machine: only the functions marked with the target use AVX2.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "engine/pool_fill_internal.h"

namespace morvane::engine::fill {

#define MORVANE_AVX2 __attribute__((target("avx2")))

namespace {

// The test of every word at once (PreparedRule::testDivisor): q = w / divisor by the divider's
// high multiply, then a word is flagged when q >= top or w - q * divisor >= bound.
struct WordTest {
  static constexpr int kWords = 16;
  static constexpr unsigned kMaskBitsPerWord = 2;

  MORVANE_AVX2 explicit WordTest(const PreparedRule& rule) {
    const Divider16 divider = MakeDivider16(rule.testDivisor);
    magic = _mm256_set1_epi16(static_cast<short>(divider.magic));
    shift = _mm_cvtsi32_si128(divider.shift);
    divisor = _mm256_set1_epi16(static_cast<short>(rule.testDivisor & 0xFFFFu));
    top = _mm256_set1_epi16(static_cast<short>(rule.testTop));
    bound = _mm256_set1_epi16(static_cast<short>(rule.testBound));
    firstOnly = rule.firstOnly;
    firstRejects = rule.firstBound <= 0xFFFFu;
    firstBoundWord = firstRejects ? rule.firstBound : 0xFFFFu;
    firstBound = _mm256_set1_epi16(static_cast<short>(firstBoundWord));
  }
  MORVANE_AVX2 std::uint64_t RejectMask(const std::uint8_t* words) const {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    const __m256i high = _mm256_mulhi_epu16(w, magic);
    const __m256i q = _mm256_srl_epi16(
        _mm256_add_epi16(high, _mm256_srli_epi16(_mm256_sub_epi16(w, high), 1)), shift);
    const __m256i r = _mm256_sub_epi16(w, _mm256_mullo_epi16(q, divisor));
    // x >= y exactly when y - x saturates to 0.
    const __m256i zero = _mm256_min_epu16(_mm256_subs_epu16(top, q), _mm256_subs_epu16(bound, r));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi16(zero, _mm256_setzero_si256())));
  }

  // The block's words when the block can be done in the registers: none flagged, or (where
  // only first draws reject) a single rejected first word, replaced by the next back word if
  // that is accepted.
  MORVANE_AVX2 bool Accepted(const std::uint8_t* words, const std::uint8_t*& back,
                             __m256i& w) const {
    w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    if (!firstOnly)
      return RejectMask(words) == 0;
    if (!firstRejects)
      return true;
    const __m256i rejected =
        _mm256_cmpeq_epi16(_mm256_subs_epu16(firstBound, w), _mm256_setzero_si256());
    const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(rejected));
    if (bits == 0)
      return true;
    if (std::popcount(bits) != 2 || back - (words + 2 * kWords) < 2)
      return false;
    std::uint16_t fresh;
    std::memcpy(&fresh, back - 2, 2);
    if (fresh >= firstBoundWord)
      return false;
    w = _mm256_blendv_epi8(w, _mm256_set1_epi16(static_cast<short>(fresh)), rejected);
    back -= 2;
    return true;
  }

  __m256i magic;
  __m128i shift;
  __m256i divisor;
  __m256i top;
  __m256i bound;
  __m256i firstBound;
  std::uint32_t firstBoundWord = 0;
  bool firstOnly = false;
  bool firstRejects = true;
};

// A block done in the registers (WordTest::Accepted), stored as the lanes store words.
template <class Lanes>
MORVANE_AVX2 bool StoreAccepted(const Lanes& lanes, const std::uint8_t* words,
                                const std::uint8_t*& back, const Out& out) {
  __m256i w;
  if (!lanes.Accepted(words, back, w))
    return false;
  Lanes::StoreWords(w, out);
  return true;
}

// A mixed rule: each word is a candidate; no fresh words.
struct MixedLanes : WordTest {
  using WordTest::WordTest;
  MORVANE_AVX2 bool TryBlock(const std::uint8_t* words, const std::uint8_t*& back,
                             const Out& out) const {
    return StoreAccepted(*this, words, back, out);
  }
  MORVANE_AVX2 static void StoreWords(__m256i w, const Out& out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.base), w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.base + 2 * out.stride),
                        _mm256_setzero_si256());
  }
  MORVANE_AVX2 void Store(const std::uint8_t* words, const Out& out) const {
    StoreWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), out);
  }
};

// A single class: each word is two candidates, the second marked.
struct SingleLanes : WordTest {
  using WordTest::WordTest;
  MORVANE_AVX2 bool TryBlock(const std::uint8_t* words, const std::uint8_t*& back,
                             const Out& out) const {
    return StoreAccepted(*this, words, back, out);
  }
  MORVANE_AVX2 void Store(const std::uint8_t* words, const Out& out) const {
    StoreWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), out);
  }
  // Each word twice (the pair's first and second candidate), kinds 0 and 1 as the extras.
  MORVANE_AVX2 static void StoreWords(__m256i words, const Out& out) {
    const __m256i w = _mm256_permute4x64_epi64(words, 0xD8);  // qwords 0, 2, 1, 3
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.base), _mm256_unpacklo_epi16(w, w));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.base + 32), _mm256_unpackhi_epi16(w, w));
    const __m256i kinds = _mm256_set1_epi32(static_cast<int>(kSecondOfPair << 16));
    std::uint8_t* extra = out.base + 2 * out.stride;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(extra), kinds);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(extra + 32), kinds);
  }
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
