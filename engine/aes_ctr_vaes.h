#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::engine {

// AES-128-CTR keystream on VAES (AVX-512), for RandomSource; see AesCtrKeystream.
bool VaesKeystreamSupported();
void VaesKeystream(const std::uint8_t* key, std::uint8_t* out, std::size_t blocks);
// The same for blocks a multiple of 32, marking the words as they are made, as
// RandomSource::MarkWords marks them, except the first 8 (the first block, which keys the next
// refill and is never handed out): those are left unmarked.
void VaesKeystreamMarked(const std::uint8_t* key, std::uint8_t* out, std::size_t blocks,
                         std::uint16_t bound, std::uint64_t* marks, std::uint16_t* before);

}  // namespace morvane::engine
