// SHA-256's compression on the x86 SHA extensions, where the processor has
// them: the same state as the plain path gives, several times as fast.
#ifndef MELODY_HOST_RUNTIME_SHA256_X86_H
#define MELODY_HOST_RUNTIME_SHA256_X86_H

#include <cstddef>
#include <cstdint>

namespace melody::host {

// The CPUID words that say whether sha256_blocks_x86 runs: leaf 1's ECX
// (SSSE3 bit 9, SSE4.1 bit 19) and leaf 7's EBX (SHA bit 29).
struct ShaCpuBits {
  std::uint32_t leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0;
};

// This processor's words, the one place that asks it; zeros where the SHA
// path is not compiled in.
ShaCpuBits read_sha_cpu_bits();

// Whether a processor with these bits runs sha256_blocks_x86: the SHA
// extensions, SSSE3 and SSE4.1, and the path compiled in.
bool runs_sha_extensions(const ShaCpuBits& cpu);

// The same for this processor.
bool cpu_has_sha_extensions();

// Compresses `blocks` 64-byte blocks at `data` into `state`. Only where
// cpu_has_sha_extensions() holds.
void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks,
                       const std::uint32_t* round_constants);

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_SHA256_X86_H
