/*
 * Produces random bytes from an AES-128-CTR keystream keyed from the kernel, choosing once per
 * process between the VAES path and OpenSSL's EVP path. RandomSource keeps a key, a buffer and a
 * read position. Each Refill fills the buffer with keystream under key_, then takes its first
 * kKeySize bytes as the next key, so words are served from position_ onward. Reseed and
 * SeedForTesting replace the key and mark the buffer spent. The destructor wipes the key and the
 * buffer before it frees the cipher context.
 */
#include "engine/random_source.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "engine/aes_ctr_vaes.h"
#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

EVP_CIPHER_CTX* Context(void* cipher) {
  return static_cast<EVP_CIPHER_CTX*>(cipher);
}

// Encrypts zeros in place, which leaves the bare keystream in out.
void OpenSslKeystream(EVP_CIPHER_CTX* context, const std::uint8_t* key, std::uint8_t* out,
                      std::size_t blocks) {
  // The counter starts at zero on every call; Refill replaces the key after each call, so one key
  // never sees the same counter twice.
  static const std::uint8_t zeroCounter[16] = {};
  const std::size_t size = blocks * 16;
  std::memset(out, 0, size);
  int length = 0;
  // A short or failed update throws rather than handing out the zeroed buffer as random bytes.
  if (EVP_EncryptInit_ex(context, EVP_aes_128_ctr(), nullptr, key, zeroCounter) != 1 ||
      EVP_EncryptUpdate(context, out, &length, out, static_cast<int>(size)) != 1 ||
      length != static_cast<int>(size)) {
    throw std::runtime_error("AES-128-CTR keystream failed");
  }
  // The key schedule would regenerate words already handed out; reset cleanses it.
  EVP_CIPHER_CTX_reset(context);
}

// The hand-written keystream must agree with OpenSSL's before it is trusted: a known-answer
// check once per process, over enough blocks to run both its loops.
bool VaesAgreesWithOpenSsl() {
  std::uint8_t key[16];
  // A fixed key, so both paths encrypt the same input and their outputs can be compared byte for
  // byte.
  for (int i = 0; i < 16; ++i)
    key[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29));
  constexpr std::size_t kBlocks = 37;
  std::uint8_t vaes[kBlocks * 16];
  std::uint8_t openssl[kBlocks * 16];
  // An exception from either path fails the check, so the process falls back to OpenSSL instead of
  // stopping.
  try {
    VaesKeystream(key, vaes, kBlocks);
    AesCtrKeystream(KeystreamPath::OpenSsl, key, openssl, kBlocks);
  } catch (const std::exception&) {
    return false;
  }
  return std::memcmp(vaes, openssl, sizeof vaes) == 0;
}

KeystreamPath FastestKeystreamPath() {
  // The function-local static is initialised once, on the first call, and later calls return the
  // cached choice.
  static const KeystreamPath path =
      KeystreamPathSupported(KeystreamPath::Vaes) && VaesAgreesWithOpenSsl()
          ? KeystreamPath::Vaes
          : KeystreamPath::OpenSsl;
  return path;
}

}  // namespace

bool KeystreamPathSupported(KeystreamPath path) {
  // OpenSSL is always reported as available; VAES depends on VaesKeystreamSupported.
  return path == KeystreamPath::OpenSsl || VaesKeystreamSupported();
}

void AesCtrKeystream(KeystreamPath path, const std::uint8_t (&key)[16], std::uint8_t* out,
                     std::size_t blocks) {
  if (path == KeystreamPath::Vaes) {
    if (!VaesKeystreamSupported())
      throw std::invalid_argument("VAES is not available");
    VaesKeystream(key, out, blocks);
    return;
  }
  // The one-shot context is freed by unique_ptr even when OpenSslKeystream throws.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  if (!context)
    throw std::runtime_error("EVP_CIPHER_CTX_new failed");
  OpenSslKeystream(context.get(), key, out, blocks);
}

void KernelRandomBytes(std::uint8_t* out, std::size_t size) {
  // getrandom may return fewer bytes than asked for, or fail with EINTR. The loop retries until
  // size reaches zero and throws on any other error.
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

RandomSource::RandomSource() : path_(FastestKeystreamPath()) {
  cipher_ = EVP_CIPHER_CTX_new();
  if (cipher_ == nullptr)
    throw std::runtime_error("EVP_CIPHER_CTX_new failed");
  // A throwing constructor never runs the destructor, so the context is freed here before
  // rethrowing.
  try {
    Reseed();
  } catch (...) {
    EVP_CIPHER_CTX_free(Context(cipher_));
    throw;
  }
}

RandomSource::~RandomSource() {
  rtl::Wipe(key_, sizeof key_);
  rtl::Wipe(buffer_, sizeof buffer_);
  EVP_CIPHER_CTX_free(Context(cipher_));
}

void RandomSource::Reseed() {
  std::uint8_t key[kKeySize];
  KernelRandomBytes(key, sizeof key);
  Key(key);
  rtl::Wipe(key, sizeof key);
}

void RandomSource::SeedForTesting(const std::uint8_t (&key)[16]) {
  Key(key);
}

// An unsupported path is ignored, and the current path stays.
void RandomSource::UseKeystreamPath(KeystreamPath path) {
  if (KeystreamPathSupported(path))
    path_ = path;
}

void RandomSource::Key(const std::uint8_t* key) {
  std::memcpy(key_, key, kKeySize);
  rtl::Wipe(buffer_, sizeof buffer_);
  position_ = kBufferSize;  // the next word comes from keystream of the new key
}

void RandomSource::Refill() {
  if (path_ == KeystreamPath::Vaes) {
    VaesKeystream(key_, buffer_, kBufferSize / 16);
  } else {
    OpenSslKeystream(Context(cipher_), key_, buffer_, kBufferSize / 16);
  }
  // Fast key erasure: the first block keys the next refill and is never handed out.
  std::memcpy(key_, buffer_, kKeySize);
  rtl::Wipe(buffer_, kKeySize);
  // Reads begin after the wiped key bytes.
  position_ = kKeySize;
}

}  // namespace morvane::engine
