#include "engine/generation_run.h"

namespace morvane::engine {

void CheckRunSize(const GenerationSettings& settings) {
  const std::int64_t length = PasswordLength(settings);
  const std::int64_t count = settings.count > 0 ? settings.count : 0;
  if (length > kMaxPasswordLength) {
    throw rtl::Error("A password length of " + rtl::IntToStr(length) +
                     " is too large; the largest is " + rtl::IntToStr(kMaxPasswordLength));
  }
  if (count > kMaxRowCount) {
    throw rtl::Error("A count of " + rtl::IntToStr(count) +
                     " passwords is too large; the largest is " + rtl::IntToStr(kMaxRowCount));
  }
  if (length * count > kMaxRunCharacters) {
    throw rtl::Error("A run of " + rtl::IntToStr(count) + " passwords of " +
                     rtl::IntToStr(length) + " characters is too large; a run makes at most " +
                     rtl::IntToStr(kMaxRunCharacters) + " characters in all");
  }
}

}  // namespace morvane::engine
