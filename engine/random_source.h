#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvane::engine {

// How the keystream is made. Both give the same bytes for the same key; the hand-written one
// runs four AES blocks per instruction on processors with VAES, which OpenSSL 3.0 does not use.
enum class KeystreamPath { OpenSsl, Vaes };

bool KeystreamPathSupported(KeystreamPath path);

// AES-128-CTR keystream from a counter block of zero: AES(key, 0) || AES(key, 1) || ... for
// blocks blocks of 16 bytes (blocks < 2^32), exactly the bytes OpenSSL's EVP_aes_128_ctr gives
// when it encrypts zeros from a zero IV.
void AesCtrKeystream(KeystreamPath path, const std::uint8_t (&key)[16], std::uint8_t* out,
                     std::size_t blocks);

// Whether path gives the known keystream of a fixed key over enough blocks to run every loop of
// the hand-written one (32 blocks at a time, then four, then fewer). A source uses VAES only
// once this holds, checked once per process.
bool GivesTheKnownAnswer(KeystreamPath path);

// The one source of randomness: an AES-128-CTR keystream keyed from the kernel's getrandom.
// Keystream is made a buffer at a time; the first block of every buffer becomes the next key
// and the old key is wiped (fast key erasure), so no key in memory can make the words of an
// earlier buffer again; the words of the current buffer are wiped at the next refill, Reseed
// or destruction.
//
// Draw(n) is exactly uniform on 0 .. n-1, and independent of every other draw. For n <= 65536
// it reads 16-bit words, two ways:
// - a fresh draw takes the next word w from the front of the buffer; with k = FreshStep(n),
//   w < n * k gives w / k, and w mod k, uniform on 0 .. k-1 and independent of w / k, is kept
//   as the leftover; a larger w is rejected and the next word is taken from the back;
// - a draw right after a fresh Draw(a) with a <= 256, if n <= a, draws from that leftover r
//   instead: with j = floor(k / n), r < n * j gives r / j; a larger r is rejected and the draw
//   is made as a fresh one from the back, keeping no leftover. (k >= a for a <= 256, below.)
// So Draw(100) then a class draw read one word, and two draws of one class of up to 256 values
// one word between them. Rejected draws take their further words from the back of the buffer,
// so each draw's first word stays where it is whatever was rejected before it, and the pool fill
// reads its words many at a time (pool_fill.h). n > 65536 reads 32-bit words from the front by
// Lemire's multiply-and-reject method and keeps no leftover.
class RandomSource {
 public:
  RandomSource();  // keyed from the kernel
  ~RandomSource();
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  // The k of a fresh Draw(n), n <= 65536, chosen so that the draws that use its leftover
  // rarely or never reject: for n <= 256, the largest multiple of n with n * k <= 65536, so that
  // the second draw of a pair never rejects; Draw(100), which picks a mixed mode's class, keeps
  // 650 = 26 * 25 = 10 * 65, so that classes of 26 and 10 values and special sets whose length
  // divides 650 draw from its leftover without rejecting; beyond 256, floor(65536 / n).
  static constexpr std::uint32_t FreshStep(std::uint32_t n) {
    if (n == 100)
      return 650;
    if (n <= 256)
      return n * (0x10000u / (n * n));
    return 0x10000u / n;
  }

  // Uniform on 0 .. n-1, for n >= 1.
  std::uint32_t Draw(std::uint32_t n) {
    if (n <= 0x10000u) {
      if (n <= leftoverLimit_) {
        const std::uint32_t step = leftoverModulus_ / n;
        const std::uint32_t rest = leftover_;
        DropLeftover();
        if (rest < n * step)
          return rest / step;
        return FreshFromBack(n);
      }
      DropLeftover();
      const std::uint32_t step = FreshStep(n);
      std::uint32_t word = FrontWord16();
      while (word >= n * step)
        word = BackWord16();
      leftover_ = word % step;
      leftoverModulus_ = step;
      leftoverLimit_ = n <= 256 ? n : 0;
      return word / step;
    }
    DropLeftover();
    std::uint64_t product = std::uint64_t{NextWord32()} * n;
    if (static_cast<std::uint32_t>(product) < n) {
      const std::uint32_t threshold = (0u - n) % n;
      while (static_cast<std::uint32_t>(product) < threshold) {
        product = std::uint64_t{NextWord32()} * n;
      }
    }
    return static_cast<std::uint32_t>(product >> 32);
  }

  // A fresh key from the kernel; the old key, all buffered keystream and the leftover are
  // discarded.
  void Reseed();

  // Keys the source with a fixed key instead of the kernel's, for tests that must see the
  // same words twice.
  void SeedForTesting(const std::uint8_t (&key)[16]);

  // Makes further keystream by path (when this machine supports it) instead of the fastest
  // one, so that tests and benchmarks can hold the paths against each other.
  void UseKeystreamPath(KeystreamPath path);

  // The pool fill reads words in place, many at a time, as Draw would read them: Pending() is
  // the first byte not yet handed out at the front, PendingBytes() how many follow before the
  // back's words begin, Advance() hands out front bytes and TakeBack() back bytes (together never
  // more than PendingBytes()). Back() is one past the last byte not yet taken at the back.
  // Draw() stays the only way across a refill.
  const std::uint8_t* Pending() const { return buffer_ + position_; }
  std::size_t PendingBytes() const { return back_ - position_; }
  void Advance(std::size_t bytes) { position_ += bytes; }
  const std::uint8_t* Back() const { return buffer_ + back_; }
  void TakeBack(std::size_t bytes) { back_ -= bytes; }
  // Marks: a bit for every 16-bit word of the buffer at least as large as a bound, so that a fill
  // counts the words its draws reject in a stretch of words without reading them. Once a fill
  // asks, every refill marks its words by mark against the bound asked last; a buffer already
  // made stays as it was marked, and a new key unmarks it. mark sets bit i % 64 of marks[i / 64]
  // for each word i of words[0 .. bytes) at least bound (bytes a multiple of 128) and clears the
  // others, and sets before[k] to the number of words marked in marks[0 .. k), for k from 0 to
  // bytes / 128.
  using MarkWords = void (*)(const std::uint8_t* words, std::size_t bytes, std::uint16_t bound,
                             std::uint64_t* marks, std::uint16_t* before);
  void MarkWordsAtLeast(std::uint16_t bound, MarkWords mark) {
    markBound_ = bound;
    mark_ = mark;
  }
  // Whether the buffer's words are marked against bound.
  bool WordsMarked(std::uint32_t bound) const { return marked_ && markedBound_ == bound; }
  // The index of the word at p in the buffer, and how many of the words from .. to - 1 are
  // marked (words of a marked buffer, from <= to <= kBufferSize / 2).
  std::size_t WordIndex(const std::uint8_t* p) const {
    return static_cast<std::size_t>(p - buffer_) / 2;
  }
  bool WordMarked(std::size_t word) const { return ((marks_[word / 64] >> (word % 64)) & 1) != 0; }
  // The marks of words word .. word + 63 (those beyond the buffer clear), bit 0 for word.
  std::uint64_t MarksFrom(std::size_t word) const {
    const std::size_t shift = word % 64;
    const std::uint64_t low = marks_[word / 64] >> shift;
    if (shift == 0 || word / 64 + 1 > kMasks)
      return low;
    return low | (marks_[word / 64 + 1] << (64 - shift));
  }
  std::uint32_t MarkedWords(std::size_t from, std::size_t to) const {
    return MarkedBefore(to) - MarkedBefore(from);
  }
  // Whether Draw(n), n <= 65536, takes every word it needs from the buffer as it stands, so that
  // it makes no refill (which overwrites the words already handed out).
  bool DrawStaysInBuffer(std::uint32_t n) const {
    std::size_t front = position_;
    std::size_t back = back_;
    if (n <= leftoverLimit_) {
      if (leftover_ < n * (leftoverModulus_ / n))
        return true;
    } else {
      if (back - front < 2)
        return false;
      if (WordAt(front) < n * FreshStep(n))
        return true;
      front += 2;
    }
    while (back - front >= 2) {
      back -= 2;
      if (WordAt(back) < n * FreshStep(n))
        return true;
    }
    return false;
  }
  // Whether Draw(n) would draw from the leftover; DropLeftover() forgets it, as a fresh draw does.
  bool LeftoverServes(std::uint32_t n) const { return n <= leftoverLimit_; }
  void DropLeftover() {
    leftover_ = 0;
    leftoverModulus_ = 0;
    leftoverLimit_ = 0;
  }

  static constexpr std::size_t kKeySize = 16;
  static constexpr std::size_t kBufferSize = 1 << 14;  // bytes of keystream per refill

 private:
  std::uint32_t MarkedBefore(std::size_t word) const {
    const std::uint64_t below = (std::uint64_t{1} << (word % 64)) - 1;
    return markedBefore_[word / 64] +
           static_cast<std::uint32_t>(std::popcount(marks_[word / 64] & below));
  }
  void MarkBuffer();
  std::uint32_t WordAt(std::size_t offset) const {
    std::uint16_t word;
    std::memcpy(&word, buffer_ + offset, 2);
    return word;
  }
  std::uint32_t FrontWord16() {
    if (back_ - position_ < 2)
      Refill();
    std::uint16_t word;
    std::memcpy(&word, buffer_ + position_, 2);
    position_ += 2;
    return word;
  }
  std::uint32_t BackWord16() {
    if (back_ - position_ < 2)
      Refill();
    back_ -= 2;
    std::uint16_t word;
    std::memcpy(&word, buffer_ + back_, 2);
    return word;
  }
  // A fresh draw whose words all come from the back and that keeps no leftover.
  std::uint32_t FreshFromBack(std::uint32_t n) {
    const std::uint32_t step = FreshStep(n);
    std::uint32_t word = BackWord16();
    while (word >= n * step)
      word = BackWord16();
    return word / step;
  }
  std::uint32_t NextWord32() {
    if (back_ - position_ < 4)
      Refill();
    std::uint32_t word;
    std::memcpy(&word, buffer_ + position_, 4);
    position_ += 4;
    return word;
  }

  void Key(const std::uint8_t* key);
  void Refill();
  void NewCipher();
  void FreeCipher();

  // EVP_CIPHER_CTX, kept opaque so callers need no OpenSSL headers; made only for the OpenSSL
  // path, so that a source on VAES never loads or starts OpenSSL.
  void* cipher_ = nullptr;
  KeystreamPath path_ = KeystreamPath::OpenSsl;
  std::uint8_t key_[kKeySize] = {};
  alignas(64) std::uint8_t buffer_[kBufferSize] = {};
  std::size_t position_ = kBufferSize;  // the front: the next fresh word
  std::size_t back_ = kBufferSize;      // the back: rejected draws take the words before it
  // What the last fresh draw left: uniform on 0 .. leftoverModulus_ - 1; a draw of n <=
  // leftoverLimit_ uses it (none when the limit is 0: after any other draw, or a fresh draw of
  // more than 256 values, whose leftover would serve few draws and reject often).
  std::uint32_t leftover_ = 0;
  std::uint32_t leftoverModulus_ = 0;
  std::uint32_t leftoverLimit_ = 0;
  // The buffer's marks (one more mask, always clear, so that the end of the buffer can be
  // counted to) and how many words are marked before each mask's first.
  static constexpr std::size_t kMasks = kBufferSize / 128;
  MarkWords mark_ = nullptr;
  std::uint16_t markBound_ = 0;
  std::uint16_t markedBound_ = 0;
  bool marked_ = false;
  std::uint64_t marks_[kMasks + 1] = {};
  std::uint16_t markedBefore_[kMasks + 1] = {};
};

}  // namespace morvane::engine
