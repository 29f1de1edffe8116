#include "synthesis/drum_kit.h"

#include <algorithm>  // std::max
#include <array>
#include <cmath>  // std::fabs
#include <cstddef>

#include "math/base2_exponential.h"
#include "math/sine.h"
#include "synthesis/envelope.h"
#include "synthesis/noise.h"
#include "synthesis/partial_phase.h"  // two_pi
#include "synthesis/sample_rate.h"    // fade_length_at

namespace melody::detail {

namespace {

inline constexpr float ln2 = 0x1.62e43p-1F;  // 0.69314718, nearest float to ln 2

using G = DrumGroup;
using C = NoiseColour;

constexpr std::uint8_t first_mapped_key = 27;
constexpr std::uint8_t last_mapped_key = 87;
constexpr std::uint8_t click_key = 33;

// Keys 27..87, one row each: group, length, attack; the tone {start, end,
// glide, level, decay}; the second tone {-, hz, -, level, decay}; the
// noise {colour, level, decay}. Times in ms, levels in 256ths.
constexpr std::array<DrumVoice, last_mapped_key - first_mapped_key + 1> voices = {{
    {G::other, 120, 0, {1500, 600, 5, 256, 15}, {}, {C::bright, 60, 5}},  // 27 high Q
    {G::clap, 150, 0, {900, 900, 0, 120, 15}, {}, {C::white, 256, 20}},   // 28 slap
    {G::other, 250, 10, {300, 900, 60, 90, 80}, {}, {C::dark, 220, 60}},  // 29 scratch push
    {G::other, 250, 10, {900, 300, 60, 90, 80}, {}, {C::dark, 220, 60}},  // 30 scratch pull
    // 31 sticks
    {G::other, 150, 0, {2100, 2100, 0, 220, 20}, {0, 3300, 0, 90, 15}, {C::bright, 60, 8}},
    {G::other, 60, 0, {3000, 3000, 0, 256, 5}, {}, {}},                        // 32 square click
    {G::other, 80, 0, {1800, 1800, 0, 256, 10}, {0, 3600, 0, 60, 6}, {}},      // 33 metronome
    {G::other, 600, 0, {2600, 2600, 0, 256, 200}, {0, 5200, 0, 80, 120}, {}},  // 34 bell
    {G::kick, 600, 1, {120, 50, 25, 256, 120}, {}, {C::dark, 40, 8}},          // 35 bass drum 2
    {G::kick, 500, 1, {150, 55, 20, 256, 100}, {}, {C::dark, 60, 6}},          // 36 bass drum 1
    // 37 side stick
    {G::other, 150, 0, {800, 800, 0, 200, 15}, {0, 1600, 0, 80, 10}, {C::bright, 120, 8}},
    // 38 acoustic snare
    {G::snare, 400, 1, {220, 180, 15, 170, 40}, {0, 330, 0, 80, 30}, {C::white, 230, 60}},
    {G::clap, 250, 3, {}, {}, {C::dark, 256, 25}},  // 39 hand clap
    // 40 electric snare
    {G::snare, 350, 1, {240, 190, 10, 150, 35}, {0, 360, 0, 60, 25}, {C::bright, 256, 50}},
    {G::tom, 800, 1, {123, 82, 40, 256, 150}, {}, {C::dark, 30, 20}},  // 41 low floor
    // 42 closed hi-hat
    {G::hi_hat, 200, 0, {3150, 3150, 0, 40, 20}, {0, 4850, 0, 30, 20}, {C::bright, 256, 25}},
    {G::tom, 800, 1, {147, 98, 40, 256, 150}, {}, {C::dark, 30, 20}},  // 43 high floor
    // 44 pedal hi-hat
    {G::hi_hat, 150, 0, {3150, 3150, 0, 30, 15}, {0, 4850, 0, 20, 15}, {C::bright, 220, 18}},
    {G::tom, 800, 1, {175, 117, 40, 256, 150}, {}, {C::dark, 30, 20}},  // 45 low tom
    // 46 open hi-hat
    {G::hi_hat, 1000, 0, {3150, 3150, 0, 40, 150}, {0, 4850, 0, 30, 150}, {C::bright, 256, 180}},
    {G::tom, 800, 1, {208, 139, 40, 256, 150}, {}, {C::dark, 30, 20}},  // 47 low-mid
    {G::tom, 800, 1, {247, 165, 40, 256, 150}, {}, {C::dark, 30, 20}},  // 48 hi-mid
    // 49 crash cymbal 1
    {G::cymbal, 2500, 0, {3600, 3600, 0, 50, 300}, {0, 5300, 0, 40, 250}, {C::white, 256, 400}},
    {G::tom, 800, 1, {294, 196, 40, 256, 150}, {}, {C::dark, 30, 20}},  // 50 high tom
    // 51 ride cymbal 1
    {G::cymbal, 2500, 0, {4200, 4200, 0, 90, 600}, {0, 6100, 0, 60, 500}, {C::bright, 150, 350}},
    // 52 Chinese cymbal
    {G::cymbal, 2000, 0, {2800, 2800, 0, 80, 200}, {0, 3900, 0, 70, 160}, {C::white, 256, 300}},
    // 53 ride bell
    {G::cymbal, 2000, 0, {2400, 2400, 0, 220, 500}, {0, 3600, 0, 140, 400}, {C::bright, 60, 100}},
    // 54 tambourine
    {G::other, 400, 2, {6500, 6500, 0, 60, 60}, {0, 8800, 0, 40, 60}, {C::bright, 200, 90}},
    // 55 splash cymbal
    {G::cymbal, 1200, 0, {5000, 5000, 0, 60, 150}, {0, 7000, 0, 40, 120}, {C::white, 256, 200}},
    {G::other, 500, 0, {560, 560, 0, 220, 90}, {0, 845, 0, 180, 80}, {}},  // 56 cowbell
    // 57 crash cymbal 2
    {G::cymbal, 2800, 0, {3300, 3300, 0, 50, 350}, {0, 5800, 0, 40, 300}, {C::white, 256, 450}},
    {G::other, 1200, 5, {1200, 1200, 0, 60, 200}, {}, {C::dark, 200, 250}},  // 58 vibraslap
    // 59 ride cymbal 2
    {G::cymbal, 2200, 0, {3900, 3900, 0, 80, 500}, {0, 5700, 0, 60, 450}, {C::bright, 140, 300}},
    {G::other, 350, 1, {500, 400, 10, 256, 60}, {}, {C::dark, 30, 10}},   // 60 hi bongo
    {G::other, 350, 1, {380, 300, 10, 256, 60}, {}, {C::dark, 30, 10}},   // 61 low bongo
    {G::other, 250, 1, {420, 350, 10, 256, 35}, {}, {C::dark, 30, 10}},   // 62 mute conga
    {G::other, 500, 1, {360, 320, 10, 256, 110}, {}, {C::dark, 30, 10}},  // 63 open conga
    {G::other, 550, 1, {260, 230, 10, 256, 120}, {}, {C::dark, 30, 10}},  // 64 low conga
    // 65 high timbale
    {G::other, 500, 0, {700, 650, 10, 200, 90}, {0, 1350, 0, 80, 60}, {C::white, 60, 30}},
    // 66 low timbale
    {G::other, 500, 0, {520, 480, 10, 200, 90}, {0, 1010, 0, 80, 60}, {C::white, 60, 30}},
    {G::other, 700, 0, {950, 950, 0, 230, 150}, {0, 2380, 0, 90, 90}, {}},      // 67 high agogo
    {G::other, 700, 0, {640, 640, 0, 230, 150}, {0, 1600, 0, 90, 90}, {}},      // 68 low agogo
    {G::other, 250, 8, {}, {}, {C::bright, 220, 50}},                           // 69 cabasa
    {G::other, 180, 4, {}, {}, {C::bright, 200, 30}},                           // 70 maracas
    {G::other, 150, 10, {2500, 2500, 0, 256, 1000}, {}, {}},                    // 71 short whistle
    {G::other, 600, 20, {2200, 2200, 0, 256, 2000}, {}, {}},                    // 72 long whistle
    {G::other, 200, 5, {400, 400, 0, 40, 40}, {}, {C::dark, 220, 40}},          // 73 short guiro
    {G::other, 600, 20, {400, 400, 0, 40, 200}, {}, {C::dark, 200, 200}},       // 74 long guiro
    {G::other, 250, 0, {2500, 2500, 0, 256, 40}, {0, 5000, 0, 50, 20}, {}},     // 75 claves
    {G::other, 220, 0, {1900, 1900, 0, 256, 35}, {0, 2900, 0, 60, 20}, {}},     // 76 hi wood block
    {G::other, 220, 0, {1300, 1300, 0, 256, 35}, {0, 2000, 0, 60, 20}, {}},     // 77 low wood block
    {G::other, 300, 2, {700, 450, 30, 220, 60}, {}, {}},                        // 78 mute cuica
    {G::other, 600, 5, {400, 650, 60, 220, 200}, {}, {}},                       // 79 open cuica
    {G::other, 300, 0, {4200, 4200, 0, 200, 60}, {0, 6300, 0, 80, 50}, {}},     // 80 mute triangle
    {G::other, 2500, 0, {4200, 4200, 0, 200, 700}, {0, 6300, 0, 80, 500}, {}},  // 81 open triangle
    {G::other, 220, 6, {}, {}, {C::bright, 220, 40}},                           // 82 shaker
    // 83 jingle bell
    {G::other, 800, 0, {5200, 5200, 0, 120, 200}, {0, 7300, 0, 90, 150}, {C::bright, 120, 200}},
    {G::other, 2000, 0, {3000, 3000, 0, 200, 500}, {0, 4500, 0, 150, 400}, {}},  // 84 bell tree
    {G::other, 150, 0, {1800, 1800, 0, 200, 20}, {}, {C::bright, 120, 15}},      // 85 castanets
    {G::tom, 400, 1, {90, 70, 30, 256, 80}, {}, {C::dark, 30, 15}},              // 86 mute surdo
    {G::tom, 1200, 1, {90, 70, 30, 256, 300}, {}, {C::dark, 30, 15}},            // 87 open surdo
}};

constexpr std::array<const char*, drum_group_count> group_names = {
    "kick", "snare", "tom", "hi_hat", "cymbal", "clap", "other"};

// A part's envelope as it goes: the linear attack, then a fall by halves
// until 2^x reaches 0, where it stays (the correctly rounded 2^x falls with
// x), so that the part can stop there: every term after it would be a zero
// added to a sum that is never -0, which leaves the sum's bits alone.
class PartEnvelope {
 public:
  PartEnvelope(std::int32_t attack, std::int32_t decay) : attack_(attack), decay_(decay) {}

  float at(std::size_t j) const {
    const auto index = static_cast<std::int64_t>(j);
    if (index < attack_) {
      return static_cast<float>(index) / static_cast<float>(attack_);
    }
    const float exponent = static_cast<float>(index - attack_) / -static_cast<float>(decay_);
    return base2_exponential(exponent);
  }

  bool silent_after(std::size_t j, float level) const {
    return static_cast<std::int64_t>(j) >= attack_ && level == 0.0F;
  }

 private:
  std::int32_t attack_;
  std::int32_t decay_;
};

void add_tone(float* samples, std::size_t count, const DrumTone& tone, bool glides,
              std::int32_t attack, SampleRate rate) {
  if (tone.level == 0) {
    return;
  }
  const auto rate_hz = static_cast<float>(rate.hz);
  const float nyquist_hz = rate_hz / 2.0F;  // exact
  const std::int32_t glide = glides ? samples_of_ms(tone.glide_ms, rate.hz) : 0;
  // A tone at or above half the rate sounds octaves lower (halving is
  // exact), so that every key sounds at every rate; a glide lies between
  // its ends, which move together.
  float start_hz = glide > 0 ? tone.start_hz : tone.end_hz;
  float end_hz = tone.end_hz;
  while (!(start_hz < nyquist_hz && end_hz < nyquist_hz)) {
    start_hz = start_hz / 2.0F;
    end_hz = end_hz / 2.0F;
  }
  const float amplitude = static_cast<float>(tone.level) / level_unit;
  const float end_w = end_hz * two_pi;
  const float glide_samples = static_cast<float>(glide);
  const float sweep = glide > 0 ? ((start_hz * two_pi - end_w) * glide_samples) / ln2 : 0.0F;
  const PartEnvelope envelope(attack, std::max(1, samples_of_ms(tone.decay_ms, rate.hz)));
  for (std::size_t j = 0; j < count; ++j) {
    const float level = envelope.at(j);
    if (envelope.silent_after(j, level)) {
      return;
    }
    const float position = static_cast<float>(j);
    float phase = 0.0F;
    if (glide > 0) {
      const float steady = position * end_w;
      const float left = base2_exponential(position / -glide_samples);
      const float bend = sweep * (1.0F - left);
      phase = (steady + bend) / rate_hz;
    } else {
      phase = partial_phase(j, end_w, rate_hz);
    }
    samples[j] = (sine(phase) * amplitude) * level + samples[j];
  }
}

void add_noise(float* samples, std::size_t count, const DrumNoise& noise, std::uint8_t key,
               std::int32_t attack, SampleRate rate) {
  if (noise.level == 0) {
    return;
  }
  const float amplitude = static_cast<float>(noise.level) / level_unit;
  const PartEnvelope envelope(attack, std::max(1, samples_of_ms(noise.decay_ms, rate.hz)));
  NoiseGenerator generator(key);
  std::int32_t previous = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const std::int32_t value = generator.next();
    float n = 0.0F;
    switch (noise.colour) {
      case NoiseColour::bright:
        n = static_cast<float>(value - previous) * 0x1p-24F;  // exact: 25 bits
        break;
      case NoiseColour::dark:
        n = static_cast<float>(value + previous) * 0x1p-24F;
        break;
      default:
        n = static_cast<float>(value) * 0x1p-23F;
    }
    previous = value;
    const float level = envelope.at(j);
    if (envelope.silent_after(j, level)) {
      return;
    }
    samples[j] = (n * amplitude) * level + samples[j];
  }
}

}  // namespace

const DrumVoice& drum_voice(std::uint8_t key) {
  const bool mapped = key >= first_mapped_key && key <= last_mapped_key;
  return voices[static_cast<std::size_t>((mapped ? key : click_key) - first_mapped_key)];
}

const char* drum_group_name(DrumGroup group) {
  return group_names[static_cast<std::size_t>(group)];
}

std::int64_t drum_note_length(std::uint8_t key, SampleRate rate) {
  return samples_of_ms(drum_voice(key).length_ms, rate.hz);
}

SampleBuffer render_drum_note(std::uint8_t key, SampleRate rate) {
  const DrumVoice& voice = drum_voice(key);
  const auto count = static_cast<std::size_t>(drum_note_length(key, rate));
  SampleBuffer samples(count, 0.0F);
  const std::int32_t attack = samples_of_ms(voice.attack_ms, rate.hz);
  add_tone(samples.data(), count, voice.tone, true, attack, rate);
  add_tone(samples.data(), count, voice.second, false, attack, rate);
  add_noise(samples.data(), count, voice.noise, key, attack, rate);
  float peak = 0.0F;
  for (const float sample : samples) {
    const float magnitude = std::fabs(sample);
    peak = magnitude > peak ? magnitude : peak;
  }
  if (peak > 0.0F) {
    for (float& sample : samples) {
      sample = sample / peak;
    }
  }
  const std::int32_t fade = fade_length_at(rate.hz);
  const auto fade_start = static_cast<std::int64_t>(count) - fade;
  for (std::int64_t i = fade_start < 0 ? 0 : fade_start; i < static_cast<std::int64_t>(count);
       ++i) {
    const float factor = static_cast<float>(i - fade_start) / -static_cast<float>(fade) + 1.0F;
    samples[static_cast<std::size_t>(i)] *= factor;
  }
  return samples;
}

}  // namespace melody::detail
