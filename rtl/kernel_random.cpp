/*
 * Fills a caller's buffer from getrandom, looping until every requested byte has arrived.
 */
#include "rtl/kernel_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace morvane::rtl {

void KernelRandomBytes(void* out, std::size_t size) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom can return fewer bytes than asked, so only the remainder is requested next.
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace morvane::rtl
