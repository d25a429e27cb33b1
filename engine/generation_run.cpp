#include "engine/generation_run.h"

#include <algorithm>

#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/wipe.h"

namespace morvane::engine {

RunPlan PlanRun(const GenerationSettings& settings) {
  RunPlan plan;
  plan.mode = DrawModeFor(settings.classSet);
  if (settings.maskMode) {
    plan.passwordLength = static_cast<std::int64_t>(UpToNul(settings.mask).size());
  } else {
    plan.passwordLength = std::max<std::int64_t>(settings.length, 0);
  }
  const bool hasCharacters = settings.maskMode ? plan.passwordLength > 0 : plan.mode != 0;
  if (!hasCharacters || settings.count < 1)
    return plan;

  const std::int64_t length = plan.passwordLength;
  const std::int64_t count = settings.count;
  if (length > kMaxPasswordLength) {
    throw rtl::Error("A password length of " + rtl::IntToStr(length) +
                     " is too large; the largest is " + rtl::IntToStr(kMaxPasswordLength));
  }
  if (count > kMaxRowCount) {
    throw rtl::Error("A count of " + rtl::IntToStr(count) +
                     " passwords is too large; the largest is " + rtl::IntToStr(kMaxRowCount));
  }
  if (length * count > kMaxRunCharacters) {
    throw rtl::Error("A run of " + rtl::IntToStr(count) + " passwords of " + rtl::IntToStr(length) +
                     " characters is too large; a run makes at most " +
                     rtl::IntToStr(kMaxRunCharacters) + " characters in all");
  }
  plan.rows = count;
  plan.passwords = count;
  if (settings.userListActive) {
    plan.passwords =
        std::min<std::int64_t>(count, static_cast<std::int64_t>(settings.userNames.size()) + 1);
  }
  return plan;
}

RowReporter::~RowReporter() {
  rtl::Wipe(row_);
}

void RowReporter::Report(std::int64_t k, std::string_view password) {
  row_.clear();
  if (settings_.enumerate) {
    row_ += rtl::IntToStr(k);
    row_ += " - ";
  }
  if (settings_.userListActive) {
    const auto index = static_cast<std::size_t>(k - 1);
    if (index >= settings_.userNames.size())
      rtl::ThrowListIndexOutOfBounds(k - 1);
    row_ += settings_.userNames[index];
    row_ += "       ";
  }
  row_ += password;
  view_.RowReady(row_);
}

}  // namespace morvane::engine
