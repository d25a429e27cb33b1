// What the random source promises, checked through its public face:
// - Draw(n) is exactly uniform, and a draw from the leftover of the draw before it is uniform
//   and independent of it: every word the source can read is sorted, by watching the words each
//   draw takes (Pending, Back), into rejected or giving one value (and one outcome of the draw
//   after it), and each value, and each pair of values, gets exactly as many words as every
//   other;
// - beyond 65536 values each draw takes the 32-bit words Lemire's multiply-and-reject method
//   takes, no more, no fewer;
// - two sources, and a source before and after Reseed, never agree;
// - keys and keystream leave the source's memory when they are no longer needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/random_source.h"

namespace morvane::reliability {
namespace {

using engine::RandomSource;

constexpr std::uint8_t kKey[16] = {0x4d, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x65, 0x20,
                                   0x6b, 0x65, 0x79, 0x20, 0x6f, 0x6e, 0x65, 0x21};

// One draw of up to 65536 values as watched from outside: the front word it took (none when it
// drew from the leftover of the draw before), the back words it took, in order, and its value.
struct WatchedDraw {
  bool fresh;
  std::uint32_t front;
  std::vector<std::uint32_t> back;
  std::uint32_t value;
};

std::uint32_t WordAt(const std::uint8_t* bytes) {
  std::uint16_t word;
  std::memcpy(&word, bytes, 2);
  return word;
}

// Draws Draw(n) and reports the words it took, or nothing when the draw may have crossed a
// refill (the words after a refill are not visible beforehand).
std::optional<WatchedDraw> WatchDraw(RandomSource& source, std::uint32_t n) {
  const std::uint8_t* front = source.Pending();
  const std::uint8_t* back = source.Back();
  const std::uint32_t value = source.Draw(n);
  if (source.Pending() < front || source.Back() > back)
    return std::nullopt;
  const std::ptrdiff_t frontBytes = source.Pending() - front;
  const std::ptrdiff_t backBytes = back - source.Back();
  EXPECT_TRUE(frontBytes == 0 || frontBytes == 2) << "a draw of " << n << " took " << frontBytes;
  EXPECT_EQ(backBytes % 2, 0) << "a draw of " << n << " took part of a word";
  WatchedDraw draw{frontBytes == 2, frontBytes == 2 ? WordAt(front) : 0, {}, value};
  for (std::ptrdiff_t offset = 2; offset <= backBytes; offset += 2)
    draw.back.push_back(WordAt(back - offset));
  return draw;
}

// What every 16-bit word did wherever it was seen: rejected, or accepted with a value (and, for
// the pairs below, the outcome of the draw from its leftover); the same word must always do the
// same.
class Fates {
 public:
  static constexpr std::int64_t kUnseen = -2;
  static constexpr std::int64_t kRejected = -1;

  bool Settle(std::uint32_t word, std::int64_t outcome) {
    if (fate_[word] == kUnseen) {
      fate_[word] = outcome;
      --unseen_;
    }
    return fate_[word] == outcome;
  }
  std::size_t Unseen() const { return unseen_; }
  std::int64_t operator[](std::uint32_t word) const { return fate_[word]; }

 private:
  std::vector<std::int64_t> fate_ = std::vector<std::int64_t>(0x10000, kUnseen);
  std::size_t unseen_ = 0x10000;
};

// The words of a fresh draw (its front word and any back words) or of a draw from a leftover
// that was rejected (its back words): all rejected but the last, which gives the value.
::testing::AssertionResult SettleWords(Fates& fates, const std::vector<std::uint32_t>& words,
                                       std::int64_t value) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (!fates.Settle(words[i], Fates::kRejected))
      return ::testing::AssertionFailure() << "word " << words[i] << " was rejected and was not";
  }
  if (!fates.Settle(words.back(), value))
    return ::testing::AssertionFailure() << "word " << words.back() << " gave " << value;
  return ::testing::AssertionSuccess();
}

// Every value gets the same number of the words, so every value is exactly as likely.
::testing::AssertionResult SplitsEvenly(const std::vector<std::uint64_t>& count) {
  for (std::size_t v = 1; v < count.size(); ++v) {
    if (count[v] != count[0]) {
      return ::testing::AssertionFailure()
             << "value " << v << " has " << count[v] << " words, value 0 has " << count[0];
    }
  }
  return ::testing::AssertionSuccess();
}

// A draw of a, then a draw of b, on the production source, until every one of the 65536 words
// has been seen as a's front or back word (about a million pairs): watched word by word, so
// that the counts below cover every word there is.
struct DrawPair {
  std::uint32_t a;
  std::uint32_t b;
  bool bFromLeftover;  // whether b draws from the leftover of a's word
};
void PrintTo(const DrawPair& pair, std::ostream* os) {
  *os << pair.a << " then " << pair.b;
}

class ExactDraw : public testing::TestWithParam<DrawPair> {};

// Every fresh draw of a splits the 65536 words evenly over its values (each value gets as many
// words; the others are rejected). Where b draws from the leftover of a's accepted word, every
// pair of values (va, vb) gets as many words, and so do the words whose leftover b rejected for
// every va: b is exactly uniform and independent of a, whatever a gave. The words b takes
// from the back when it rejects split evenly over its values too.
TEST_P(ExactDraw, EveryWordSplitsEvenly) {
  const DrawPair pair = GetParam();
  Fates first;  // a's words: rejected, or va * (b + 1) + (vb, or b where b rejected)
  Fates fresh;  // b's back words after b rejected its leftover, or b's own fresh words
  RandomSource source;
  source.SeedForTesting(kKey);
  const std::int64_t rejectedB = pair.b;
  bool bRejectedSeen = false;
  for (int draws = 0; first.Unseen() > 0 && draws < 5'000'000; ++draws) {
    source.Draw(0x100000);  // a 32-bit word: no leftover for a
    const auto drawA = WatchDraw(source, pair.a);
    if (!drawA) {
      source.Draw(pair.b);
      continue;
    }
    const auto drawB = WatchDraw(source, pair.b);
    if (!drawB)
      continue;
    ASSERT_TRUE(drawA->fresh) << "a draw of " << pair.a << " drew from a leftover";
    ASSERT_EQ(!drawB->fresh, pair.bFromLeftover);
    ASSERT_LT(drawA->value, pair.a);
    ASSERT_LT(drawB->value, pair.b);
    std::vector<std::uint32_t> wordsA{drawA->front};
    wordsA.insert(wordsA.end(), drawA->back.begin(), drawA->back.end());
    // b's value belongs to a's word only where b drew from its leftover.
    std::int64_t outcomeB = pair.bFromLeftover ? drawB->value : 0;
    if (pair.bFromLeftover) {
      if (!drawB->back.empty()) {
        outcomeB = rejectedB;
        bRejectedSeen = true;
        ASSERT_TRUE(SettleWords(fresh, drawB->back, drawB->value));
      }
    } else {
      std::vector<std::uint32_t> wordsB{drawB->front};
      wordsB.insert(wordsB.end(), drawB->back.begin(), drawB->back.end());
      ASSERT_TRUE(SettleWords(fresh, wordsB, drawB->value));
    }
    ASSERT_TRUE(SettleWords(first, wordsA, drawA->value * (std::int64_t{pair.b} + 1) + outcomeB));
  }
  ASSERT_EQ(first.Unseen(), 0u);

  std::vector<std::uint64_t> perA(pair.a);
  std::vector<std::uint64_t> perPair(pair.bFromLeftover ? std::size_t{pair.a} * pair.b : 0);
  std::vector<std::uint64_t> rejectedPerA(pair.a);
  for (std::uint32_t word = 0; word < 0x10000; ++word) {
    if (first[word] == Fates::kRejected)
      continue;
    const auto va = static_cast<std::size_t>(first[word] / (std::int64_t{pair.b} + 1));
    const auto vb = first[word] % (std::int64_t{pair.b} + 1);
    ++perA[va];
    if (vb == rejectedB) {
      ++rejectedPerA[va];
    } else if (pair.bFromLeftover) {
      ++perPair[va * pair.b + static_cast<std::size_t>(vb)];
    }
  }
  EXPECT_TRUE(SplitsEvenly(perA)) << "draws of " << pair.a;
  if (pair.bFromLeftover) {
    EXPECT_TRUE(SplitsEvenly(perPair)) << "pairs of values";
    EXPECT_TRUE(SplitsEvenly(rejectedPerA)) << "leftovers rejected";
  }
  // The words b took fresh, where it did (rare after a leftover), split evenly once all seen.
  if (fresh.Unseen() == 0) {
    std::vector<std::uint64_t> perB(pair.b);
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
      if (fresh[word] != Fates::kRejected)
        ++perB[static_cast<std::size_t>(fresh[word])];
    }
    EXPECT_TRUE(SplitsEvenly(perB)) << "draws of " << pair.b;
  }
  if (pair.bFromLeftover && 650 % pair.b != 0 && pair.a == 100) {
    EXPECT_TRUE(bRejectedSeen) << "a leftover that can be rejected never was";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ExactDraw,
    testing::Values(
        // A mixed mode's share and its class: the usual classes never reject the leftover, a
        // class of 30 does 20 times in 650, one of 99 56 times, one of 100 50 times.
        DrawPair{100, 26, true}, DrawPair{100, 10, true}, DrawPair{100, 25, true},
        DrawPair{100, 30, true}, DrawPair{100, 99, true}, DrawPair{100, 100, true},
        DrawPair{100, 1, true},
        // Two draws of one class from one word; 256 is the largest that pairs.
        DrawPair{26, 26, true}, DrawPair{10, 10, true}, DrawPair{2, 2, true}, DrawPair{1, 1, true},
        DrawPair{255, 255, true}, DrawPair{256, 256, true},
        // The pick, whose leftover serves nothing, then a class and a share.
        DrawPair{999, 26, false}, DrawPair{999, 100, false},
        // Draws whose leftover serves no draw after them: a class after a share's class, a
        // larger n, ranges that reject a third of all words.
        DrawPair{26, 100, false}, DrawPair{257, 257, false}, DrawPair{43691, 3, false},
        DrawPair{65535, 2, false}, DrawPair{65536, 65536, false}, DrawPair{3, 3, true}),
    [](const auto& test) {
      return std::to_string(test.param.a) + "_then_" + std::to_string(test.param.b);
    });

// Lemire on 32-bit words beyond 65536 values: the value is the high half of x * n; the draw
// takes another word while the low half is below 2^32 mod n.
class LemireWords : public testing::TestWithParam<std::uint32_t> {};

TEST_P(LemireWords, EachDrawTakesTheWordsTheMethodTakes) {
  const std::uint32_t n = GetParam();
  const std::uint64_t range = std::uint64_t{1} << 32;
  const std::uint64_t threshold = range % n;
  RandomSource source;
  source.SeedForTesting(kKey);
  std::uint64_t rejections = 0;
  int watched = 0;
  for (int i = 0; i < 200'000; ++i) {
    const std::uint8_t* front = source.Pending();
    if (source.PendingBytes() < 64 * 4) {
      source.Draw(n);
      continue;
    }
    const std::uint32_t value = source.Draw(n);
    ASSERT_GE(source.Pending(), front);
    const auto taken = static_cast<std::size_t>(source.Pending() - front);
    ASSERT_EQ(taken % 4, 0u);
    ++watched;
    for (std::size_t k = 0; k < taken / 4; ++k) {
      std::uint32_t word;
      std::memcpy(&word, front + 4 * k, 4);
      const std::uint64_t product = std::uint64_t{word} * n;
      const bool rejected = (product & (range - 1)) < threshold;
      ASSERT_EQ(rejected, k + 1 < taken / 4) << "word " << word << " of draw " << i;
      if (!rejected) {
        ASSERT_EQ(value, product >> 32);
      }
    }
    rejections += taken / 4 - 1;
  }
  ASSERT_GT(watched, 150'000);
  // Where the method rejects often, the draws here must have met rejections.
  if (threshold * 10 > range) {
    EXPECT_GT(rejections, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(WideWords, LemireWords,
                         testing::Values(65537u, 0x80000001u, 0xC0000000u, 0xFFFFFFFFu));

std::vector<std::uint32_t> Words(RandomSource& source, int count = 16) {
  std::vector<std::uint32_t> words;
  for (int i = 0; i < count; ++i)
    words.push_back(source.Draw(0xFFFFFFFFu));
  return words;
}

TEST(SourcesDisagree, TwoNewSources) {
  RandomSource first;
  RandomSource second;
  EXPECT_NE(Words(first), Words(second));
}

TEST(SourcesDisagree, BeforeAndAfterEachReseed) {
  RandomSource source;
  std::set<std::vector<std::uint32_t>> seen;
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(seen.insert(Words(source)).second) << "reseed " << i << " repeated words";
    source.Reseed();
  }
}

TEST(SourcesDisagree, ReseedDropsKeystreamAlreadyMade) {
  RandomSource fixed;
  fixed.SeedForTesting(kKey);
  const auto stream = Words(fixed, 64);

  RandomSource source;
  source.SeedForTesting(kKey);
  Words(source, 8);
  source.Reseed();
  const auto afterReseed = Words(source, 16);
  for (std::size_t start = 0; start + 16 <= stream.size(); ++start) {
    EXPECT_FALSE(std::equal(afterReseed.begin(), afterReseed.end(), stream.begin() + start))
        << "the words after Reseed are the old key's words from " << start;
  }
}

TEST(SourcesDisagree, KeysDifferingInOneBit) {
  RandomSource base;
  base.SeedForTesting(kKey);
  const auto baseWords = Words(base);
  for (int bit = 0; bit < 128; ++bit) {
    std::uint8_t key[16];
    std::memcpy(key, kKey, sizeof key);
    key[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    RandomSource source;
    source.SeedForTesting(key);
    EXPECT_NE(Words(source), baseWords) << "key bit " << bit;
  }
}

// The source's own memory, read as bytes while it lives and after it is gone.
class SourceMemory : public testing::Test {
 protected:
  SourceMemory() {
    // Zeros first: the padding between the source's fields keeps what the storage held before.
    std::memset(storage_, 0, sizeof storage_);
    source_ = new (storage_) RandomSource;
    source_->SeedForTesting(kKey);
    // The first buffer of keystream the key makes, and every 8-byte piece of it.
    std::vector<std::uint8_t> first(RandomSource::kBufferSize);
    engine::AesCtrKeystream(engine::KeystreamPath::OpenSsl, kKey, first.data(), first.size() / 16);
    for (std::size_t i = 0; i + 8 <= first.size(); ++i)
      pieces_.insert(Piece(first.data() + i));
    pieces_.insert(Piece(kKey));
    pieces_.insert(Piece(kKey + 8));
  }
  ~SourceMemory() override {
    if (source_ != nullptr)
      source_->~RandomSource();
  }

  static std::uint64_t Piece(const std::uint8_t* bytes) {
    std::uint64_t piece;
    std::memcpy(&piece, bytes, 8);
    return piece;
  }
  // How many 8-byte pieces of the key's first buffer (or of the key) the memory holds.
  std::size_t PiecesHeld() const {
    std::size_t held = 0;
    for (std::size_t i = 0; i + 8 <= sizeof storage_; ++i) {
      const std::uint64_t piece = Piece(storage_ + i);
      if (piece != 0 && pieces_.count(piece) != 0)
        ++held;
    }
    return held;
  }
  bool HoldsBufferInside() const {
    const auto* pending = source_->Pending();
    return pending >= storage_ && pending < storage_ + sizeof storage_;
  }

  alignas(RandomSource) std::uint8_t storage_[sizeof(RandomSource)];
  RandomSource* source_ = nullptr;
  std::set<std::uint64_t> pieces_;
};

TEST_F(SourceMemory, KeepsNoKeystreamAfterDestruction) {
  source_->Draw(26);
  if (!HoldsBufferInside())
    GTEST_SKIP() << "the keystream lives outside the source object";
  ASSERT_GT(PiecesHeld(), 1000u) << "the search finds keystream that is there";
  source_->~RandomSource();
  source_ = nullptr;
  EXPECT_EQ(PiecesHeld(), 0u);
}

TEST_F(SourceMemory, KeepsNoKeystreamOfTheOldKeyAfterReseed) {
  source_->Draw(26);
  if (!HoldsBufferInside())
    GTEST_SKIP() << "the keystream lives outside the source object";
  ASSERT_GT(PiecesHeld(), 1000u);
  source_->Reseed();
  EXPECT_EQ(PiecesHeld(), 0u);
}

TEST_F(SourceMemory, ForgetsEachKeyOnceItHasMadeItsBuffer) {
  // Fast key erasure: after the first refill the key is gone, after the second its buffer too.
  source_->Draw(26);
  std::uint64_t key[2];
  std::memcpy(key, kKey, 16);
  for (std::size_t i = 0; i + 8 <= sizeof storage_; ++i) {
    const std::uint64_t piece = Piece(storage_ + i);
    EXPECT_TRUE(piece != key[0] && piece != key[1]) << "the key is still held at " << i;
  }
  for (std::size_t i = 0; i < RandomSource::kBufferSize; i += 2)
    source_->Draw(65536);
  EXPECT_EQ(PiecesHeld(), 0u);
}

}  // namespace
}  // namespace morvane::reliability
