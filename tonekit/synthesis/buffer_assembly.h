// Growing a caller's buffer by a note or by another buffer.
#ifndef TONEKIT_SYNTHESIS_BUFFER_ASSEMBLY_H
#define TONEKIT_SYNTHESIS_BUFFER_ASSEMBLY_H

#include <cstddef>

namespace melody::detail {

// True when a buffer of `size` samples can take `extra` more without going
// past `max_size`.
inline bool fits_after(std::size_t size, std::size_t extra, std::size_t max_size) {
  return size <= max_size && extra <= max_size - size;
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_BUFFER_ASSEMBLY_H
