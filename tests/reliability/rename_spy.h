// Sees every renameat the program makes (the test executable is linked with
// -Wl,--wrap=renameat): BeforeRename runs just before the rename, with its source.
#pragma once

#include <functional>

namespace morvane::reliability {

extern std::function<void(int folder, const char* name)> BeforeRename;

}  // namespace morvane::reliability
