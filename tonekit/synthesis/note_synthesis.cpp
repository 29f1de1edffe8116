/*
 * Turns a note and a duration into finished samples. The public calls check the sample rate where
 * one is passed, then the note, then turn duration times rate into a sample count, and only then
 * render. Rendering starts from a zeroed buffer, sums the partials into it, and uses the peak that
 * sum returns to normalise and fade in a single pass. The note and placed-note forms differ only
 * in how they get the base frequency, and nothing is kept between calls.
 */
#include "synthesis/note_synthesis.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "synthesis/normalise.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"

namespace melody::detail {

namespace {

// The fade's factor for sample m of its `length`: m / -length + 1, the
// divisor -220.0F at 44100 (every length is exact as a float).
float fade_factor(std::int64_t m, std::int32_t length) {
  return static_cast<float>(m) / -static_cast<float>(length) + 1.0F;
}

}  // namespace

void fade_out(float* samples, std::int64_t count, std::int64_t from, std::int64_t to,
              std::int32_t length) {
  // Negative when the note is shorter than the fade: count 100 and length 220 give -120, so sample
  // 0 takes m = 120, a factor of about 0.45, and the last sample still takes m = 219.
  const std::int64_t fade_start = count - length;
  // Indices count from the start of the note, not of the piece, so a piece that ends before the
  // fade runs no iterations.
  for (std::int64_t i = std::max(from, fade_start); i < to; ++i) {
    samples[i - from] *= fade_factor(i - fade_start, length);
  }
}

void fade_out(SampleBuffer& samples, std::int32_t length) {
  const auto count = static_cast<std::int64_t>(samples.size());
  fade_out(samples.data(), count, 0, count, length);
}

void normalise_and_fade_out(SampleBuffer& samples, float peak, Kernel kernel, std::int32_t length) {
  const auto count = static_cast<std::int64_t>(samples.size());
  const std::int64_t fade_start = count - length;
  // Only the loop bound is clamped to 0; the factor below still uses the signed fade_start, which
  // keeps a short note on the tail of the fade.
  const std::int64_t faded_from = std::max<std::int64_t>(0, fade_start);
  // A silent buffer has peak 0, and dividing by it would turn every sample into NaN.
  const bool divide = peak > 0.0F;
  if (divide) {
    divide_by_peak(samples.data(), static_cast<std::size_t>(faded_from), peak, kernel);
  }
  for (std::int64_t i = faded_from; i < count; ++i) {
    float& sample = samples[static_cast<std::size_t>(i)];
    // Dividing first and scaling second matters: merging both into one factor could round
    // differently from the two separate passes.
    const float normalised = divide ? sample / peak : sample;
    sample = normalised * fade_factor(i - fade_start, length);
  }
}

namespace {

SampleBuffer render_at_frequency(float base_hz, std::size_t sample_count, std::int32_t harmonics,
                                 Kernel kernel, const RateParameters& rate) {
  SampleBuffer samples(sample_count, 0.0F);
  // The peak is that of the unfaded sum, so the fade must come after it.
  const float peak = add_partials(samples, base_hz, harmonics, kernel, rate.hz);
  normalise_and_fade_out(samples, peak, kernel, rate.fade_length);
  return samples;
}

}  // namespace

SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics, Kernel kernel,
                                 const RateParameters& rate) {
  return render_at_frequency(base_frequency(note, height), static_cast<std::size_t>(sample_count),
                             harmonics, kernel, rate);
}

SampleBuffer render_note_samples(const PlacedNote& shape, std::int32_t harmonics, Kernel kernel,
                                 const RateParameters& rate) {
  return render_at_frequency(bent_frequency(shape.note, shape.height, shape.bend),
                             static_cast<std::size_t>(shape.length), harmonics, kernel, rate);
}

SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics, Kernel kernel) {
  return render_note_samples(note, height, sample_count, harmonics, kernel, default_rate);
}

SampleBuffer render_note_samples(Note note, std::uint8_t height, std::int32_t sample_count,
                                 std::int32_t harmonics) {
  return render_note_samples(note, height, sample_count, harmonics, fastest_kernel());
}

}  // namespace melody::detail

namespace melody {

namespace {

std::int32_t sample_count_at(float duration, float rate_hz) {
  // For example, 0.5 at 44100 gives 22050. A product of -0.5 passes the test and truncates to 0,
  // an empty note, while 2^31 would not fit the result type.
  const float product = duration * rate_hz;
  // Selects the products whose truncation is a valid count; NaN fails both.
  if (!(product > -1.0F && product < 0x1p31F)) {
    // A negative count marks an unusable duration: create_note_at turns it into an exception,
    // note_sample_count returns it as it is.
    return -1;
  }
  return static_cast<std::int32_t>(product);
}

SampleBuffer create_note_at(Note note, std::uint8_t height, float duration, std::int32_t harmonics,
                            const detail::RateParameters& rate) {
  if (!detail::is_valid_note(note)) {
    throw std::invalid_argument("create_note: invalid note " +
                                std::to_string(static_cast<std::int32_t>(note)));
  }
  const std::int32_t count = sample_count_at(duration, rate.hz);
  if (count < 0) {
    throw std::length_error("vector too long");
  }
  return detail::render_note_samples(note, height, count, harmonics, detail::fastest_kernel(),
                                     rate);
}

}  // namespace

std::int32_t note_sample_count(float duration) {
  return sample_count_at(duration, detail::sample_rate_hz);
}

std::int32_t note_sample_count(float duration, SampleRate rate) {
  detail::check_sample_rate(rate, "note_sample_count");
  return sample_count_at(duration, detail::rate_parameters(rate).hz);
}

SampleBuffer create_note(Note note, std::uint8_t height, float duration,
                         const RenderSettings& settings) {
  detail::check_sample_rate(settings.rate, "create_note");
  return create_note_at(note, height, duration, settings.harmonics,
                        detail::rate_parameters(settings.rate));
}

SampleBuffer create_note(Note note, std::uint8_t height, float duration, std::int32_t harmonics) {
  return create_note_at(note, height, duration, harmonics, detail::default_rate);
}

SampleBuffer create_note(Note note, std::uint8_t height, float duration, std::int32_t harmonics,
                         SampleRate rate) {
  return create_note(note, height, duration, RenderSettings{harmonics, rate});
}

}  // namespace melody
