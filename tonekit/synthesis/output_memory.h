// The output buffer of a render, asked for in large pages where the system
// has them.
#ifndef TONEKIT_SYNTHESIS_OUTPUT_MEMORY_H
#define TONEKIT_SYNTHESIS_OUTPUT_MEMORY_H

#include <cstddef>

#include "melody.h"

namespace melody::detail {

// `count` samples of 0.0. On Linux a long buffer's pages are advised to be
// huge before they are first touched: zeroing 100 MB in 4 KiB pages costs
// as much as mixing it. Elsewhere, or where the advice is refused, the
// buffer is the same, in the system's ordinary pages.
SampleBuffer silent_output(std::size_t count);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_OUTPUT_MEMORY_H
