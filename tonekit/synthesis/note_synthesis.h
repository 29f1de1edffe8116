// The steps of rendering one note, in the order create_note runs them.
#ifndef TONEKIT_NOTE_SYNTHESIS_H
#define TONEKIT_NOTE_SYNTHESIS_H

#include <cstddef>
#include <cstdint>

#include "melody.h"

namespace melody {

inline constexpr float sample_rate_hz = 44100.0F;
inline constexpr float two_pi = 0x1.921fb6p+2F;  // 6.2831855, nearest float to 2*pi
inline constexpr std::int32_t fade_length = 220;

// duration * 44100 truncated toward zero, or -1 when the product is NaN,
// -1.0 or less, or too large for a signed 32-bit count.
std::int32_t sample_count(float duration);

// Which sine the partial loop uses. Notes always take `best`; the others
// exist so that the benchmark can compare them side by side.
enum class SineKernel {
  best,      // avx2 where the processor has it, else scalar
  scalar,    // the correctly rounded sine, one sample at a time
  avx2,      // the same sine, eight samples at a time
  platform,  // the C library's sinf, not reproducible across platforms
};

// Adds partials 1..harmonics to every sample, each sample's sum built in
// increasing partial order.
void add_partials(SampleBuffer& samples, float base_hz, std::int32_t harmonics,
                  SineKernel kernel = SineKernel::best);

// The phase of sample `index` for a partial of angular frequency w:
// (index * w) / 44100 in single precision.
inline float partial_phase(std::size_t index, float angular_hz) {
  return (static_cast<float>(index) * angular_hz) / sample_rate_hz;
}

// One partial over samples first_index .. first_index + length - 1, which
// `block` holds: block[k] += sine((index * angular_hz) / 44100) * amplitude.
void add_partial(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                 float amplitude, SineKernel kernel);
void add_partial_avx2(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                      float amplitude);

// create_note on the given sine kernel.
SampleBuffer render_note(Note note, std::uint8_t height, float duration, std::int32_t harmonics,
                         SineKernel kernel);

// Largest sample magnitude; NaN samples never count.
float find_peak(const SampleBuffer& samples);
float find_peak_of(const float* samples, std::size_t count);
float find_peak_avx2(const float* samples, std::size_t count);

// Divides every sample by a positive peak; a zero peak leaves them as they are.
void normalise(SampleBuffer& samples, float peak);
void divide_by_peak(float* samples, std::size_t count, float peak);
void divide_by_peak_avx2(float* samples, std::size_t count, float peak);

// Linear fade over the last 220 samples, ending at 1/220 of the level. A
// shorter note gets the tail of the same fade.
void fade_out(SampleBuffer& samples);

}  // namespace melody

#endif  // TONEKIT_NOTE_SYNTHESIS_H
