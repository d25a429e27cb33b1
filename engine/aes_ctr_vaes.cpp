// Compiled for every x86-64 machine: only the functions marked with a target use VAES and
// AVX-512, and they run only where VaesKeystreamSupported() says so.
#include "engine/aes_ctr_vaes.h"

#include <cpuid.h>
#include <immintrin.h>

#include "rtl/wipe.h"

// GCC 12 reports the deliberately undefined first operand inside its own AVX-512 intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace morvane::engine {

#define MORVANE_VAES __attribute__((target("aes,avx512f,avx512bw,vaes,popcnt")))

namespace {

// One step of the AES-128 key schedule.
MORVANE_VAES inline __m128i KeyStep(__m128i key, __m128i assist) {
  assist = _mm_shuffle_epi32(assist, 0xFF);
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, assist);
}

MORVANE_VAES void ExpandKey(const std::uint8_t* key, __m128i (&round)[11]) {
  round[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  round[1] = KeyStep(round[0], _mm_aeskeygenassist_si128(round[0], 0x01));
  round[2] = KeyStep(round[1], _mm_aeskeygenassist_si128(round[1], 0x02));
  round[3] = KeyStep(round[2], _mm_aeskeygenassist_si128(round[2], 0x04));
  round[4] = KeyStep(round[3], _mm_aeskeygenassist_si128(round[3], 0x08));
  round[5] = KeyStep(round[4], _mm_aeskeygenassist_si128(round[4], 0x10));
  round[6] = KeyStep(round[5], _mm_aeskeygenassist_si128(round[5], 0x20));
  round[7] = KeyStep(round[6], _mm_aeskeygenassist_si128(round[6], 0x40));
  round[8] = KeyStep(round[7], _mm_aeskeygenassist_si128(round[7], 0x80));
  round[9] = KeyStep(round[8], _mm_aeskeygenassist_si128(round[8], 0x1B));
  round[10] = KeyStep(round[9], _mm_aeskeygenassist_si128(round[9], 0x36));
}

// Four counter blocks per register: the counter counts in the last dword of each block,
// little-endian, and is turned big-endian (as CTR mode wants) just before encryption.
MORVANE_VAES inline __m512i Encrypt(__m512i counter, const __m512i (&k)[11], __m512i swap) {
  __m512i x = _mm512_xor_si512(_mm512_shuffle_epi8(counter, swap), k[0]);
  for (int r = 1; r < 10; ++r)
    x = _mm512_aesenc_epi128(x, k[r]);
  return _mm512_aesenclast_epi128(x, k[10]);
}

}  // namespace

bool VaesKeystreamSupported() {
  // Asked once: CPUID is slow in a virtual machine, where it leaves to the hypervisor.
  static const bool supported = [] {
    __builtin_cpu_init();
    // VAES from CPUID leaf 7, ECX bit 9: clang's __builtin_cpu_supports does not know "vaes".
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool vaes =
        __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 9)) != 0;
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && vaes;
  }();
  return supported;
}

namespace {

// The keystream, and with kMark the marks of its words at least bound and their counts.
template <bool kMark>
MORVANE_VAES inline void Keystream(const std::uint8_t* key, std::uint8_t* out, std::size_t blocks,
                                   std::uint16_t bound, std::uint64_t* marks,
                                   std::uint16_t* before) {
  __m128i round[11];
  ExpandKey(key, round);
  __m512i k[11];
  for (int r = 0; r < 11; ++r)
    k[r] = _mm512_broadcast_i32x4(round[r]);
  const __m512i swap =
      _mm512_broadcast_i32x4(_mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  const __m512i four = _mm512_broadcast_i32x4(_mm_set_epi32(4, 0, 0, 0));
  __m512i counter = _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0);
  const __m512i markBound = _mm512_set1_epi16(static_cast<short>(bound));
  // The first block's 8 words are never marked.
  std::uint64_t keep = ~std::uint64_t{0xFF};
  std::uint32_t marked = 0;

  std::size_t done = 0;
  // Eight registers at a time keep the AES units busy through each instruction's latency.
  for (; done + 32 <= blocks; done += 32) {
    __m512i c[8];
    c[0] = counter;
    for (int j = 1; j < 8; ++j)
      c[j] = _mm512_add_epi32(c[j - 1], four);
    counter = _mm512_add_epi32(c[7], four);
    __m512i x[8];
    for (int j = 0; j < 8; ++j)
      x[j] = _mm512_xor_si512(_mm512_shuffle_epi8(c[j], swap), k[0]);
    for (int r = 1; r < 10; ++r) {
      for (int j = 0; j < 8; ++j)
        x[j] = _mm512_aesenc_epi128(x[j], k[r]);
    }
    for (int j = 0; j < 8; ++j) {
      x[j] = _mm512_aesenclast_epi128(x[j], k[10]);
      _mm512_storeu_si512(out + (done + 4 * j) * 16, x[j]);
    }
    if constexpr (kMark) {
      // 32 words a register, 64 a mask: four masks for the 512 bytes.
      for (int j = 0; j < 8; j += 2) {
        const std::uint64_t low = _mm512_cmpge_epu16_mask(x[j], markBound);
        const std::uint64_t high = _mm512_cmpge_epu16_mask(x[j + 1], markBound);
        const std::uint64_t mask = (low | (high << 32)) & keep;
        keep = ~std::uint64_t{0};
        const std::size_t m = done / 8 + static_cast<std::size_t>(j / 2);
        marks[m] = mask;
        before[m] = static_cast<std::uint16_t>(marked);
        marked += static_cast<std::uint32_t>(_mm_popcnt_u64(mask));
      }
    }
  }
  if constexpr (kMark) {
    before[blocks / 8] = static_cast<std::uint16_t>(marked);
  } else {
    for (; done < blocks; done += 4) {
      const std::size_t left = blocks - done;
      const auto keepBlocks = static_cast<__mmask16>(left >= 4 ? 0xFFFFu : (1u << (4 * left)) - 1);
      _mm512_mask_storeu_epi32(out + done * 16, keepBlocks, Encrypt(counter, k, swap));
      counter = _mm512_add_epi32(counter, four);
    }
  }
  rtl::Wipe(round, sizeof round);
  rtl::Wipe(k, sizeof k);
}

}  // namespace

MORVANE_VAES void VaesKeystream(const std::uint8_t* key, std::uint8_t* out, std::size_t blocks) {
  Keystream<false>(key, out, blocks, 0, nullptr, nullptr);
}

MORVANE_VAES void VaesKeystreamMarked(const std::uint8_t* key, std::uint8_t* out,
                                      std::size_t blocks, std::uint16_t bound, std::uint64_t* marks,
                                      std::uint16_t* before) {
  Keystream<true>(key, out, blocks, bound, marks, before);
}

}  // namespace morvane::engine
