#include "forms/icon.h"

#include "morvane_icon.xpm"  // rendered at build time
#include "morvane_icon_large.xpm"

namespace morvane::forms {

const char* const* ProgramIcon() {
  return morvane_icon;
}

const char* const* ProgramIconLarge() {
  return morvane_icon_large;
}

}  // namespace morvane::forms
