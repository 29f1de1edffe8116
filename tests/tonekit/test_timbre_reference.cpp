// Instrument notes and drum notes against a model of their rules that takes
// its sine and base-2 exponential from MPFR, rounded once to float: the
// library's own sine and exponential play no part in the expected samples.
// The model reads the library's tables (levels, times, drum voices), which
// are data, and redoes every operation on them here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "melody.h"
#include "mpfr_reference.h"
#include "synthesis/drum_kit.h"
#include "synthesis/timbre_note.h"
#include "synthesis/timbre_table.h"

namespace melody::detail {
namespace {

using reference::correctly_rounded;
using reference::Function;
using reference::same_result;

float mpfr_sine(float x) { return correctly_rounded(Function::sine, x); }
float mpfr_exp2(float x) { return correctly_rounded(Function::base2_exponential, x); }

std::int32_t ms_samples(std::int32_t ms, std::int32_t rate) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(ms) * rate + 500) / 1000);
}

std::int32_t at_least_one(std::int32_t n) { return n < 1 ? 1 : n; }

// A's pitch at `height` and semitone distance from A4, as the pitch rule
// has it: 440 * 2^(float(k) / 12).
float pitch(std::int32_t note, std::int32_t height) {
  const std::int32_t k = (note - 9) + 12 * height - 48;
  return mpfr_exp2(static_cast<float>(k) / 12.0F) * 440.0F;
}

float peak_of(const std::vector<float>& s) {
  float peak = 0.0F;
  for (const float v : s) {
    if (std::fabs(v) > peak) peak = std::fabs(v);
  }
  return peak;
}

std::vector<float> model_timbre_note(InstrumentFamily family, float f0, std::int32_t held,
                                     std::int32_t rate) {
  const Timbre& timbre = timbre_of(family);
  const std::int32_t attack = ms_samples(timbre.envelope.attack_ms, rate);
  const std::int32_t decay = at_least_one(ms_samples(timbre.envelope.decay_ms, rate));
  const std::int32_t release = at_least_one(ms_samples(timbre.envelope.release_ms, rate));
  const float sustain = static_cast<float>(timbre.envelope.sustain) / 256.0F;
  const float r = static_cast<float>(rate);
  const std::int32_t n = held + release;
  std::vector<float> p(static_cast<std::size_t>(n), 0.0F);
  for (std::int32_t h = 1; h <= 16; ++h) {
    const std::uint16_t level = timbre.levels[static_cast<std::size_t>(h - 1)];
    const float fh = f0 * static_cast<float>(h);
    if (level == 0 || !(fh < r / 2.0F)) continue;
    const float w = fh * 6.2831855F;
    const float a = static_cast<float>(level) / 256.0F;
    for (std::int32_t j = 0; j < n; ++j) {
      float& v = p[static_cast<std::size_t>(j)];
      v = mpfr_sine((static_cast<float>(j) * w) / r) * a + v;
    }
  }
  const auto held_at = [&](std::int32_t j) {
    if (j < attack) return static_cast<float>(j) / static_cast<float>(attack);
    const float e = mpfr_exp2(static_cast<float>(j - attack) / -static_cast<float>(decay));
    return (1.0F - sustain) * e + sustain;
  };
  const float peak = peak_of(p);
  const float end_level = held_at(held);
  for (std::int32_t j = 0; j < n; ++j) {
    const float level =
        j < held
            ? held_at(j)
            : end_level * (static_cast<float>(release - (j - held)) / static_cast<float>(release));
    float& v = p[static_cast<std::size_t>(j)];
    v = (peak > 0.0F ? v / peak : v) * level;
  }
  return p;
}

float part_envelope(std::int32_t j, std::int32_t attack, std::int32_t decay) {
  if (j < attack) return static_cast<float>(j) / static_cast<float>(attack);
  return mpfr_exp2(static_cast<float>(j - attack) / -static_cast<float>(decay));
}

std::vector<float> model_drum_note(std::uint8_t key, std::int32_t rate) {
  const DrumVoice& voice = drum_voice(key);
  const float r = static_cast<float>(rate);
  const std::int32_t n = ms_samples(voice.length_ms, rate);
  const std::int32_t attack = ms_samples(voice.attack_ms, rate);
  std::vector<float> s(static_cast<std::size_t>(n), 0.0F);
  const auto add_tone = [&](const DrumTone& tone, bool glides) {
    const std::int32_t glide = glides ? ms_samples(tone.glide_ms, rate) : 0;
    if (tone.level == 0) return;
    // Octaves down until both ends lie below half the rate.
    float start = glide > 0 ? tone.start_hz : tone.end_hz;
    float end = tone.end_hz;
    while (start >= r / 2.0F || end >= r / 2.0F) {
      start *= 0.5F;
      end *= 0.5F;
    }
    const float a = static_cast<float>(tone.level) / 256.0F;
    const float w1 = end * 6.2831855F;
    const float t = static_cast<float>(glide);
    const float c =
        glide > 0 ? ((start * 6.2831855F - w1) * t) / static_cast<float>(std::log(2.0)) : 0.0F;
    const std::int32_t decay = at_least_one(ms_samples(tone.decay_ms, rate));
    for (std::int32_t j = 0; j < n; ++j) {
      const float x = static_cast<float>(j);
      const float phase = glide > 0 ? (x * w1 + c * (1.0F - mpfr_exp2(x / -t))) / r : (x * w1) / r;
      float& v = s[static_cast<std::size_t>(j)];
      v = (mpfr_sine(phase) * a) * part_envelope(j, attack, decay) + v;
    }
  };
  add_tone(voice.tone, true);
  add_tone(voice.second, false);
  if (voice.noise.level != 0) {
    // xorshift32 (13, 17, 5) from (key + 1) * 0x9E3779B9, its top 24 bits
    // centred on 0.
    std::uint32_t state = (static_cast<std::uint32_t>(key) + 1U) * 2654435769U;
    std::int64_t previous = 0;
    const float a = static_cast<float>(voice.noise.level) / 256.0F;
    const std::int32_t decay = at_least_one(ms_samples(voice.noise.decay_ms, rate));
    for (std::int32_t j = 0; j < n; ++j) {
      state ^= state << 13U;
      state ^= state >> 17U;
      state ^= state << 5U;
      const std::int64_t value = static_cast<std::int64_t>(state >> 8U) - 8388608;
      double noise = 0.0;  // exact: at most 25 bits
      if (voice.noise.colour == NoiseColour::bright) {
        noise = static_cast<double>(value - previous) / 16777216.0;
      } else if (voice.noise.colour == NoiseColour::dark) {
        noise = static_cast<double>(value + previous) / 16777216.0;
      } else {
        noise = static_cast<double>(value) / 8388608.0;
      }
      previous = value;
      float& v = s[static_cast<std::size_t>(j)];
      v = (static_cast<float>(noise) * a) * part_envelope(j, attack, decay) + v;
    }
  }
  const float peak = peak_of(s);
  if (peak > 0.0F) {
    for (float& v : s) v = v / peak;
  }
  const auto fade = static_cast<std::int32_t>(std::lround(220.0 * rate / 44100.0));
  for (std::int32_t i = n - fade; i < n; ++i) {
    float& v = s[static_cast<std::size_t>(i)];
    v = v * (static_cast<float>(i - (n - fade)) / -static_cast<float>(fade) + 1.0F);
  }
  return s;
}

std::size_t differing(const SampleBuffer& actual, const std::vector<float>& expected) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    count += same_result(actual[i], expected[i]) ? 0U : 1U;
  }
  return count;
}

TEST(TimbreReference, ANoteOfEveryFamilyAgreesWithTheModelToTheBit) {
  const struct {
    std::int32_t note;
    std::int32_t height;
    std::int32_t held_ms;
    std::int32_t rate;
  } notes[] = {
      {9, 4, 60, 44100},   // A4: every partial below half the rate
      {0, 7, 30, 8000},    // C7 at 8000: only the fundamental is below 4000 Hz
      {4, 2, 2, 48000},    // released in the attack of every slow family
      {11, 5, 40, 22050},  // a pitch that is not a multiple of 440
      {7, 3, 0, 16000},    // no held samples: the release alone
  };
  for (std::int32_t f = 0; f < family_count; ++f) {
    const auto family = static_cast<InstrumentFamily>(f);
    for (const auto& n : notes) {
      const float f0 = pitch(n.note, n.height);
      const std::int32_t held = ms_samples(n.held_ms, n.rate);
      const std::vector<float> expected = model_timbre_note(family, f0, held, n.rate);
      const SampleBuffer actual = render_timbre_note(family, f0, held, SampleRate{n.rate});
      ASSERT_EQ(actual.size(), expected.size()) << family_name(family);
      EXPECT_EQ(differing(actual, expected), 0U) << family_name(family) << " note " << n.note
                                                 << " height " << n.height << " at " << n.rate;
    }
  }
}

TEST(TimbreReference, ABentPitchAgreesWithTheModelToTheBit) {
  // A4 bent up a quarter tone and G2 down a tone, by the bend rule: the
  // pitch times 2^(float(bend) / 9830400).
  for (const auto& [note, height, cents] : {std::tuple{9, 4, 50}, std::tuple{7, 2, -200}}) {
    const float x = static_cast<float>(bend_of_cents(cents)) / 9830400.0F;
    const float f0 = pitch(note, height) * mpfr_exp2(x);
    for (const auto family : {InstrumentFamily::piano, InstrumentFamily::synth_effects}) {
      const SampleBuffer actual = render_timbre_note(family, f0, 1000, SampleRate{44100});
      EXPECT_EQ(differing(actual, model_timbre_note(family, f0, 1000, 44100)), 0U)
          << family_name(family) << " bent " << cents << " cents";
    }
  }
}

TEST(TimbreReference, EveryDrumKeyAgreesWithTheModelToTheBit) {
  // Every mapped key and an unmapped one at 44100; a key of every group
  // and the triangle at the lowest rate, where high tones sound octaves
  // lower, and at a high one.
  for (std::int32_t key = 26; key <= 88; ++key) {
    const auto k = static_cast<std::uint8_t>(key);
    const std::vector<float> expected = model_drum_note(k, 44100);
    const SampleBuffer actual = render_drum_note(k, SampleRate{44100});
    ASSERT_EQ(actual.size(), expected.size()) << key;
    EXPECT_EQ(differing(actual, expected), 0U) << "key " << key;
  }
  for (const std::int32_t rate : {8000, 96000}) {
    for (const std::uint8_t key : std::vector<std::uint8_t>{36, 38, 45, 42, 49, 39, 56, 81}) {
      const SampleBuffer actual = render_drum_note(key, SampleRate{rate});
      const std::vector<float> expected = model_drum_note(key, rate);
      ASSERT_EQ(actual.size(), expected.size()) << static_cast<int>(key) << " at " << rate;
      EXPECT_EQ(differing(actual, expected), 0U)
          << "key " << static_cast<int>(key) << " at " << rate;
    }
  }
}

}  // namespace
}  // namespace melody::detail
