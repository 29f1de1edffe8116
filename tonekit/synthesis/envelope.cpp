/*
 * Converts millisecond settings to samples at one rate, then gives the level of a held note and,
 * scaled from that note's last level, of its release.
 */
#include "synthesis/envelope.h"

#include <algorithm>

#include "math/base2_exponential.h"

namespace melody::detail {

Envelope envelope_at_rate(const EnvelopeTimes& times, std::int32_t rate_hz) {
  Envelope envelope;
  // May be 0: no j from 0 up is then below it, so held_level starts at 1.
  envelope.attack = samples_of_ms(times.attack_ms, rate_hz);
  envelope.decay = std::max(1, samples_of_ms(times.decay_ms, rate_hz));
  envelope.sustain = static_cast<float>(times.sustain) / level_unit;
  envelope.release = std::max(1, samples_of_ms(times.release_ms, rate_hz));
  return envelope;
}

float held_level(const Envelope& envelope, std::int64_t j) {
  if (j < envelope.attack) {
    return static_cast<float>(j) / static_cast<float>(envelope.attack);
  }
  const float since_attack = static_cast<float>(j - envelope.attack);
  // Negative, so fall shrinks: decay 100 and 200 samples since the attack give 2^-2, and with
  // sustain 0.5 a level of 0.625.
  const float exponent = since_attack / -static_cast<float>(envelope.decay);
  const float fall = base2_exponential(exponent);
  const float above_sustain = 1.0F - envelope.sustain;  // exact: sustain is in 256ths
  return above_sustain * fall + envelope.sustain;
}

float release_level(const Envelope& envelope, float end_level, std::int64_t k) {
  const float left =
      static_cast<float>(envelope.release - k) / static_cast<float>(envelope.release);
  return end_level * left;
}

}  // namespace melody::detail
