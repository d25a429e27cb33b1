#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::engine {

// AES-128-CTR keystream on VAES (AVX-512), for RandomSource; see AesCtrKeystream.
bool VaesKeystreamSupported();
void VaesKeystream(const std::uint8_t* key, std::uint8_t* out, std::size_t blocks);

}  // namespace morvane::engine
