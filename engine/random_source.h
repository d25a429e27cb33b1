#pragma once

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
// or destruction. Draw(n) is exactly uniform on 0 .. n-1 by Lemire's multiply-and-reject method, on
// 16-bit words while n allows and 32-bit words beyond.
class RandomSource {
 public:
  RandomSource();  // keyed from the kernel
  ~RandomSource();
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  // Uniform on 0 .. n-1, for n >= 1.
  std::uint32_t Draw(std::uint32_t n) {
    if (n <= 0x10000u) {
      std::uint32_t product = NextWord16() * n;
      if ((product & 0xFFFFu) < n) {
        const std::uint32_t threshold = (0x10000u - n) % n;
        while ((product & 0xFFFFu) < threshold)
          product = NextWord16() * n;
      }
      return product >> 16;
    }
    std::uint64_t product = std::uint64_t{NextWord32()} * n;
    if (static_cast<std::uint32_t>(product) < n) {
      const std::uint32_t threshold = (0u - n) % n;
      while (static_cast<std::uint32_t>(product) < threshold) {
        product = std::uint64_t{NextWord32()} * n;
      }
    }
    return static_cast<std::uint32_t>(product >> 32);
  }

  // A fresh key from the kernel; the old key and all buffered keystream are discarded.
  void Reseed();

  // Keys the source with a fixed key instead of the kernel's, for tests that must see the
  // same words twice.
  void SeedForTesting(const std::uint8_t (&key)[16]);

  // Makes further keystream by path (when this machine supports it) instead of the fastest
  // one, so that tests and benchmarks can hold the paths against each other.
  void UseKeystreamPath(KeystreamPath path);

  // The pool fill reads words in place, many at a time: Pending() is the first byte not yet
  // handed out, PendingBytes() how many follow before the next refill, Advance() hands them out
  // (never more than PendingBytes()).
  // Draw() stays the only way across a refill.
  const std::uint8_t* Pending() const { return buffer_ + position_; }
  std::size_t PendingBytes() const { return kBufferSize - position_; }
  void Advance(std::size_t bytes) { position_ += bytes; }

  static constexpr std::size_t kKeySize = 16;
  static constexpr std::size_t kBufferSize = 1 << 14;  // bytes of keystream per refill

 private:
  std::uint32_t NextWord16() {
    if (position_ + 2 > kBufferSize)
      Refill();
    std::uint16_t word;
    std::memcpy(&word, buffer_ + position_, 2);
    position_ += 2;
    return word;
  }
  std::uint32_t NextWord32() {
    if (position_ + 4 > kBufferSize)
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
  std::size_t position_ = kBufferSize;
};

// Fills size bytes from the kernel's getrandom, retrying on EINTR and short reads; throws
// std::system_error when the kernel cannot give them. Never falls back to a weaker source.
void KernelRandomBytes(std::uint8_t* out, std::size_t size);

}  // namespace morvane::engine
