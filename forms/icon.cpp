#include "forms/icon.h"

#include "morvane_icon.xpm"  // rendered at build time

namespace morvane::forms {

const char* const* ProgramIcon() {
  return morvane_icon;
}

}  // namespace morvane::forms
