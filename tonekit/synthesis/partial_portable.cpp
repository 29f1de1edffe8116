// One partial on four samples at a time: the phases by the scalar kernel's
// multiplication and true division, the portable vector sine over stretches
// of 1024, and the scalar kernel for the last length % 4 samples. Result:
// exactly add_partial_scalar()'s samples, and the peak find_peak_scalar()
// gives.
#include "synthesis/partial_portable.h"

#include <algorithm>
#include <cstdint>

#include "math/portable_kernel.h"
#include "math/sine_stretch_portable.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partial_scalar.h"
#include "synthesis/peak_lanes_portable.h"

namespace melody::detail {

#if TONEKIT_PORTABLE_KERNEL

namespace {

using portable::Floats;

void phases_of(float* phases, std::size_t first_index, std::size_t length, float angular_hz,
               float rate_hz) {
  // Sample indices stay below 2^31, so they fit the 32-bit lanes, and
  // convert to float as the scalar kernel's do.
  const auto first = static_cast<std::int32_t>(first_index);
  portable::Int32s index = portable::Int32s{0, 1, 2, 3} + first;
  const Floats w = portable::splat(angular_hz);
  const Floats rate = portable::splat(rate_hz);
  for (std::size_t k = 0; k < length; k += portable::lanes) {
    portable::store(phases + k, (portable::to_floats(index) * w) / rate);
    index += static_cast<std::int32_t>(portable::lanes);
  }
}

// The partial over the block; with `with_peak`, also the block's peak
// after it, else 0.
template <bool with_peak>
float add_partial_to_block(float* block, std::size_t first_index, std::size_t length,
                           float angular_hz, float amplitude, float rate_hz) {
  constexpr auto fused = portable::target_fused;
  alignas(16) float phases[portable::stretch_length];
  alignas(16) float sines[portable::stretch_length];
  const Floats a = portable::splat(amplitude);
  Floats peaks = portable::splat(0.0F);
  const std::size_t vector_length = length / portable::lanes * portable::lanes;
  for (std::size_t start = 0; start < vector_length; start += portable::stretch_length) {
    const std::size_t pass = std::min(portable::stretch_length, vector_length - start);
    const std::size_t first = first_index + start;
    float* samples = block + start;
    const auto phase = [&phases](std::size_t i) { return phases[i]; };
    const auto add = [&](std::size_t i, Floats s) {
      const Floats sum = s * a + portable::load(samples + i);
      portable::store(samples + i, sum);
      if constexpr (with_peak) {
        peaks = portable::running_peak(peaks, sum);
      }
    };
    phases_of(phases, first, pass, angular_hz, rate_hz);
    if (phases_in_quick_range(first, pass, angular_hz, rate_hz)) {
      portable::sine_stretch<fused, portable::Inputs::in_quick_range>(phases, pass, phase, sines,
                                                                      add);
    } else {
      portable::sine_stretch<fused, portable::Inputs::any>(phases, pass, phase, sines, add);
    }
  }
  const float tail_peak =
      add_partial_to_tail<with_peak>(block + vector_length, first_index + vector_length,
                                     length - vector_length, angular_hz, amplitude, rate_hz);
  return with_peak ? portable::largest_lane(peaks, tail_peak) : 0.0F;
}

}  // namespace

void add_partial_portable(float* block, std::size_t first_index, std::size_t length,
                          float angular_hz, float amplitude, float rate_hz) {
  add_partial_to_block<false>(block, first_index, length, angular_hz, amplitude, rate_hz);
}

float add_partial_and_peak_portable(float* block, std::size_t first_index, std::size_t length,
                                    float angular_hz, float amplitude, float rate_hz) {
  return add_partial_to_block<true>(block, first_index, length, angular_hz, amplitude, rate_hz);
}

#else

void add_partial_portable(float* block, std::size_t first_index, std::size_t length,
                          float angular_hz, float amplitude, float rate_hz) {
  add_partial_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
}

float add_partial_and_peak_portable(float* block, std::size_t first_index, std::size_t length,
                                    float angular_hz, float amplitude, float rate_hz) {
  return add_partial_and_peak_scalar(block, first_index, length, angular_hz, amplitude, rate_hz);
}

#endif

}  // namespace melody::detail
