#pragma once

#include <cstddef>

namespace morvane::rtl {

// Fills size bytes from the kernel's getrandom, retrying on EINTR and short reads; throws
// std::system_error when the kernel cannot give them. Never falls back to a weaker source.
void KernelRandomBytes(void* out, std::size_t size);

}  // namespace morvane::rtl
