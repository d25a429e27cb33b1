// crypt(3) hashes of passwords through libxcrypt, the library the system's own login checks them
// with, so that a list of accounts can be handed to chpasswd -e or newusers without the clear
// passwords.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct crypt_data;

namespace morvane::rtl {

// The methods offered, by the names and prefixes crypt(5) gives them.
enum class HashMethod { Yescrypt, Sha512Crypt, Sha256Crypt, Bcrypt };

// A method's cost as crypt_gensalt takes it: for yescrypt and bcrypt the base-2 logarithm of the
// work, for the SHA methods the rounds. libxcrypt's default (count 0) is the one named here.
struct HashCost {
  unsigned long least;
  unsigned long most;
  unsigned long byDefault;
};

struct HashMethodName {
  HashMethod value;
  std::string_view name;    // "yescrypt"
  std::string_view prefix;  // "$y$"
  HashCost cost;
};

inline constexpr HashMethodName kHashMethods[] = {
    {HashMethod::Yescrypt, "yescrypt", "$y$", {1, 11, 5}},
    {HashMethod::Sha512Crypt, "sha512crypt", "$6$", {1000, 999'999'999, 5000}},
    {HashMethod::Sha256Crypt, "sha256crypt", "$5$", {1000, 999'999'999, 5000}},
    {HashMethod::Bcrypt, "bcrypt", "$2b$", {4, 31, 5}},
};

// The costs a method takes.
HashCost CostOf(HashMethod method);

// The method of that name, if it is one, and a method's name (rtl/names.h reads the table).
std::optional<HashMethod> HashMethodNamed(std::string_view name);
std::string_view NameOf(HashMethod method);

// Whether this system's libxcrypt can make hashes of the method.
bool HashMethodAvailable(HashMethod method);

// The longest password a method hashes whole, in bytes: bcrypt reads only the first 72 bytes;
// the others take what libxcrypt takes (CRYPT_MAX_PASSPHRASE_SIZE less its NUL).
std::size_t LongestHashedPassword(HashMethod method);

// The most bytes a hash takes (CRYPT_OUTPUT_SIZE less its NUL).
std::size_t MaxHashBytes();

// Hashes passwords one at a time with the method at a cost (0: the method's default; otherwise
// within CostOf(method)), each with a salt of its own from the kernel's random generator
// (getrandom). The password passes through the crypt_data
// the hasher owns, which is wiped after every hash. One hasher per thread.
class PasswordHasher {
 public:
  explicit PasswordHasher(HashMethod method, unsigned long cost = 0);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // Writes the hash of password (no NUL in it, at most LongestHashedPassword bytes) into
  // out[0 .. MaxHashBytes()) and returns its length. Fails with rtl::Error when libxcrypt fails,
  // and with std::system_error when the kernel's generator does.
  std::size_t Hash(std::string_view password, char* out);

 private:
  std::string_view prefix_;
  unsigned long cost_;
  std::unique_ptr<crypt_data> data_;
};

}  // namespace morvane::rtl
