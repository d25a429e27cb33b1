// Sees every fallocate the program makes (the test executable is linked with
// -Wl,--wrap=fallocate): AfterFallocate runs just after each one that succeeded, with its mode.
#pragma once

#include <functional>

namespace morvane::reliability {

extern std::function<void(int fd, int mode)> AfterFallocate;

}  // namespace morvane::reliability
