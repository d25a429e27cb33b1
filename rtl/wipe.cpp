/*
 * Overwrites memory through explicit_bzero, skipping empty ranges; a string is wiped across its
 * whole capacity.
 */
#include "rtl/wipe.h"

#include <string.h>

namespace morvane::rtl {

void Wipe(void* data, std::size_t size) {
  if (size != 0)
    explicit_bzero(data, size);
}

void Wipe(std::string& text) {
  const std::size_t size = text.size();
  // Growing only up to capacity never reallocates, so the wipe reaches the characters left beyond
  // the size.
  text.resize(text.capacity());
  Wipe(text.data(), text.size());
  text.resize(size);
}

}  // namespace morvane::rtl
