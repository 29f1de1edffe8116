#include "synthesis/note_synthesis.h"

#include <algorithm>
#include <cmath>  // sinf (for comparison only), fabsf
#include <cstddef>
#include <stdexcept>
#include <string>

#include "math/correct_rounding.h"
#include "synthesis/pitch.h"

namespace melody {

namespace {

// Samples per block of the partial loop: all partials of one block are
// added while the block is still in cache.
constexpr std::size_t block_length = 4096;

template <typename Sine>
void add_partial_with(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude, Sine sine_of) {
  for (std::size_t k = 0; k < length; ++k) {
    block[k] = sine_of(partial_phase(first_index + k, angular_hz)) * amplitude + block[k];
  }
}

SineKernel resolve(SineKernel kernel) {
  if (kernel == SineKernel::best || (kernel == SineKernel::avx2 && !cpu_has_avx2())) {
    return cpu_has_avx2() ? SineKernel::avx2 : SineKernel::scalar;
  }
  return kernel;
}

}  // namespace

void add_partial(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                 float amplitude, SineKernel kernel) {
  switch (resolve(kernel)) {
    case SineKernel::avx2:
      add_partial_avx2(block, first_index, length, angular_hz, amplitude);
      return;
    case SineKernel::platform:
      add_partial_with(block, first_index, length, angular_hz, amplitude,
                       [](float phase) { return sinf(phase); });
      return;
    default:
      add_partial_with(block, first_index, length, angular_hz, amplitude,
                       [](float phase) { return sine(phase); });
      return;
  }
}

std::int32_t sample_count(float duration) {
  const float product = duration * sample_rate_hz;
  // Selects the products whose truncation is a valid count; NaN fails both.
  if (!(product > -1.0F && product < 0x1p31F)) {
    return -1;
  }
  return static_cast<std::int32_t>(product);
}

void add_partials(SampleBuffer& samples, float base_hz, std::int32_t harmonics, SineKernel kernel) {
  kernel = resolve(kernel);
  const std::size_t count = samples.size();
  for (std::size_t start = 0; start < count; start += block_length) {
    const std::size_t length = std::min(block_length, count - start);
    // 64-bit counter: harmonics may be INT32_MAX.
    for (std::int64_t h = 1; h <= harmonics; ++h) {
      const float partial = static_cast<float>(h);
      const float angular_hz = (base_hz * partial) * two_pi;
      const float amplitude = 1.0F / partial;
      add_partial(samples.data() + start, start, length, angular_hz, amplitude, kernel);
    }
  }
}

float find_peak_of(const float* samples, std::size_t count) {
  float peak = 0.0F;
  for (std::size_t i = 0; i < count; ++i) {
    const float magnitude = fabsf(samples[i]);
    if (magnitude > peak) {
      peak = magnitude;
    }
  }
  return peak;
}

float find_peak(const SampleBuffer& samples) {
  return cpu_has_avx2() ? find_peak_avx2(samples.data(), samples.size())
                        : find_peak_of(samples.data(), samples.size());
}

void divide_by_peak(float* samples, std::size_t count, float peak) {
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = samples[i] / peak;
  }
}

void normalise(SampleBuffer& samples, float peak) {
  if (!(peak > 0.0F)) {
    return;
  }
  if (cpu_has_avx2()) {
    divide_by_peak_avx2(samples.data(), samples.size(), peak);
  } else {
    divide_by_peak(samples.data(), samples.size(), peak);
  }
}

void fade_out(SampleBuffer& samples) {
  const auto count = static_cast<std::int64_t>(samples.size());
  const std::int64_t fade_start = count - fade_length;
  for (std::int64_t i = std::max<std::int64_t>(0, fade_start); i < count; ++i) {
    const float m = static_cast<float>(i - fade_start);
    const float factor = m / -220.0F + 1.0F;
    samples[static_cast<std::size_t>(i)] *= factor;
  }
}

SampleBuffer render_note(Note note, std::uint8_t height, float duration, std::int32_t harmonics,
                         SineKernel kernel) {
  if (!is_valid_note(note)) {
    throw std::invalid_argument("create_note: invalid note " +
                                std::to_string(static_cast<std::int32_t>(note)));
  }
  const std::int32_t count = sample_count(duration);
  if (count < 0) {
    throw std::length_error("vector too long");
  }
  SampleBuffer samples(static_cast<std::size_t>(count), 0.0F);
  const float base_hz = base_frequency(note, height);
  add_partials(samples, base_hz, harmonics, kernel);
  normalise(samples, find_peak(samples));
  fade_out(samples);
  return samples;
}

SampleBuffer create_note(Note note, std::uint8_t height, float duration, std::int32_t harmonics) {
  return render_note(note, height, duration, harmonics, SineKernel::best);
}

}  // namespace melody
