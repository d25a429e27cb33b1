// What the random source promises, checked through its public face:
// - Draw(n) is exactly uniform: every word the source can read is sorted, by watching the
//   words each draw takes (Pending), into rejected or giving one value, and each value gets
//   exactly as many words as every other;
// - each draw takes the words Lemire's multiply-and-reject method takes, no more, no fewer;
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

// One draw as watched from outside: the words it took and the value it gave.
struct WatchedDraw {
  std::vector<std::uint32_t> words;
  std::uint32_t value;
};

std::size_t WordBytes(std::uint32_t n) {
  return n <= 0x10000u ? 2 : 4;
}

// Draws Draw(n) and reports the words it took, or nothing when the draw may have crossed a
// refill (the words after a refill are not visible beforehand).
std::optional<WatchedDraw> WatchDraw(RandomSource& source, std::uint32_t n) {
  const std::size_t wordBytes = WordBytes(n);
  const std::size_t before = source.PendingBytes();
  const std::uint8_t* pending = source.Pending();
  if (before < 64 * wordBytes) {
    source.Draw(n);
    return std::nullopt;
  }
  // A copy of the words ahead: a draw takes more than 64 only with odds below 2^-64.
  const std::vector<std::uint8_t> ahead(pending, pending + 64 * wordBytes);
  const std::uint32_t value = source.Draw(n);
  const std::size_t after = source.PendingBytes();
  if (after > before)
    return std::nullopt;
  const std::size_t taken = before - after;
  if (taken > ahead.size())
    return std::nullopt;
  EXPECT_EQ(taken % wordBytes, 0u) << "a draw of " << n << " took part of a word";
  WatchedDraw draw{{}, value};
  for (std::size_t offset = 0; offset + wordBytes <= taken; offset += wordBytes) {
    if (wordBytes == 2) {
      std::uint16_t word;
      std::memcpy(&word, ahead.data() + offset, 2);
      draw.words.push_back(word);
    } else {
      std::uint32_t word;
      std::memcpy(&word, ahead.data() + offset, 4);
      draw.words.push_back(word);
    }
  }
  return draw;
}

class ExactDraw : public testing::TestWithParam<std::uint32_t> {};

// Watches draws until every one of the 65536 words has been seen, each either rejected or
// giving one value, and then counts: a value gets exactly floor(65536 / n) words and exactly
// 65536 mod n words are rejected, so every value is equally likely, exactly.
TEST_P(ExactDraw, SixteenBitWordsSplitEvenly) {
  const std::uint32_t n = GetParam();
  constexpr std::int32_t kUnseen = -2;
  constexpr std::int32_t kRejected = -1;
  std::vector<std::int32_t> fate(0x10000, kUnseen);
  std::size_t unseen = fate.size();
  const auto settle = [&](std::uint32_t word, std::int32_t outcome) {
    if (fate[word] == kUnseen) {
      fate[word] = outcome;
      --unseen;
    }
    return fate[word] == outcome;
  };

  RandomSource source;
  source.SeedForTesting(kKey);
  for (int draws = 0; unseen > 0 && draws < 5'000'000; ++draws) {
    const auto draw = WatchDraw(source, n);
    if (!draw)
      continue;
    ASSERT_LT(draw->value, n);
    ASSERT_FALSE(draw->words.empty());
    for (std::size_t i = 0; i + 1 < draw->words.size(); ++i) {
      ASSERT_TRUE(settle(draw->words[i], kRejected)) << "word " << draw->words[i];
    }
    ASSERT_TRUE(settle(draw->words.back(), static_cast<std::int32_t>(draw->value)))
        << "word " << draw->words.back() << " gave " << draw->value;
  }
  ASSERT_EQ(unseen, 0u);

  std::vector<std::uint32_t> wordsPerValue(n);
  std::uint32_t rejected = 0;
  for (const std::int32_t outcome : fate) {
    if (outcome == kRejected) {
      ++rejected;
    } else {
      ++wordsPerValue[static_cast<std::uint32_t>(outcome)];
    }
  }
  EXPECT_EQ(rejected, 0x10000u % n);
  EXPECT_EQ(std::count(wordsPerValue.begin(), wordsPerValue.end(), 0x10000u / n),
            static_cast<std::ptrdiff_t>(n));
}

INSTANTIATE_TEST_SUITE_P(SmallRanges, ExactDraw,
                         testing::Values(1u, 2u, 3u, 10u, 26u, 100u, 999u, 43691u, 65535u, 65536u));

// Lemire: with a w-bit word x, the value is the high half of x * n; the draw takes another word
// while the low half is below 2^w mod n.
class LemireWords : public testing::TestWithParam<std::uint32_t> {};

TEST_P(LemireWords, EachDrawTakesTheWordsTheMethodTakes) {
  const std::uint32_t n = GetParam();
  const auto bits = static_cast<unsigned>(WordBytes(n) * 8);  // 16 or 32
  const std::uint64_t range = std::uint64_t{1} << bits;
  const std::uint64_t threshold = range % n;
  RandomSource source;
  source.SeedForTesting(kKey);
  std::uint64_t rejections = 0;
  int watched = 0;
  for (int i = 0; i < 200'000; ++i) {
    const auto draw = WatchDraw(source, n);
    if (!draw)
      continue;
    ++watched;
    for (std::size_t k = 0; k < draw->words.size(); ++k) {
      const std::uint64_t product = std::uint64_t{draw->words[k]} * n;
      const bool rejected = (product & (range - 1)) < threshold;
      ASSERT_EQ(rejected, k + 1 < draw->words.size())
          << "word " << draw->words[k] << " of draw " << i;
      if (!rejected) {
        ASSERT_EQ(draw->value, product >> bits);
      }
    }
    rejections += draw->words.size() - 1;
  }
  ASSERT_GT(watched, 150'000);
  // Where the method rejects often, the draws here must have met rejections.
  if (threshold * 10 > range) {
    EXPECT_GT(rejections, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothWordSizes, LemireWords,
                         testing::Values(1u, 3u, 26u, 999u, 43691u, 65535u, 65536u, 65537u,
                                         0x80000001u, 0xC0000000u, 0xFFFFFFFFu));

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
