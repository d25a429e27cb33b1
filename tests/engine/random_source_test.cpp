// The keystream behind every draw: both ways of making it against OpenSSL, and the words a
// source hands out against the keystream rebuilt independently, refills and re-keys included.
#include "engine/random_source.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace morvane::engine {

// Also the test's name for the path, so a path this machine lacks shows as skipped by name.
static const char* PathName(KeystreamPath path) {
  return path == KeystreamPath::Vaes ? "Vaes" : "OpenSsl";
}

// How GoogleTest prints the parameter (found beside KeystreamPath).
static void PrintTo(KeystreamPath path, std::ostream* out) {
  *out << PathName(path);
}

namespace {

constexpr std::uint8_t kKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

const KeystreamPath kPaths[] = {KeystreamPath::OpenSsl, KeystreamPath::Vaes};

// A test run once for each keystream path, skipped by name where the machine lacks the path.
class EveryKeystreamPath : public ::testing::TestWithParam<KeystreamPath> {
 protected:
  void SetUp() override {
    if (!KeystreamPathSupported(GetParam()))
      GTEST_SKIP() << PathName(GetParam()) << " is not available on this machine";
  }
};

// OpenSSL's AES-128-CTR over zeros from a zero IV, with nothing of ours in between.
std::vector<std::uint8_t> OpenSslCtr(const std::uint8_t (&key)[16], std::size_t blocks) {
  std::vector<std::uint8_t> out(blocks * 16, 0);
  const std::uint8_t iv[16] = {};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  int length = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, key, iv), 1);
  EXPECT_EQ(EVP_EncryptUpdate(context.get(), out.data(), &length, out.data(),
                              static_cast<int>(out.size())),
            1);
  return out;
}

TEST_P(EveryKeystreamPath, FirstBlockIsTheKnownAnswerForTheZeroKey) {
  // AES-128 of the zero block under the zero key.
  const std::uint8_t expected[16] = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                                     0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
  const std::uint8_t zeroKey[16] = {};
  std::uint8_t out[16];
  AesCtrKeystream(GetParam(), zeroKey, out, 1);
  EXPECT_EQ(std::memcmp(out, expected, 16), 0);
}

// The answer the VAES keystream is held against before a source uses it is OpenSSL's own, so a
// mistyped answer cannot quietly leave every machine on the slower path.
TEST_P(EveryKeystreamPath, GivesTheKnownAnswer) {
  EXPECT_TRUE(GivesTheKnownAnswer(GetParam()));
}

TEST(AesCtrKeystream, EveryPathGivesOpenSslsBytesForAnyBlockCount) {
  if (!KeystreamPathSupported(KeystreamPath::Vaes))
    GTEST_SKIP() << "no VAES on this machine";
  std::uint8_t key[16];
  // Counts below, at and around the four-block registers and the 32-block rounds, and a
  // counter that carries past 255.
  for (const std::size_t blocks : {1, 2, 3, 4, 5, 31, 32, 33, 63, 300, 1024}) {
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 16; ++i)
        key[i] = static_cast<std::uint8_t>(blocks * 31 + k * 97 + i * 13);
      // A guard block past the end must stay untouched.
      std::vector<std::uint8_t> out((blocks + 1) * 16, 0xA5);
      AesCtrKeystream(KeystreamPath::Vaes, key, out.data(), blocks);
      const auto expected = OpenSslCtr(key, blocks);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << blocks << " blocks";
      for (std::size_t i = blocks * 16; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xA5);
    }
  }
}

// Rebuilds what a source keyed with key hands out: each refill is 16 KiB of keystream whose
// first block keys the next refill and is never handed out.
class ReferenceStream {
 public:
  explicit ReferenceStream(const std::uint8_t (&key)[16]) { std::memcpy(key_, key, 16); }

  // Fresh words come from the front of the buffer, the words of rejected draws from its back.
  std::uint32_t Front16() { return Front(2); }
  std::uint32_t Front32() { return Front(4); }
  std::uint32_t Back16() {
    if (back_ - front_ < 2)
      Refill();
    back_ -= 2;
    std::uint16_t word;
    std::memcpy(&word, buffer_.data() + back_, 2);
    return word;
  }

 private:
  std::uint32_t Front(std::size_t size) {
    if (back_ - front_ < size)
      Refill();
    std::uint32_t word = 0;
    std::memcpy(&word, buffer_.data() + front_, size);
    front_ += size;
    return word;
  }
  void Refill() {
    buffer_ = OpenSslCtr(key_, RandomSource::kBufferSize / 16);
    std::memcpy(key_, buffer_.data(), 16);
    front_ = 16;
    back_ = buffer_.size();
  }

  std::uint8_t key_[16];
  std::vector<std::uint8_t> buffer_;
  std::size_t front_ = 0;
  std::size_t back_ = 0;
};

// The source's draws over the reference words, written out plainly: up to 65536 values a fresh
// 16-bit word split into the value and a leftover (or a draw from the leftover of the draw
// before), rejected words followed by words from the back; beyond, Lemire on 32-bit words.
class ReferenceDraws {
 public:
  explicit ReferenceDraws(const std::uint8_t (&key)[16]) : stream_(key) {}

  std::uint32_t Draw(std::uint32_t n) {
    const std::uint32_t leftover = leftover_;
    const std::uint32_t modulus = modulus_;
    const std::uint32_t limit = limit_;
    modulus_ = 0;
    limit_ = 0;
    if (n > 0x10000u) {
      for (;;) {
        const std::uint64_t product = std::uint64_t{stream_.Front32()} * n;
        if (static_cast<std::uint32_t>(product) >= (0u - n) % n)
          return static_cast<std::uint32_t>(product >> 32);
      }
    }
    std::uint32_t k = n == 100 ? 650 : n <= 256 ? n * (65536 / (n * n)) : 65536 / n;
    if (n <= limit) {
      const std::uint32_t j = modulus / n;
      if (leftover < n * j)
        return leftover / j;
      std::uint32_t word = stream_.Back16();
      while (word >= n * k)
        word = stream_.Back16();
      return word / k;
    }
    std::uint32_t word = stream_.Front16();
    while (word >= n * k)
      word = stream_.Back16();
    leftover_ = word % k;
    modulus_ = k;
    limit_ = n <= 256 ? n : 0;
    return word / k;
  }

 private:
  ReferenceStream stream_;
  std::uint32_t leftover_ = 0;
  std::uint32_t modulus_ = 0;
  std::uint32_t limit_ = 0;
};

TEST_P(EveryKeystreamPath, DrawsFollowTheKeystreamAcrossRefillsAndRekeys) {
  // 999 and 100 reject now and then, 40000 two times in five, 200 from a leftover two times in
  // five, 2^31 + 1 half the time; 65536 hands out the bare 16-bit word, 2^32 - 1 a 32-bit one,
  // which skips a buffer's last word. Each n follows every other, so draws come both fresh and
  // from the leftover of every n before them.
  const std::uint32_t ns[] = {999, 100,   26,    10,    1,           40000,      200,
                              30,  65535, 65536, 65537, 0x80000001u, 0xFFFFFFFFu};
  RandomSource source;
  source.UseKeystreamPath(GetParam());
  source.SeedForTesting(kKey);
  ReferenceDraws reference(kKey);
  // About four refills, with every n at every parity of the buffer position.
  for (int i = 0; i < 60000; ++i) {
    const std::uint32_t n = ns[(i * 7 + i / 11 + i / 97) % std::size(ns)];
    ASSERT_EQ(source.Draw(n), reference.Draw(n)) << "draw " << i << " of " << n;
  }
}

// The marks of a refill, however they are made (on VAES, in the registers that make the
// words): every word at least the bound, none of the first block's, which keys the next refill,
// and the counts before every word; from the next refill on, against a new bound.
TEST_P(EveryKeystreamPath, MarksEveryWordOfARefillAtLeastTheBound) {
  // Marks by the plain rule, for the keystream paths that do not mark their words themselves.
  const RandomSource::MarkWords plain = [](const std::uint8_t* words, std::size_t bytes,
                                           std::uint16_t bound, std::uint64_t* marks,
                                           std::uint16_t* before) {
    std::uint32_t marked = 0;
    for (std::size_t k = 0; k < bytes / 128; ++k) {
      marks[k] = 0;
      before[k] = static_cast<std::uint16_t>(marked);
      for (std::size_t j = 0; j < 64; ++j) {
        std::uint16_t word;
        std::memcpy(&word, words + 128 * k + 2 * j, 2);
        marks[k] |= std::uint64_t{word >= bound} << j;
        marked += word >= bound ? 1 : 0;
      }
    }
    before[bytes / 128] = static_cast<std::uint16_t>(marked);
  };
  RandomSource source;
  source.UseKeystreamPath(GetParam());
  source.SeedForTesting(kKey);
  std::vector<std::uint8_t> stream = OpenSslCtr(kKey, RandomSource::kBufferSize / 16);
  constexpr std::size_t kWords = RandomSource::kBufferSize / 2;
  for (const std::uint16_t bound : std::initializer_list<std::uint16_t>{65000, 1, 0xFFFF}) {
    source.MarkWordsAtLeast(bound, plain);
    source.Draw(1u << 16);  // refills
    ASSERT_TRUE(source.WordsMarked(bound));
    std::uint32_t marked = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      std::uint16_t word;
      std::memcpy(&word, stream.data() + 2 * i, 2);
      const bool atLeast = i >= 8 && word >= bound;
      ASSERT_EQ(source.WordMarked(i), atLeast) << "bound " << bound << ", word " << i;
      ASSERT_EQ(source.MarkedWords(0, i), marked) << "bound " << bound << ", word " << i;
      marked += atLeast ? 1 : 0;
    }
    ASSERT_EQ(source.MarkedWords(0, kWords), marked) << "bound " << bound;
    // The next buffer is keyed by this one's first block.
    std::uint8_t key[16];
    std::memcpy(key, stream.data(), 16);
    stream = OpenSslCtr(key, RandomSource::kBufferSize / 16);
    source.Advance(source.PendingBytes());
  }
}

INSTANTIATE_TEST_SUITE_P(Keystream, EveryKeystreamPath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<KeystreamPath>& test) {
                           return std::string(PathName(test.param));
                         });

// The pool fill asks whether the pick would refill the buffer (and so overwrite the words the
// pool's candidates lie in): the answer must be exact, from a leftover or fresh, with rejected
// words at the buffer's end. A refill shows as more bytes pending after the draw than before.
TEST(RandomSource, KnowsWhetherADrawRefills) {
  const std::uint32_t ns[] = {999, 100, 26, 40000, 200, 3, 65535, 65536, 43691};
  RandomSource source;
  source.SeedForTesting(kKey);
  int refills = 0;
  int refillsAfterWords = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t n = ns[(i * 5 + i / 13) % std::size(ns)];
    const bool stays = source.DrawStaysInBuffer(n);
    const std::size_t before = source.PendingBytes();
    source.Draw(n);
    const bool refilled = source.PendingBytes() > before;
    ASSERT_EQ(stays, !refilled) << "draw " << i << " of " << n << ", " << before << " bytes";
    refills += refilled ? 1 : 0;
    refillsAfterWords += refilled && before >= 2 ? 1 : 0;
  }
  EXPECT_GE(refills, 20);
  EXPECT_GE(refillsAfterWords, 2) << "no draw ran out of words part-way";
}

TEST(RandomSource, PathsGiveTheSameWords) {
  if (!KeystreamPathSupported(KeystreamPath::Vaes))
    GTEST_SKIP() << "no VAES on this machine";
  RandomSource openssl;
  RandomSource vaes;
  openssl.UseKeystreamPath(KeystreamPath::OpenSsl);
  vaes.UseKeystreamPath(KeystreamPath::Vaes);
  openssl.SeedForTesting(kKey);
  vaes.SeedForTesting(kKey);
  for (int i = 0; i < 100000; ++i)
    ASSERT_EQ(vaes.Draw(65536), openssl.Draw(65536)) << i;
}

TEST(RandomSource, RekeyingDiscardsBufferedWordsAndReseedingLeavesTheFixedKey) {
  RandomSource source;
  source.SeedForTesting(kKey);
  std::vector<std::uint32_t> first;
  for (int i = 0; i < 8; ++i)
    first.push_back(source.Draw(0xFFFFFFFFu));
  source.SeedForTesting(kKey);
  std::vector<std::uint32_t> again;
  for (int i = 0; i < 8; ++i)
    again.push_back(source.Draw(0xFFFFFFFFu));
  EXPECT_EQ(again, first);
  source.Reseed();
  std::vector<std::uint32_t> reseeded;
  for (int i = 0; i < 8; ++i)
    reseeded.push_back(source.Draw(0xFFFFFFFFu));
  EXPECT_NE(reseeded, first);
  RandomSource other;
  std::vector<std::uint32_t> fresh;
  for (int i = 0; i < 8; ++i)
    fresh.push_back(other.Draw(0xFFFFFFFFu));
  EXPECT_NE(fresh, reseeded);
}

}  // namespace
}  // namespace morvane::engine
