// SHA-256's compression on the x86 SHA extensions, where the processor has
// them: the same state as the plain path gives, several times as fast.
#ifndef MELODY_HOST_RUNTIME_SHA256_X86_H
#define MELODY_HOST_RUNTIME_SHA256_X86_H

#include <cstddef>
#include <cstdint>

namespace melody::host {

// Whether this processor runs sha256_blocks_x86 (SHA, SSSE3 and SSE4.1);
// false where it is not compiled in.
bool cpu_has_sha_extensions();

// Compresses `blocks` 64-byte blocks at `data` into `state`. Only where
// cpu_has_sha_extensions() holds.
void sha256_blocks_x86(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks,
                       const std::uint32_t* round_constants);

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_SHA256_X86_H
