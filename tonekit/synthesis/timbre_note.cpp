#include "synthesis/timbre_note.h"

#include <algorithm>  // std::min
#include <cstddef>

#include "synthesis/envelope.h"
#include "synthesis/normalise.h"
#include "synthesis/partial_phase.h"  // two_pi
#include "synthesis/partials.h"

namespace melody::detail {

namespace {

// Samples per block: every partial of a block is added while it is still in
// cache, as add_partials() does; each sample's sum is the same either way.
constexpr std::size_t block_length = 4096;

void add_timbre_partials(float* samples, std::size_t count, const Timbre& timbre, float base_hz,
                         float rate_hz, Kernel kernel) {
  const float nyquist_hz = rate_hz / 2.0F;  // exact
  for (std::size_t start = 0; start < count; start += block_length) {
    const std::size_t length = std::min(block_length, count - start);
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
      add_partial(samples + start, start, length, angular_hz, amplitude, kernel, rate_hz);
    }
  }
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
  return render_timbre_note(family, base_hz, held, rate, fastest_kernel());
}

SampleBuffer render_timbre_note(InstrumentFamily family, float base_hz, std::int32_t held,
                                SampleRate rate, Kernel kernel) {
  const Timbre& timbre = timbre_of(family);
  const Envelope envelope = envelope_at_rate(timbre.envelope, rate.hz);
  const auto count = static_cast<std::size_t>(std::int64_t{held} + envelope.release);
  SampleBuffer samples(count, 0.0F);
  const auto rate_hz = static_cast<float>(rate.hz);  // exact: every rate is below 2^24
  add_timbre_partials(samples.data(), count, timbre, base_hz, rate_hz, kernel);
  const float peak = find_peak(samples.data(), count, kernel);
  apply_envelope(samples.data(), count, static_cast<std::size_t>(held), peak, envelope);
  return samples;
}

}  // namespace melody::detail
