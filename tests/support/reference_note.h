// A note exactly as the rules describe it, one plain loop a step, for the
// tests that create_note must match to the bit however it arranges its
// loops: d * R samples truncated, partials outer and samples inner with
// phases (j * w) / R, then the peak, the division and a linear fade.
#ifndef MELODY_TESTS_REFERENCE_NOTE_H
#define MELODY_TESTS_REFERENCE_NOTE_H

#include <algorithm>  // std::max
#include <cmath>      // std::fabs
#include <cstddef>
#include <cstdint>

#include "math/sine.h"
#include "melody.h"
#include "synthesis/pitch.h"

namespace melody::testing_support {

// `n` samples of a note of fundamental `f0` at `rate` samples a second
// with a fade of `fade` samples.
inline SampleBuffer reference_note_at(float f0, std::int32_t n, std::int32_t harmonics,
                                      std::int32_t rate, std::int32_t fade) {
  const float r = static_cast<float>(rate);
  SampleBuffer s(static_cast<std::size_t>(n), 0.0F);
  for (std::int32_t h = 1; h <= harmonics; ++h) {
    const float w = (f0 * static_cast<float>(h)) * 6.2831855F;
    const float a = 1.0F / static_cast<float>(h);
    for (std::int32_t j = 0; j < n; ++j) {
      float& sample = s[static_cast<std::size_t>(j)];
      sample = detail::sine((static_cast<float>(j) * w) / r) * a + sample;
    }
  }
  float peak = 0.0F;
  for (const float x : s) {
    if (std::fabs(x) > peak) peak = std::fabs(x);
  }
  if (peak > 0.0F) {
    for (float& x : s) x = x / peak;
  }
  for (std::int32_t i = std::max(0, n - fade); i < n; ++i) {
    float& sample = s[static_cast<std::size_t>(i)];
    sample = sample * (static_cast<float>(i - (n - fade)) / -static_cast<float>(fade) + 1.0F);
  }
  return s;
}

// At `rate` samples a second with a fade of `fade` samples; 44100 and 220
// are the rules of create_note without a rate.
inline SampleBuffer reference_note(Note note, std::uint8_t height, float duration,
                                   std::int32_t harmonics, std::int32_t rate = 44100,
                                   std::int32_t fade = 220) {
  const auto n = static_cast<std::int32_t>(duration * static_cast<float>(rate));
  return reference_note_at(detail::base_frequency(note, height), n, harmonics, rate, fade);
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_REFERENCE_NOTE_H
