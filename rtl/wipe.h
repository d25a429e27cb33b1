#pragma once

#include <cstddef>
#include <string>

namespace morvane::rtl {

// Overwrites memory that held keys, keystream or passwords, in a way the compiler may not drop
// even when the memory is released right after.
void Wipe(void* data, std::size_t size);

// Overwrites every byte a string has allocated, beyond its size too (a cleared string keeps its
// old characters in its capacity); the size stays.
void Wipe(std::string& text);

// Wipes a string when the scope ends, whether it ends normally or by an exception.
class WipeGuard {
 public:
  explicit WipeGuard(std::string& text) : text_(text) {}
  ~WipeGuard() { Wipe(text_); }
  WipeGuard(const WipeGuard&) = delete;
  WipeGuard& operator=(const WipeGuard&) = delete;

 private:
  std::string& text_;
};

}  // namespace morvane::rtl
