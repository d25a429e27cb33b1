/*
 * Wraps fallocate at link time: each call reaches the real one, and AfterFallocate runs with its
 * descriptor and mode only when that call returned 0.
 */
#include "tests/reliability/fallocate_spy.h"

#include <fcntl.h>

namespace morvane::reliability {

std::function<void(int fd, int mode)> AfterFallocate;

}  // namespace morvane::reliability

extern "C" int __real_fallocate(int fd, int mode, off_t offset, off_t length);

extern "C" int __wrap_fallocate(int fd, int mode, off_t offset, off_t length) {
  const int result = __real_fallocate(fd, mode, offset, length);
  // An empty std::function is skipped, since calling it would throw std::bad_function_call; the
  // real result is returned either way.
  if (result == 0 && morvane::reliability::AfterFallocate)
    morvane::reliability::AfterFallocate(fd, mode);
  return result;
}
