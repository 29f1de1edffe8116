/*
 * Tells whether the processor has the x86 SHA instructions and compresses blocks with them.
 * Reading the CPUID words is kept apart from judging them, so the judgement depends on nothing but
 * the bits it is given. Compression may run only where that judgement holds: elsewhere the
 * processor may reject the instructions, and in a build for another architecture the function
 * leaves the state untouched.
 */
#include "runtime/sha256_x86.h"

#if defined(__x86_64__)

#include <cpuid.h>      // __get_cpuid, __get_cpuid_count
#include <immintrin.h>  // the SHA, SSSE3 and SSE4.1 intrinsics

namespace melody::host {

ShaCpuBits read_sha_cpu_bits() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  ShaCpuBits cpu;
  // A leaf the processor lacks leaves its word zero, which reads as no support.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
    return cpu;
  }
  cpu.leaf1_ecx = c;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    cpu.leaf7_ebx = b;
  }
  return cpu;
}

bool runs_sha_extensions(const ShaCpuBits& cpu) {
  const bool ssse3 = (cpu.leaf1_ecx & (1U << 9)) != 0;
  const bool sse41 = (cpu.leaf1_ecx & (1U << 19)) != 0;
  const bool sha = (cpu.leaf7_ebx & (1U << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// The target attribute allows these instructions in this function alone, so the rest of the file
// still runs on processors without them.
__attribute__((target("sha,ssse3,sse4.1"))) void sha256_blocks_x86(
    std::uint32_t* state, const std::uint8_t* data, std::size_t blocks,
    const std::uint32_t* round_constants) {
  // The rounds instruction keeps the state as ABEF and CDGH.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
  __m128i efgh =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
  // From the low lane up, abcd holds B A D C and efgh H G F E; they combine into F E B A and H G D
  // C.
  __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xf0);
  // Big-endian words to the lanes' order.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  for (std::size_t block = 0; block < blocks; ++block, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];  // the schedule's last sixteen words, four a group
    for (int group = 0; group < 16; ++group) {
      __m128i& current = words[group % 4];
      if (group < 4) {
        current = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byte_swap);
      } else {
        // W[t-16] + sigma0(W[t-15]), + W[t-7], + sigma1(W[t-2]).
        const __m128i& previous = words[(group + 3) % 4];
        // `current` still holds the group from sixteen words back. For group 4 that is W0 to W3;
        // words[1] supplies W4, and the alignment takes W9 to W12 from words[2] and words[3].
        __m128i next = _mm_sha256msg1_epu32(current, words[(group + 1) % 4]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(previous, words[(group + 2) % 4], 4));
        current = _mm_sha256msg2_epu32(next, previous);
      }
      __m128i with_constants = _mm_add_epi32(
          current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * group)));
      // Two rounds a call, on the low two lanes. The result is the new ABEF while the old ABEF
      // becomes CDGH, so the variables swap roles here and swap back in the second call.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, with_constants);
      with_constants = _mm_shuffle_epi32(with_constants, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, with_constants);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace melody::host

#else

namespace melody::host {

ShaCpuBits read_sha_cpu_bits() { return {}; }

// Ignores the bits: even a full set cannot select a path that is not compiled in.
bool runs_sha_extensions(const ShaCpuBits&) { return false; }

void sha256_blocks_x86(std::uint32_t*, const std::uint8_t*, std::size_t, const std::uint32_t*) {}

}  // namespace melody::host

#endif

namespace melody::host {

bool cpu_has_sha_extensions() { return runs_sha_extensions(read_sha_cpu_bits()); }

}  // namespace melody::host
