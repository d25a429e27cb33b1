#include "rtl/password_hash.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <string>

namespace morvane::rtl {
namespace {

std::string HashOf(PasswordHasher& hasher, const std::string& password) {
  std::string hash(MaxHashBytes(), '\0');
  hash.resize(hasher.Hash(password, hash.data()));
  return hash;
}

// Each method by its name makes hashes with its crypt(5) prefix that crypt(3) itself checks
// against the password, a fresh salt every time, and a password's every byte counts.
TEST(PasswordHash, EveryMethodMakesHashesThatCryptChecks) {
  for (const auto& known : kHashMethods) {
    SCOPED_TRACE(std::string(known.name));
    ASSERT_EQ(HashMethodNamed(known.name), known.value);
    EXPECT_EQ(NameOf(known.value), known.name);
    ASSERT_TRUE(HashMethodAvailable(known.value));
    PasswordHasher hasher(known.value);
    const std::string password = "p:ss w\xC3\xB6rd$";
    const std::string first = HashOf(hasher, password);
    const std::string second = HashOf(hasher, password);
    EXPECT_TRUE(first.starts_with(known.prefix)) << first;
    EXPECT_NE(first, second) << "the same salt twice";
    for (const std::string& hash : {first, second}) {
      crypt_data data{};
      EXPECT_STREQ(crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data), hash.c_str());
      const std::string other = password.substr(0, password.size() - 1);
      EXPECT_STRNE(crypt_rn(other.c_str(), hash.c_str(), &data, sizeof data), hash.c_str());
    }
  }
  EXPECT_EQ(HashMethodNamed("md5crypt"), std::nullopt);
  EXPECT_EQ(HashMethodNamed("YESCRYPT"), std::nullopt);
  EXPECT_EQ(LongestHashedPassword(HashMethod::Bcrypt), 72u);
  EXPECT_EQ(LongestHashedPassword(HashMethod::Yescrypt), 511u);
}

}  // namespace
}  // namespace morvane::rtl
