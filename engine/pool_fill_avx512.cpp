// The pool fill on AVX-512: 16 mixed-mode candidates (32 words) or 32 single-class candidates
// per register. Every lane draws from the word the scalar Draw calls would read; a block stops
// at its first rejected word, whose candidate the scalar step then draws. Compiled for every
// x86-64 machine: only the functions marked with the target use AVX-512.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/pool_fill_internal.h"

// GCC 12 reports the deliberately undefined first operand inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace morvane::engine::fill {

#define MORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))
#define MORVANE_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx2,avx512vbmi")))

namespace {

// Looks up the specials held in registers (the first 64); any lane index reads something.
MORVANE_AVX512 inline __m512i RegisterSpecials(__m512i index, __m512i low, __m512i high) {
  return _mm512_permutex2var_epi16(low, index, high);
}

// The mixed modes, 16 candidates to a register: even words are shares, odd words class draws.
// The share picks a slot, which moves up into the odd word beside it; the even word keeps the
// share slot, so one multiply draws both.
struct MixedLanes {
  MORVANE_AVX512 MixedLanes(const DrawTables& tables, const PreparedRule& draw) {
    nTable = _mm512_load_si512(draw.laneTables[PreparedRule::kLaneN]);
    thresholdTable = _mm512_load_si512(draw.laneTables[PreparedRule::kLaneThreshold]);
    baseTable = _mm512_load_si512(draw.laneTables[PreparedRule::kLaneBase]);
    slotMultiplier = _mm512_set1_epi16(static_cast<short>(draw.slotMultiplier));
    anyThreshold = _mm512_set1_epi16(static_cast<short>(draw.anyThreshold));
    special = draw.specialSlot != kNoSlot;
    specialsInRegisters = tables.SpecialLength() <= DrawTables::kRegisterSpecials;
    specialSlot = _mm512_set1_epi16(static_cast<short>(draw.specialSlot));
    specialsLow = _mm512_loadu_si512(tables.SpecialWords());
    specialsHigh = _mm512_loadu_si512(tables.SpecialWords() + 32);
  }

  // The codes of the block in the odd words. Exact: returns the rejected words among words.
  // Not exact: returns words that may be rejected (a superset, for the common block's test).
  template <bool exact>
  MORVANE_AVX512 __mmask32 Draw(__m512i w, __mmask32 words, __m512i& code,
                                __mmask32& specialWords) const {
    const __m512i share = _mm512_mulhi_epu16(w, _mm512_set1_epi16(100));
    const __m512i slot =
        _mm512_mulhi_epu16(_mm512_subs_epu16(share, _mm512_set1_epi16(1)), slotMultiplier);
    const __m512i index =
        _mm512_or_si512(_mm512_slli_epi32(slot, 16), _mm512_set1_epi32(kShareSlot));
    const __m512i laneN = _mm512_permutexvar_epi16(index, nTable);
    const __m512i high = _mm512_mulhi_epu16(w, laneN);
    const __m512i threshold =
        exact ? _mm512_permutexvar_epi16(index, thresholdTable) : anyThreshold;
    const __mmask32 rejected =
        _mm512_mask_cmplt_epu16_mask(words, _mm512_mullo_epi16(w, laneN), threshold);
    code = _mm512_add_epi16(high, _mm512_permutexvar_epi16(index, baseTable));
    specialWords = 0;
    if (special) {
      specialWords = _mm512_cmpeq_epi16_mask(index, specialSlot);
      if (specialsInRegisters) {
        code = _mm512_mask_mov_epi16(code, specialWords,
                                     RegisterSpecials(high, specialsLow, specialsHigh));
      }
    }
    return rejected;
  }

  __m512i nTable, thresholdTable, baseTable, slotMultiplier, anyThreshold, specialSlot, specialsLow,
      specialsHigh;
  bool special, specialsInRegisters;
};

// Masked loads and stores are slow on some processors (a store costs tens of cycles on AMD's),
// so they serve only where a whole register would reach past the buffer or the pool.
MORVANE_AVX512 inline __m512i LoadWords(const RandomSource& source, __mmask32 words) {
  return source.PendingBytes() >= 64 ? _mm512_loadu_si512(source.Pending())
                                     : _mm512_maskz_loadu_epi16(words, source.Pending());
}

// Stores the first count of 16 candidates at out, where room candidates follow in the pool;
// those after count are drawn again later, so they may be overwritten.
MORVANE_AVX512 inline void StoreCandidates(std::int32_t* out, int room, int count, __m512i codes) {
  if (room >= 16) {
    _mm512_storeu_si512(out, codes);
    return;
  }
  int stored = 0;
  if (room >= 8) {  // the usual end of a pool: 1000 is 62 registers and a half
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(codes));
    stored = 8;
  }
  if (stored < count) {
    alignas(64) std::int32_t block[16];
    _mm512_store_si512(block, codes);
    for (int j = stored; j < count; ++j)
      out[j] = block[j];
  }
}

// The stored code of a special beyond the registers is its draw; this looks it up.
inline void LookUpSpecials(std::int32_t* pool, std::uint64_t pending, int shift,
                           const std::uint8_t* specials) {
  for (; pending != 0; pending &= pending - 1) {
    std::int32_t& candidate = pool[__builtin_ctzll(pending) >> shift];
    candidate = specials[candidate];
  }
}

// After the whole blocks: a block with a rejected word, the pool's last candidates or the
// buffer's last words. Draws at least one candidate exactly; returns the next one to draw.
MORVANE_AVX512 int MixedStep(RandomSource& source, const DrawTables& tables,
                             const PreparedRule& draw, const MixedLanes& lanes, std::int32_t* pool,
                             int i) {
  const int k = static_cast<int>(std::min<std::size_t>(
      {16, static_cast<std::size_t>(kCandidateCount - i), source.PendingBytes() / 4}));
  if (k == 0) {  // the buffer ends inside this candidate: the scalar step refills
    pool[i] = ScalarCandidate(source, tables.Codes(), draw);
    return i + 1;
  }
  const __mmask32 words = k == 16 ? ~__mmask32{0} : (__mmask32{1} << (2 * k)) - 1;
  __m512i code;
  __mmask32 specialWords;
  const __mmask32 rejected = lanes.Draw<true>(LoadWords(source, words), words, code, specialWords);
  const int good = rejected != 0 ? __builtin_ctz(rejected) / 2 : k;
  StoreCandidates(pool + i, kCandidateCount - i, good, _mm512_srli_epi32(code, 16));
  if (lanes.special && !lanes.specialsInRegisters) {
    LookUpSpecials(pool + i, specialWords & ((std::uint64_t{1} << (2 * good)) - 1), 1,
                   tables.Specials());
  }
  source.Advance(4 * static_cast<std::size_t>(good));
  i += good;
  if (rejected != 0)
    pool[i++] = ScalarCandidate(source, tables.Codes(), draw);
  return i;
}

MORVANE_AVX512 void FillMixed(RandomSource& source, const DrawTables& tables,
                              const PreparedRule& draw, std::int32_t* pool) {
  const MixedLanes lanes(tables, draw);
  const bool lookUp = lanes.special && !lanes.specialsInRegisters;
  int i = 0;
  while (i < kCandidateCount) {
    // Whole blocks without a rejected word, as many as the pool and the buffer hold: the next
    // block's words do not wait for this block's test, which only branches.
    const std::size_t blocks =
        std::min(static_cast<std::size_t>(kCandidateCount - i) / 16, source.PendingBytes() / 64);
    const std::uint8_t* stream = source.Pending();
    std::size_t done = 0;
    for (; done < blocks; ++done) {
      __m512i code;
      __mmask32 specialWords;
      const __mmask32 mayReject = lanes.Draw<false>(_mm512_loadu_si512(stream + 64 * done),
                                                    ~__mmask32{0}, code, specialWords);
      if (__builtin_expect(mayReject != 0, 0))
        break;
      std::int32_t* out = pool + i + 16 * done;
      _mm512_storeu_si512(out, _mm512_srli_epi32(code, 16));
      if (lookUp)
        LookUpSpecials(out, specialWords, 1, tables.Specials());
    }
    source.Advance(64 * done);
    i += static_cast<int>(16 * done);
    if (i < kCandidateCount)
      i = MixedStep(source, tables, draw, lanes, pool, i);
  }
}

// With VBMI the slot of a mixed candidate follows from its share's word w alone: with
// x = (w - kFirstShareWord, not below 0), it is x >> (16 - SlotBits) for two and four classes,
// and ((x * kThirdsMultiplier) >> 16) >> 14 for three.
constexpr std::uint16_t kFirstShareWord = 656;      // the least word whose share is 1
constexpr std::uint16_t kThirdsMultiplier = 49649;  // about 2^30 / 21627, a third of the words

constexpr int SlotBits(int classes) {
  return classes == 2 ? 1 : 2;
}

constexpr int SlotOfWord(std::uint32_t w, int classes) {
  const std::uint32_t x = w > kFirstShareWord ? w - kFirstShareWord : 0;
  const std::uint32_t scaled = classes == 3 ? (x * kThirdsMultiplier) >> 16 : x;
  return static_cast<int>(scaled >> (16 - SlotBits(classes)));
}

// Held against the class the share picks in every mixed mode. Both are steps that never go
// down as the word grows, so they agree on every word when they agree on the words at both
// sides of each step of the share and at the ends.
constexpr bool WordSlotsAgree() {
  for (const DrawModeShape& mode : kDrawModes) {
    if (mode.classes < 2)
      continue;
    const auto agree = [&mode](std::uint32_t w) {
      return SlotOfWord(w, mode.classes) == ClassIndexOfShare(mode, (w * 100) >> 16);
    };
    if (!agree(0) || !agree(0xFFFF))
      return false;
    for (int k = 1; k < mode.classes; ++k) {
      const std::uint32_t share = mode.lastShare[k - 1] + 1;
      const std::uint32_t first = (share * 0x10000 + 99) / 100;  // the least word with that share
      if (!agree(first - 1) || !agree(first) || SlotOfWord(first, mode.classes) != k)
        return false;
    }
  }
  return true;
}
static_assert(WordSlotsAgree());

// With VBMI the code of every class comes from one byte lookup in the class codes side by side
// (DrawTables::Codes(), up to 128 bytes), which saves the special comparison and blend.
struct CodeLanes {
  static bool Fit(const DrawTables& tables) {
    return tables.SpecialLength() <= DrawTables::kRegisterSpecials &&
           DrawTables::kSpecialOffset + tables.SpecialLength() <= 128;
  }

  MORVANE_AVX512_VBMI CodeLanes(const DrawTables& tables, const PreparedRule& draw) {
    codesLow = _mm512_load_si512(tables.RegisterCodes());
    codesHigh = _mm512_load_si512(tables.RegisterCodes() + 64);
    // The slot reaches each odd word with garbage above its low SlotBits bits, so the tables
    // repeat every 2^SlotBits words.
    alignas(64) static constexpr std::uint16_t kWords[32] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const __m512i repeat =
        _mm512_and_si512(_mm512_load_si512(kWords),
                         _mm512_set1_epi16(static_cast<short>((1 << SlotBits(draw.slots)) - 1)));
    const auto table = [&](PreparedRule::LaneTable t) MORVANE_AVX512_VBMI {
      return _mm512_permutexvar_epi16(repeat, _mm512_load_si512(draw.laneTables[t]));
    };
    nTable = table(PreparedRule::kLaneN);
    offsetTable = table(PreparedRule::kLaneOffset);
    thresholdTable = table(PreparedRule::kLaneThreshold);
    shareN = _mm512_set1_epi32(static_cast<int>(draw.n[kShareSlot]));
    shareThreshold = _mm512_set1_epi32(draw.threshold[kShareSlot]);
    slotShift = _mm_cvtsi32_si128(SlotBits(draw.slots));
    thirds = draw.slots == 3;
    slotWordMultiplier = _mm512_set1_epi16(static_cast<short>(kThirdsMultiplier));
  }

  // The candidates' codes as they go into the pool; returns the rejected words.
  MORVANE_AVX512_VBMI __mmask32 Draw(__m512i w, __m512i& codes) const {
    // The slot straight from the share's word (SlotOfWord), shifted up into the odd word beside
    // it.
    __m512i slot = _mm512_subs_epu16(w, _mm512_set1_epi16(static_cast<short>(kFirstShareWord)));
    if (thirds)
      slot = _mm512_mulhi_epu16(slot, slotWordMultiplier);
    const __m512i index = _mm512_sll_epi32(slot, slotShift);
    // Even words draw the share (n = 100), odd words their slot's class.
    constexpr __mmask32 kOdd = 0xAAAAAAAAu;
    const __m512i laneN = _mm512_mask_permutexvar_epi16(shareN, kOdd, index, nTable);
    const __m512i high = _mm512_mulhi_epu16(w, laneN);
    const __m512i at =
        _mm512_srli_epi32(_mm512_add_epi16(high, _mm512_permutexvar_epi16(index, offsetTable)), 16);
    codes = _mm512_maskz_permutex2var_epi8(0x1111111111111111ull, codesLow, at, codesHigh);
    const __m512i threshold =
        _mm512_mask_permutexvar_epi16(shareThreshold, kOdd, index, thresholdTable);
    return _mm512_cmplt_epu16_mask(_mm512_mullo_epi16(w, laneN), threshold);
  }

  __m512i codesLow, codesHigh, nTable, offsetTable, thresholdTable, shareN, shareThreshold,
      slotWordMultiplier;
  __m128i slotShift;
  bool thirds;
};

MORVANE_AVX512_VBMI void FillMixedVbmi(RandomSource& source, const DrawTables& tables,
                                       const PreparedRule& draw, std::int32_t* pool) {
  const CodeLanes fast(tables, draw);
  const MixedLanes lanes(tables, draw);
  int i = 0;
  while (i < kCandidateCount) {
    const std::size_t blocks =
        std::min(static_cast<std::size_t>(kCandidateCount - i) / 16, source.PendingBytes() / 64);
    const std::uint8_t* stream = source.Pending();
    std::size_t done = 0;
    for (; done < blocks; ++done) {
      __m512i codes;
      if (__builtin_expect(fast.Draw(_mm512_loadu_si512(stream + 64 * done), codes) != 0, 0)) {
        break;
      }
      _mm512_storeu_si512(pool + i + 16 * done, codes);
    }
    source.Advance(64 * done);
    i += static_cast<int>(16 * done);
    const int left = kCandidateCount - i;
    if (done == blocks && left > 0 && left < 16 && source.PendingBytes() >= 64) {
      // The pool's last candidates (usually 8) from a whole register's words, most of them
      // unused, when none of theirs is rejected.
      __m512i codes;
      const __mmask32 words = (__mmask32{1} << (2 * left)) - 1;
      if ((fast.Draw(_mm512_loadu_si512(source.Pending()), codes) & words) == 0) {
        StoreCandidates(pool + i, left, left, codes);
        source.Advance(4 * static_cast<std::size_t>(left));
        break;
      }
    }
    if (i < kCandidateCount)
      i = MixedStep(source, tables, draw, lanes, pool, i);
  }
}

// The single-class rules, 32 candidates to a register.
struct SingleLanes {
  MORVANE_AVX512 SingleLanes(const DrawTables& tables, const PreparedRule& draw) {
    n = _mm512_set1_epi16(static_cast<short>(draw.n[0]));
    threshold = _mm512_set1_epi16(static_cast<short>(draw.threshold[0]));
    base = _mm512_set1_epi16(static_cast<short>(draw.base[0]));
    special = draw.specialSlot == 0;
    specialsInRegisters = tables.SpecialLength() <= DrawTables::kRegisterSpecials;
    specialsLow = _mm512_loadu_si512(tables.SpecialWords());
    specialsHigh = _mm512_loadu_si512(tables.SpecialWords() + 32);
  }

  MORVANE_AVX512 __mmask32 Draw(__m512i w, __mmask32 words, __m512i& code) const {
    const __m512i high = _mm512_mulhi_epu16(w, n);
    if (!special) {
      code = _mm512_add_epi16(high, base);
    } else if (specialsInRegisters) {
      code = RegisterSpecials(high, specialsLow, specialsHigh);
    } else {
      code = high;
    }
    return _mm512_mask_cmplt_epu16_mask(words, _mm512_mullo_epi16(w, n), threshold);
  }

  __m512i n, threshold, base, specialsLow, specialsHigh;
  bool special, specialsInRegisters;
};

MORVANE_AVX512 void FillSingle(RandomSource& source, const DrawTables& tables,
                               const PreparedRule& draw, std::int32_t* pool) {
  const SingleLanes lanes(tables, draw);
  const bool lookUp = lanes.special && !lanes.specialsInRegisters;
  const std::uint8_t* codes = tables.Codes();
  const std::uint8_t* specials = tables.Specials();
  int i = 0;
  while (i < kCandidateCount) {
    const std::size_t blocks =
        std::min(static_cast<std::size_t>(kCandidateCount - i) / 32, source.PendingBytes() / 64);
    const std::uint8_t* stream = source.Pending();
    std::size_t done = 0;
    for (; done < blocks; ++done) {
      __m512i code;
      const __mmask32 rejected =
          lanes.Draw(_mm512_loadu_si512(stream + 64 * done), ~__mmask32{0}, code);
      if (__builtin_expect(rejected != 0, 0))
        break;
      std::int32_t* out = pool + i + 32 * done;
      _mm512_storeu_si512(out, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(code)));
      _mm512_storeu_si512(out + 16, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(code, 1)));
      if (lookUp) {
        for (int j = 0; j < 32; ++j)
          out[j] = specials[out[j]];
      }
    }
    source.Advance(64 * done);
    i += static_cast<int>(32 * done);
    if (i == kCandidateCount)
      break;
    const int k = static_cast<int>(std::min<std::size_t>(
        {32, static_cast<std::size_t>(kCandidateCount - i), source.PendingBytes() / 2}));
    if (k == 0) {
      pool[i++] = ScalarCandidate(source, codes, draw);
      continue;
    }
    const __mmask32 words = k == 32 ? ~__mmask32{0} : (__mmask32{1} << k) - 1;
    __m512i code;
    const __mmask32 rejected = lanes.Draw(LoadWords(source, words), words, code);
    const int good = rejected != 0 ? __builtin_ctz(rejected) : k;
    StoreCandidates(pool + i, kCandidateCount - i, std::min(good, 16),
                    _mm512_cvtepu16_epi32(_mm512_castsi512_si256(code)));
    if (good > 16) {
      StoreCandidates(pool + i + 16, kCandidateCount - i - 16, good - 16,
                      _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(code, 1)));
    }
    if (lookUp) {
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
                std::int32_t* pool, bool vbmi) {
  if (draw.shape == Shape::Mixed) {
    if (vbmi && CodeLanes::Fit(tables)) {
      FillMixedVbmi(source, tables, draw, pool);
    } else {
      FillMixed(source, tables, draw, pool);
    }
  } else {
    FillSingle(source, tables, draw, pool);
  }
}

}  // namespace morvane::engine::fill
