#include "rtl/password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <cstring>

#include "rtl/errors.h"
#include "rtl/kernel_random.h"
#include "rtl/names.h"
#include "rtl/wipe.h"

namespace morvane::rtl {

namespace {

// The random bytes a salt is made of: 16, as libxcrypt itself takes for every method offered
// here (22 salt characters for yescrypt and bcrypt, the longest salt of the SHA methods).
constexpr std::size_t kSaltBytes = 16;

// bcrypt's own bound: bytes past the 72nd play no part in the hash.
constexpr std::size_t kBcryptPasswordBytes = 72;

const HashMethodName& EntryOf(HashMethod method) {
  for (const auto& known : kHashMethods) {
    if (known.value == method)
      return known;
  }
  return kHashMethods[0];
}

// A setting ("$y$j9T$<salt>") for prefix at a cost (0: the default) from the salt's random
// bytes; false when libxcrypt does not know the method.
bool MakeSetting(std::string_view prefix, unsigned long cost, const char (&random)[kSaltBytes],
                 char (&setting)[CRYPT_GENSALT_OUTPUT_SIZE]) {
  const std::string prefixText(prefix);
  return crypt_gensalt_rn(prefixText.c_str(), cost, random, sizeof random, setting,
                          sizeof setting) != nullptr;
}

}  // namespace

std::optional<HashMethod> HashMethodNamed(std::string_view name) {
  return ValueNamed(kHashMethods, name);
}

std::string_view NameOf(HashMethod method) {
  return NameIn(kHashMethods, method);
}

bool HashMethodAvailable(HashMethod method) {
  // Any bytes tell whether the method is known; the kernel is not asked.
  const char random[kSaltBytes] = {};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  return MakeSetting(EntryOf(method).prefix, 0, random, setting);
}

HashCost CostOf(HashMethod method) {
  return EntryOf(method).cost;
}

std::size_t LongestHashedPassword(HashMethod method) {
  return method == HashMethod::Bcrypt ? kBcryptPasswordBytes : CRYPT_MAX_PASSPHRASE_SIZE - 1;
}

std::size_t MaxHashBytes() {
  return CRYPT_OUTPUT_SIZE - 1;
}

PasswordHasher::PasswordHasher(HashMethod method, unsigned long cost)
    : prefix_(EntryOf(method).prefix), cost_(cost), data_(std::make_unique<crypt_data>()) {
  Wipe(data_.get(), sizeof(crypt_data));  // all zero: what crypt_rn takes for a fresh start
}

PasswordHasher::~PasswordHasher() {
  Wipe(data_.get(), sizeof(crypt_data));
}

std::size_t PasswordHasher::Hash(std::string_view password, char* out) {
  char random[kSaltBytes];
  KernelRandomBytes(random, sizeof random);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const bool made = MakeSetting(prefix_, cost_, random, setting);
  Wipe(random, sizeof random);
  if (!made)
    throw Error("This system's libxcrypt cannot make " + std::string(prefix_) + " hashes");
  if (password.size() >= sizeof data_->input)
    throw Error("A password of " + std::to_string(password.size()) + " bytes is too long to hash");
  // The password is made NUL-terminated in the crypt_data's own input field, so that it is wiped
  // with the rest.
  std::memcpy(data_->input, password.data(), password.size());
  data_->input[password.size()] = '\0';
  const char* hash = crypt_rn(data_->input, setting, data_.get(), sizeof(crypt_data));
  // A failure gives nullptr or (with some builds) a string starting with '*'.
  const std::size_t bytes = hash != nullptr && hash[0] != '*' ? std::strlen(hash) : 0;
  std::copy_n(hash, bytes, out);  // no NUL: the caller's room ends the hash
  Wipe(data_.get(), sizeof(crypt_data));
  if (bytes == 0)
    throw Error("Cannot hash a password with " + std::string(prefix_));
  return bytes;
}

}  // namespace morvane::rtl
