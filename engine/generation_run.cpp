#include "engine/generation_run.h"

#include <algorithm>

#include "engine/draw_options.h"
#include "rtl/errors.h"
#include "rtl/numbers.h"
#include "rtl/wipe.h"

namespace morvane::engine {

RunPlan PlanRun(const GenerationSettings& settings) {
  RunPlan plan;
  plan.mode = DrawModeFor(settings.classSet);
  const std::string_view mask = UpToNul(settings.mask);
  if (settings.maskMode) {
    // Characters, not bytes: every byte but a UTF-8 continuation byte begins one.
    plan.passwordLength = std::count_if(mask.begin(), mask.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
  } else {
    plan.passwordLength = std::max<std::int64_t>(settings.length, 0);
  }
  // A mask of bytes that begin no character is not empty but not UTF-8: refused below.
  const bool hasCharacters = settings.maskMode ? !mask.empty() : plan.mode != 0;
  if (!hasCharacters || settings.count < 1)
    return plan;

  plan.specialSet = rtl::CodePointsOf(UpToNul(settings.specialSet), "The special set");
  rtl::CheckNoControlCharacters(plan.specialSet, "The special set");
  if (settings.excludeSimilar)
    std::erase_if(plan.specialSet, IsSimilar);  // the set to draw from (draw_options.h)
  std::int64_t specialBytes = 1;
  for (const char32_t c : plan.specialSet)
    specialBytes = std::max<std::int64_t>(specialBytes, rtl::Utf8Length(c));
  if (settings.maskMode) {
    plan.mask = rtl::CodePointsOf(mask, "The mask");
    rtl::CheckNoControlCharacters(plan.mask, "The mask");
    plan.passwordLength = static_cast<std::int64_t>(plan.mask.size());
    for (const char32_t c : plan.mask) {
      const bool special = c == U'S' || c == U'?';
      plan.passwordBytes += special ? specialBytes : static_cast<std::int64_t>(rtl::Utf8Length(c));
    }
  } else {
    plan.passwordBytes =
        plan.passwordLength * ((settings.classSet & kSpecial) != 0 ? specialBytes : 1);
  }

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
