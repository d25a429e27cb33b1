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

// A cost other than the default shows in the hash's setting, and crypt(3) checks the hash at it.
// Only the cheapest cost of each method and its default are made: the dearest take minutes.
TEST(PasswordHash, TheCostAskedForIsTheCostMade) {
  const struct {
    HashMethod method;
    unsigned long cost;
    std::string setting;
  } kCases[] = {
      {HashMethod::Bcrypt, 4, "$2b$04$"},
      {HashMethod::Bcrypt, 0, "$2b$05$"},
      {HashMethod::Sha256Crypt, 1000, "$5$rounds=1000$"},
      {HashMethod::Sha512Crypt, 1000, "$6$rounds=1000$"},
      {HashMethod::Yescrypt, 1, "$y$j75$"},
      {HashMethod::Yescrypt, 5, "$y$j9T$"},
      {HashMethod::Yescrypt, 0, "$y$j9T$"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    if (c.cost != 0) {
      EXPECT_GE(c.cost, CostOf(c.method).least);
      EXPECT_LE(c.cost, CostOf(c.method).most);
    }
    PasswordHasher hasher(c.method, c.cost);
    const std::string hash = HashOf(hasher, "secret");
    EXPECT_TRUE(hash.starts_with(c.setting)) << hash;
    crypt_data data{};
    EXPECT_STREQ(crypt_rn("secret", hash.c_str(), &data, sizeof data), hash.c_str());
  }
}

}  // namespace
}  // namespace morvane::rtl
