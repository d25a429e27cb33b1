// The getrandom of morvane-cli-failing-kernel (linked with -Wl,--wrap=getrandom), set by the
// environment: MORVANE_TEST_GETRANDOM=fail:<errno> fails every call with that errno;
// MORVANE_TEST_GETRANDOM=trickle gives one byte a call, with EINTR before each;
// MORVANE_TEST_GETRANDOM=fixed gives the same bytes every run (the key is fixed, so the rows are
// too, as long as the run stays on one thread); unset, the kernel answers.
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
  if (std::strcmp(mode, "fixed") == 0) {
    static unsigned counter = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<unsigned char>((counter++ * 167u + 13u) % 251u);
    return static_cast<ssize_t>(size);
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
