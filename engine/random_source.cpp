#include "engine/random_source.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace morvane::engine {

namespace {

EVP_CIPHER_CTX* Context(void* cipher) { return static_cast<EVP_CIPHER_CTX*>(cipher); }

}  // namespace

void KernelRandomBytes(std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

RandomSource::RandomSource() {
  cipher_ = EVP_CIPHER_CTX_new();
  if (cipher_ == nullptr) throw std::runtime_error("EVP_CIPHER_CTX_new failed");
  try {
    Reseed();
  } catch (...) {
    EVP_CIPHER_CTX_free(Context(cipher_));
    throw;
  }
}

RandomSource::~RandomSource() {
  OPENSSL_cleanse(key_, sizeof key_);
  OPENSSL_cleanse(buffer_, sizeof buffer_);
  EVP_CIPHER_CTX_free(Context(cipher_));
}

void RandomSource::Reseed() {
  std::uint8_t key[kKeySize];
  KernelRandomBytes(key, sizeof key);
  Key(key);
  OPENSSL_cleanse(key, sizeof key);
}

void RandomSource::SeedForTesting(const std::uint8_t (&key)[16]) { Key(key); }

void RandomSource::Key(const std::uint8_t* key) {
  std::memcpy(key_, key, kKeySize);
  OPENSSL_cleanse(buffer_, sizeof buffer_);
  position_ = kBufferSize;  // the next word comes from keystream of the new key
}

void RandomSource::Refill() {
  static const std::uint8_t zeroCounter[16] = {};
  EVP_CIPHER_CTX* context = Context(cipher_);
  int length = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  if (EVP_EncryptInit_ex(context, EVP_aes_128_ctr(), nullptr, key_, zeroCounter) != 1 ||
      EVP_EncryptUpdate(context, buffer_, &length, buffer_, static_cast<int>(kBufferSize)) != 1 ||
      length != static_cast<int>(kBufferSize)) {
    throw std::runtime_error("AES-128-CTR keystream failed");
  }
  // Fast key erasure: the first block keys the next refill and is never handed out.
  std::memcpy(key_, buffer_, kKeySize);
  OPENSSL_cleanse(buffer_, kKeySize);
  position_ = kKeySize;
}

}  // namespace morvane::engine
