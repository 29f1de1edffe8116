// The drum kit: every key of channel 10 as a short percussive sound made of
// up to two sines (the second of fixed pitch, the first perhaps gliding)
// and noise from a fixed integer generator, each with its own fall.
#ifndef TONEKIT_SYNTHESIS_DRUM_KIT_H
#define TONEKIT_SYNTHESIS_DRUM_KIT_H

#include <cstdint>

#include "melody.h"

namespace melody::detail {

enum class DrumGroup : std::uint8_t { kick, snare, tom, hi_hat, cymbal, clap, other };

inline constexpr std::int32_t drum_group_count = 7;

// White noise, its first difference (brighter) or the sum of two
// neighbours (darker).
enum class NoiseColour : std::uint8_t { white, bright, dark };

// A sine falling from `start_hz` to `end_hz` with a half-life of `glide_ms`
// (0: steady at end_hz); its amplitude `level` / 256 falls with a
// half-life of `decay_ms`. Level 0 leaves it out.
struct DrumTone {
  float start_hz = 0.0F;
  float end_hz = 0.0F;
  std::int32_t glide_ms = 0;
  std::int32_t level = 0;
  std::int32_t decay_ms = 1;
};

struct DrumNoise {
  NoiseColour colour = NoiseColour::white;
  std::int32_t level = 0;
  std::int32_t decay_ms = 1;
};

struct DrumVoice {
  DrumGroup group = DrumGroup::other;
  std::int32_t length_ms = 100;  // the whole sound, whatever the note's length
  std::int32_t attack_ms = 0;    // a linear rise shared by every part
  DrumTone tone;
  DrumTone second;  // start_hz and glide_ms unused: steady at end_hz
  DrumNoise noise;
};

// The voice of a key: the General MIDI drum map's keys 35..81 and the
// further keys 27..34 and 82..87 each have their own; every other key
// sounds as the metronome click (key 33).
const DrumVoice& drum_voice(std::uint8_t key);

inline DrumGroup drum_group_of_key(std::uint8_t key) { return drum_voice(key).group; }

const char* drum_group_name(DrumGroup group);

// The samples of a drum key at `rate`: samples_of_ms(length_ms) of them,
// whatever the note's length, so that one key gives one sound.
std::int64_t drum_note_length(std::uint8_t key, SampleRate rate);

// A drum note. With R = float(rate), A the attack in samples and, for each
// part, H its decay in samples (at least 1), its envelope at sample j is
//   j < A: float(j) / float(A);  otherwise 2^(float(j - A) / -float(H)).
// Tone: while start_hz or end_hz is not below R / 2 both are halved (a
// steady tone's start is its end); then with w0 = start_hz * 2pi,
// w1 = end_hz * 2pi and T the glide in samples,
//   phase = (float(j) * w1) / R                                  T = 0
//   phase = (float(j) * w1 + c * (1 - 2^(float(j) / -T))) / R,    T > 0,
//           c = ((w0 - w1) * float(T)) / ln2_f,
// term = (sine(phase) * (level / 256)) * envelope. The second tone is the
// same without a glide. Noise: the generator seeded from the key gives
// v[j] (v[-1] = 0); white float(v[j]) * 2^-23, bright float(v[j] - v[j-1])
// * 2^-24, dark float(v[j] + v[j-1]) * 2^-24; term = (n * (level / 256))
// * envelope. Each sample is s = term + s over tone, second, noise in that
// order; then the peak of |s|, the division by it (if positive) and the
// note's fade over the last fade_length_at(rate) samples,
// s * (float(m) / -float(L) + 1).
SampleBuffer render_drum_note(std::uint8_t key, SampleRate rate);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_DRUM_KIT_H
