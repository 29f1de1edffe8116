#include "synthesis/timbre_note.h"

#include <cmath>  // std::fabs
#include <cstddef>

#include "math/sine.h"
#include "synthesis/envelope.h"
#include "synthesis/partial_phase.h"

namespace melody::detail {

namespace {

void add_timbre_partials(float* samples, std::size_t count, const Timbre& timbre, float base_hz,
                         float rate_hz) {
  const float nyquist_hz = rate_hz / 2.0F;  // exact
  for (std::int32_t h = 1; h <= timbre_partials; ++h) {
    const std::uint16_t level = timbre.levels[static_cast<std::size_t>(h - 1)];
    const float partial = static_cast<float>(h);
    const float partial_hz = base_hz * partial;
    // Selects the partials below half the rate; NaN and infinity fail.
    if (level == 0 || !(partial_hz < nyquist_hz)) {
      continue;
    }
    const float angular_hz = partial_hz * two_pi;
    const float amplitude = static_cast<float>(level) / level_unit;  // exact
    for (std::size_t j = 0; j < count; ++j) {
      samples[j] = sine(partial_phase(j, angular_hz, rate_hz)) * amplitude + samples[j];
    }
  }
}

float peak_of(const float* samples, std::size_t count) {
  float peak = 0.0F;
  for (std::size_t j = 0; j < count; ++j) {
    const float magnitude = std::fabs(samples[j]);
    peak = magnitude > peak ? magnitude : peak;
  }
  return peak;
}

// Multiplies in the envelope of a note held for `held` of `count` samples.
// Once the decay's 2^x reaches 0 it stays 0 (the correctly rounded 2^x
// falls with x), so the held level is the sustain level from there on and
// the exponential is no longer evaluated: the same levels, sooner.
void apply_envelope(float* samples, std::size_t count, std::size_t held, float peak,
                    const Envelope& envelope) {
  const bool divide = peak > 0.0F;
  bool settled = false;
  for (std::size_t j = 0; j < held; ++j) {
    float level = envelope.sustain;
    if (!settled) {
      const auto index = static_cast<std::int64_t>(j);
      level = held_level(envelope, index);
      settled = index >= envelope.attack && level == envelope.sustain;
    }
    const float normalised = divide ? samples[j] / peak : samples[j];
    samples[j] = normalised * level;
  }
  const float end_level = held_level(envelope, static_cast<std::int64_t>(held));
  for (std::size_t j = held; j < count; ++j) {
    const float normalised = divide ? samples[j] / peak : samples[j];
    samples[j] =
        normalised * release_level(envelope, end_level, static_cast<std::int64_t>(j - held));
  }
}

}  // namespace

std::int64_t timbre_note_length(InstrumentFamily family, std::int32_t held, SampleRate rate) {
  const Envelope envelope = envelope_at_rate(timbre_of(family).envelope, rate.hz);
  return std::int64_t{held} + envelope.release;
}

SampleBuffer render_timbre_note(InstrumentFamily family, float base_hz, std::int32_t held,
                                SampleRate rate) {
  const Timbre& timbre = timbre_of(family);
  const Envelope envelope = envelope_at_rate(timbre.envelope, rate.hz);
  const auto count = static_cast<std::size_t>(std::int64_t{held} + envelope.release);
  SampleBuffer samples(count, 0.0F);
  const auto rate_hz = static_cast<float>(rate.hz);  // exact: every rate is below 2^24
  add_timbre_partials(samples.data(), count, timbre, base_hz, rate_hz);
  const float peak = peak_of(samples.data(), count);
  apply_envelope(samples.data(), count, static_cast<std::size_t>(held), peak, envelope);
  return samples;
}

}  // namespace melody::detail
