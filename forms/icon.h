#pragma once

namespace morvane::forms {

// The program's icon: 32 x 32 in the flat colours of resources/morvane.svg, rendered at build
// time as an XPM image compiled into the program.
const char* const* ProgramIcon();
// The same at 128 x 128, for a screen with a scale factor.
const char* const* ProgramIconLarge();

}  // namespace morvane::forms
