// An instrument's amplitude envelope: attack, decay, sustain level and
// release, set in milliseconds and counted in samples at the render's rate.
#ifndef TONEKIT_SYNTHESIS_ENVELOPE_H
#define TONEKIT_SYNTHESIS_ENVELOPE_H

#include <cstdint>

namespace melody::detail {

// Levels are whole 256ths, so that every level and every 1 - level is an
// exact float.
inline constexpr float level_unit = 256.0F;

struct EnvelopeTimes {
  std::int32_t attack_ms = 0;   // linear rise from 0 to 1
  std::int32_t decay_ms = 1;    // half-life of the fall from 1 to the sustain level
  std::int32_t sustain = 256;   // sustain level in 256ths
  std::int32_t release_ms = 1;  // linear fall after the note's end
};

// The same times in samples at one rate.
struct Envelope {
  std::int32_t attack = 0;
  std::int32_t decay = 1;    // at least 1
  float sustain = 1.0F;      // sustain / 256, exact
  std::int32_t release = 1;  // at least 1
};

// ms * rate / 1000 to the nearest whole sample, halves up, in exact
// integer arithmetic: 1 ms is 8 samples at 8000 and 44 at 44100 (44.1).
inline constexpr std::int32_t samples_of_ms(std::int32_t ms, std::int32_t rate_hz) {
  return static_cast<std::int32_t>((std::int64_t{ms} * rate_hz + 500) / 1000);
}

// The times in samples at `rate_hz`; decay and release are at least one
// sample, so that neither divides by zero.
Envelope envelope_at_rate(const EnvelopeTimes& times, std::int32_t rate_hz);

// The level while the key is held, sample j from the note's start:
//   j < attack:  float(j) / float(attack)
//   otherwise:   (1 - sustain) * e + sustain, e = 2^(float(j - attack) / -float(decay))
// each operation rounded to float in that order, 2^x tonekit's correctly
// rounded base2_exponential.
float held_level(const Envelope& envelope, std::int64_t j);

// The level of sample k (0 <= k < release) after the end of a note whose
// held level at its end was `end_level` (held_level at the note's length):
// end_level * (float(release - k) / float(release)).
float release_level(const Envelope& envelope, float end_level, std::int64_t k);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_ENVELOPE_H
