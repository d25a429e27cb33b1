// The getrandom of morvane-cli-failing-kernel (linked with -Wl,--wrap=getrandom), set by the
// environment: MORVANE_TEST_GETRANDOM=fail:<errno> fails every call with that errno;
// MORVANE_TEST_GETRANDOM=trickle gives one byte a call, with EINTR before each; unset, the
// kernel answers.
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t __real_getrandom(void* buffer, std::size_t size, unsigned flags);

extern "C" ssize_t __wrap_getrandom(void* buffer, std::size_t size, unsigned flags) {
  static bool interrupted = false;
  const char* mode = std::getenv("MORVANE_TEST_GETRANDOM");
  if (mode == nullptr)
    return __real_getrandom(buffer, size, flags);
  if (std::strncmp(mode, "fail:", 5) == 0) {
    errno = std::atoi(mode + 5);
    return -1;
  }
  if (std::strcmp(mode, "trickle") == 0 && size > 0) {
    interrupted = !interrupted;
    if (interrupted) {
      errno = EINTR;
      return -1;
    }
    return __real_getrandom(buffer, 1, flags);
  }
  return __real_getrandom(buffer, size, flags);
}
