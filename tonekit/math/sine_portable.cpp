// Domain: every float. Method: the scalar sine's quick try on four lanes
// over stretches of 1024 (sine_stretch_portable.h); the lanes it cannot
// decide, or whose inputs lie outside its range, by sine(). Result:
// sine()'s, bit for bit, so correctly rounded.
#include "math/sine_portable.h"

#include <algorithm>

#include "math/portable_kernel.h"
#include "math/sine.h"
#include "math/sine_stretch_portable.h"

namespace melody::detail {

#if TONEKIT_PORTABLE_KERNEL

namespace {

template <portable::Fused fused>
void sine_of_array(const float* in, float* out, std::size_t count) {
  const std::size_t vector_count = count / portable::lanes * portable::lanes;
  for (std::size_t start = 0; start < vector_count; start += portable::stretch_length) {
    const std::size_t length = std::min(portable::stretch_length, vector_count - start);
    const float* stretch_in = in + start;
    float* stretch_out = out + start;
    portable::sine_stretch<fused, portable::Inputs::any>(
        stretch_in, length, [stretch_in](std::size_t i) { return stretch_in[i]; }, stretch_out,
        [stretch_out](std::size_t i, portable::Floats sines) {
          portable::store(stretch_out + i, sines);
        });
  }
  for (std::size_t i = vector_count; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

constexpr portable::Fused other_kind =
    portable::target_fused == portable::Fused::yes ? portable::Fused::no : portable::Fused::yes;

}  // namespace

void sine_portable(const float* in, float* out, std::size_t count) {
  sine_of_array<portable::target_fused>(in, out, count);
}

void sine_portable_other_kind(const float* in, float* out, std::size_t count) {
  sine_of_array<other_kind>(in, out, count);
}

#else

void sine_portable(const float* in, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

void sine_portable_other_kind(const float* in, float* out, std::size_t count) {
  sine_portable(in, out, count);
}

#endif

}  // namespace melody::detail
