#pragma once

// What the fill loops share: the scalar step for one candidate, the check of a block's words one
// by one, and the loop over whole blocks that every vector path runs with its own block test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine::fill {

using Shape = PreparedRule::Shape;

// Lemire's rejection bound for a 16-bit draw: a word w is rejected when (w * n) mod 2^16 < it.
constexpr std::uint16_t Threshold16(std::uint32_t n) {
  return static_cast<std::uint16_t>((0x10000u - n) % n);
}

constexpr std::uint32_t kShareN = 100;
constexpr std::uint16_t kShareThreshold = Threshold16(kShareN);

inline bool Rejected(std::uint32_t word, std::uint32_t n, std::uint16_t threshold) {
  return ((word * n) & 0xFFFFu) < threshold;
}

// The next word that Draw(n) would accept, taking the rejected ones as Draw does.
inline std::uint32_t AcceptedWord(RandomSource& source, std::uint32_t n, std::uint16_t threshold) {
  for (;;) {
    const std::uint32_t word = source.Draw(0x10000);  // the bare word
    if (!Rejected(word, n, threshold))
      return word;
  }
}

// One candidate as the pool keeps it (FillPool), drawn word by word; Draw refills the buffer.
inline std::int32_t ScalarCandidate(RandomSource& source, const DrawTables& tables,
                                    const PreparedRule& rule) {
  if (!rule.wordsInPool) {
    const int slot = rule.shape == Shape::Mixed ? rule.slotOfShare[source.Draw(kShareN)] : 0;
    return tables.Codes()[rule.offset[slot] + source.Draw(rule.n[slot])];
  }
  if (rule.shape == Shape::Single)
    return static_cast<std::int32_t>(AcceptedWord(source, rule.n[0], rule.threshold[0]));
  const std::uint32_t share = AcceptedWord(source, kShareN, kShareThreshold);
  const int slot = rule.slotOfShare[(share * kShareN) >> 16];
  const std::uint32_t word = AcceptedWord(source, rule.n[slot], rule.threshold[slot]);
  return static_cast<std::int32_t>(share | (word << 16));
}

inline std::uint32_t WordAt(const std::uint8_t* words, std::size_t index) {
  std::uint16_t word;
  std::memcpy(&word, words + 2 * index, 2);
  return word;
}

// The candidates of a block whose test found a word that may be rejected: those before the
// first word that is rejected, stored into out; returns how many.
inline int AcceptedPrefix(const std::uint8_t* words, int candidates, const PreparedRule& rule,
                          std::int32_t* out) {
  if (rule.shape == Shape::Single) {
    for (int j = 0; j < candidates; ++j) {
      const std::uint32_t word = WordAt(words, static_cast<std::size_t>(j));
      if (Rejected(word, rule.n[0], rule.threshold[0]))
        return j;
      out[j] = static_cast<std::int32_t>(word);
    }
    return candidates;
  }
  for (int j = 0; j < candidates; ++j) {
    const std::uint32_t share = WordAt(words, 2 * static_cast<std::size_t>(j));
    if (Rejected(share, kShareN, kShareThreshold))
      return j;
    const int slot = rule.slotOfShare[(share * kShareN) >> 16];
    const std::uint32_t word = WordAt(words, 2 * static_cast<std::size_t>(j) + 1);
    if (Rejected(word, rule.n[slot], rule.threshold[slot]))
      return j;
    out[j] = static_cast<std::int32_t>(share | (word << 16));
  }
  return candidates;
}

// The first count candidates of a block that no word of theirs is rejected in, stored as the pool
// keeps them.
inline void StoreCandidates(const std::uint8_t* words, int count, const PreparedRule& rule,
                            std::int32_t* out) {
  if (rule.shape == Shape::Mixed) {
    std::memcpy(out, words, 4 * static_cast<std::size_t>(count));
    return;
  }
  for (int j = 0; j < count; ++j)
    out[j] = static_cast<std::int32_t>(WordAt(words, static_cast<std::size_t>(j)));
}

// The loop every path runs: whole blocks of Lanes::kBytes words straight from the buffer,
// as many as the pool and the buffer hold, each stored as it stands unless the block test finds
// a word that may be rejected. Such a block, and the pool's last candidates, are then taken from
// a whole block's words as far as no word of theirs is rejected; the candidate with the rejected
// word and those at the buffer's end are drawn by the scalar step. Lanes gives kBytes,
// kCandidates, kMaskBitsPerWord, MayReject(words), RejectMask(words) (kMaskBitsPerWord bits set
// for each word that may be rejected) and Store(words, out); a vector path's caller is compiled
// for the lanes' instructions and flattened, so that they are inlined.
template <class Lanes>
inline void FillBlocks(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                       const Lanes& lanes, std::int32_t* pool) {
  constexpr int kPer = Lanes::kCandidates;
  constexpr std::size_t kBytes = Lanes::kBytes;
  constexpr std::size_t kCandidateBytes = kBytes / kPer;
  constexpr std::size_t kCandidateBits = kCandidateBytes / 2 * Lanes::kMaskBitsPerWord;
  int i = 0;
  while (i < kCandidateCount) {
    const std::size_t blocks = std::min(static_cast<std::size_t>(kCandidateCount - i) / kPer,
                                        source.PendingBytes() / kBytes);
    const std::uint8_t* stream = source.Pending();
    std::size_t done = 0;
    for (; done < blocks; ++done) {
      const std::uint8_t* words = stream + kBytes * done;
      if (__builtin_expect(lanes.MayReject(words), 0))
        break;
      lanes.Store(words, pool + i + kPer * static_cast<int>(done));
    }
    source.Advance(kBytes * done);
    i += kPer * static_cast<int>(done);
    if (i == kCandidateCount)
      break;
    // A block that may hold a rejected word, the pool's last candidates or the buffer's last
    // words: the candidates before the first word that may be rejected go as they stand, the
    // candidate with that word once the check word by word finds none of its words rejected;
    // the loop then goes on with whole blocks after it.
    const std::size_t pending = source.PendingBytes();
    const int want = static_cast<int>(
        std::min({static_cast<std::size_t>(kPer), static_cast<std::size_t>(kCandidateCount - i),
                  pending / kCandidateBytes}));
    if (want > 0) {
      const std::uint8_t* words = source.Pending();
      int unflagged = want;
      std::uint64_t mask;
      if (pending >= kBytes) {
        mask = lanes.RejectMask(words);
      } else {
        // The buffer's last words, tested as a whole block; the words after them are not used.
        alignas(64) std::uint8_t last[kBytes] = {};
        std::memcpy(last, words, pending);
        mask = lanes.RejectMask(last);
        rtl::Wipe(last, pending);
      }
      if (mask != 0)
        unflagged = std::min(want, static_cast<int>(__builtin_ctzll(mask) / kCandidateBits));
      if (pending >= kBytes && i + kPer <= kCandidateCount) {
        // The whole block as it stands: the pool's entries after the good candidates are
        // written again by the candidates that follow.
        lanes.Store(words, pool + i);
      } else {
        StoreCandidates(words, unflagged, rule, pool + i);
      }
      int good = unflagged;
      if (unflagged < want) {
        good += AcceptedPrefix(words + kCandidateBytes * static_cast<std::size_t>(unflagged), 1,
                               rule, pool + i + unflagged);
      }
      source.Advance(kCandidateBytes * static_cast<std::size_t>(good));
      i += good;
      const bool noneRejected = good == want || good > unflagged;
      if (noneRejected && i < kCandidateCount && source.PendingBytes() >= kCandidateBytes)
        continue;
    }
    if (i < kCandidateCount)
      pool[i++] = ScalarCandidate(source, tables, rule);
  }
}

// Calls body.template operator()<Lanes>() with the lanes a path has for the rule: Single for a
// single class, Mixed<k> for a mixed rule with k distinct n.
template <class Single, template <int> class Mixed, class Body>
void WithLanes(const PreparedRule& rule, Body&& body) {
  if (rule.shape == Shape::Single) {
    body.template operator()<Single>();
    return;
  }
  switch (rule.distinct) {
    case 1:
      body.template operator()<Mixed<1>>();
      break;
    case 2:
      body.template operator()<Mixed<2>>();
      break;
    default:  // 3 at most (PreparedRule::distinctN)
      body.template operator()<Mixed<3>>();
      break;
  }
}

void FillAvx2(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
              std::int32_t* pool);
void FillAvx512(RandomSource& source, const DrawTables& tables, const PreparedRule& rule,
                std::int32_t* pool);

}  // namespace morvane::engine::fill
