/*
 * Turns a setting's text into code points, refusing it with a PlanError that names the setting:
 * NotUtf8 when decoding fails, ControlCharacter when rtl's check throws, keeping its message.
 */
#include "engine/plan_error.h"

#include <optional>

#include "rtl/utf8.h"

namespace morvane::engine {

std::u32string CodePointsOfSetting(Setting setting, std::string_view what, std::string_view text) {
  std::optional<std::u32string> decoded = rtl::DecodeUtf8(text);
  if (!decoded)
    throw PlanError(setting, PlanFault::NotUtf8, std::string(what) + " is not valid UTF-8");
  try {
    rtl::CheckNoControlCharacters(*decoded, what);
  } catch (const rtl::Error& error) {
    throw PlanError(setting, PlanFault::ControlCharacter, error.what());
  }
  return std::move(*decoded);
}

}  // namespace morvane::engine
