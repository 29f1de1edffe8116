// The drum kit: the General MIDI keys in their groups, every key sounding
// at every rate, noise that is the same sequence for the same key and
// another for another, and groups that sound apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "melody.h"
#include "support/same_bits.h"
#include "synthesis/drum_kit.h"
#include "synthesis/envelope.h"
#include "synthesis/noise.h"

namespace melody::detail {
namespace {

constexpr double pi = 3.14159265358979323846;

TEST(DrumKit, GeneralMidiKeysFallInTheirGroups) {
  const struct {
    DrumGroup group;
    std::vector<std::uint8_t> keys;
  } groups[] = {
      {DrumGroup::kick, {35, 36}},
      {DrumGroup::snare, {38, 40}},
      {DrumGroup::tom, {41, 43, 45, 47, 48, 50, 86, 87}},
      {DrumGroup::hi_hat, {42, 44, 46}},
      {DrumGroup::cymbal, {49, 51, 52, 53, 55, 57, 59}},
      {DrumGroup::clap, {28, 39}},
      {DrumGroup::other, {0, 26, 27, 37, 54, 56, 58, 60, 64, 69, 75, 81, 85, 88, 127}},
  };
  for (const auto& g : groups) {
    for (const std::uint8_t key : g.keys) {
      EXPECT_EQ(drum_group_of_key(key), g.group)
          << static_cast<int>(key) << " is not " << drum_group_name(g.group);
    }
  }
  // Keys outside the map are the metronome's click.
  for (const std::uint8_t key : std::vector<std::uint8_t>{0, 26, 88, 127}) {
    EXPECT_TRUE(testing_support::same_bits(render_drum_note(key, SampleRate{22050}),
                                           render_drum_note(33, SampleRate{22050})))
        << static_cast<int>(key);
  }
}

TEST(DrumKit, EveryKeySoundsAtLowRates) {
  // The lowest rates, where high tones move down and the fade is shortest;
  // the golden hashes hold every key at 44100 to its bits.
  for (const std::int32_t rate : {8000, 16000}) {
    // Keys below 27 and above 87 are key 33 (see above): 26 and 88 stand for them.
    for (std::int32_t key = 26; key <= 88; ++key) {
      const auto k = static_cast<std::uint8_t>(key);
      const SampleBuffer s = render_drum_note(k, SampleRate{rate});
      ASSERT_EQ(static_cast<std::int64_t>(s.size()), drum_note_length(k, SampleRate{rate}));
      ASSERT_EQ(s.size(), static_cast<std::size_t>(samples_of_ms(drum_voice(k).length_ms, rate)));
      float peak = 0.0F;
      double energy = 0.0;
      for (const float v : s) {
        peak = std::max(peak, std::fabs(v));
        energy += static_cast<double>(v) * v;
      }
      // Normalised to its peak, and not a click alone: its mean square over
      // the first 50 ms is that of a sound.
      EXPECT_EQ(peak, 1.0F) << key << " at " << rate;
      const std::size_t early =
          std::min<std::size_t>(s.size(), static_cast<std::size_t>(rate / 20));
      double early_energy = 0.0;
      for (std::size_t j = 0; j < early; ++j) early_energy += static_cast<double>(s[j]) * s[j];
      EXPECT_GT(early_energy / static_cast<double>(early), 0.003) << key << " at " << rate;
      // It ends in silence: the fade leaves the last sample at most 1/L of the peak.
      EXPECT_LE(std::fabs(s.back()), 1.0F / 40.0F) << key << " at " << rate;
      EXPECT_GT(energy, 0.0);
    }
  }
}

TEST(DrumKit, NoiseIsTheSameSequenceForTheSameKey) {
  // Key 0's seed is 0x9E3779B9; xorshift32 (13, 17, 5) worked by hand.
  NoiseGenerator generator(0);
  EXPECT_EQ(generator.next_state(), 0x510C4619U);
  EXPECT_EQ(generator.next(), 6303317);  // 0xE02E553E >> 8, less 2^23
  EXPECT_EQ(generator.next(), -280177);  // 0x7BB98F3A
  // Every key starts its own sequence.
  std::set<std::uint32_t> firsts;
  for (std::uint32_t key = 0; key < 128; ++key) {
    firsts.insert(NoiseGenerator(key).next_state());
  }
  EXPECT_EQ(firsts.size(), 128U);
  // The same key renders the same samples again; a snare's noise is not a
  // hand clap's even where both are only noise.
  for (const std::uint8_t key : std::vector<std::uint8_t>{38, 39, 42, 49, 70}) {
    EXPECT_TRUE(testing_support::same_bits(render_drum_note(key, SampleRate{44100}),
                                           render_drum_note(key, SampleRate{44100})))
        << static_cast<int>(key);
  }
  EXPECT_FALSE(testing_support::same_bits(render_drum_note(69, SampleRate{44100}),
                                          render_drum_note(82, SampleRate{44100})));
}

struct DrumMeasures {
  double centroid_hz = 0.0;  // of the first 2048 samples, Hann window
  double ring_ms = 0.0;      // until the last sample at a tenth of the peak or more
};

DrumMeasures measure(const SampleBuffer& s, double rate) {
  const std::size_t n = std::min<std::size_t>(2048, s.size());
  std::vector<double> windowed(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double step = 2.0 * pi * static_cast<double>(j) / static_cast<double>(n - 1);
    windowed[j] = (0.5 - 0.5 * std::cos(step)) * s[j];
  }
  double total = 0.0;
  double weighted = 0.0;
  for (std::size_t bin = 1; bin < n / 2; ++bin) {
    // A phasor turned by multiplication, as cheap under an emulator as natively.
    const double turn = 2.0 * pi * static_cast<double>(bin) / static_cast<double>(n);
    const double turn_re = std::cos(turn);
    const double turn_im = std::sin(turn);
    double phasor_re = 1.0;
    double phasor_im = 0.0;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      re += windowed[j] * phasor_re;
      im += windowed[j] * phasor_im;
      const double next_re = phasor_re * turn_re - phasor_im * turn_im;
      phasor_im = phasor_re * turn_im + phasor_im * turn_re;
      phasor_re = next_re;
    }
    const double e = re * re + im * im;
    total += e;
    weighted += e * static_cast<double>(bin) * rate / static_cast<double>(n);
  }
  std::size_t last = 0;
  for (std::size_t j = 0; j < s.size(); ++j) {
    if (std::fabs(s[j]) >= 0.1F) last = j;
  }
  return {weighted / total, 1000.0 * static_cast<double>(last) / rate};
}

TEST(DrumKit, GroupsSoundApartInBrightnessOrRing) {
  // One key a group; each two differ in spectral centroid by a ratio of
  // 1.3 or in how long they ring by 1.5.
  const struct {
    const char* name;
    std::uint8_t key;
  } keys[] = {{"kick", 36},   {"snare", 38}, {"tom", 45},    {"hi_hat", 42},
              {"cymbal", 49}, {"clap", 39},  {"cowbell", 56}};
  std::vector<DrumMeasures> measures;
  for (const auto& k : keys) {
    measures.push_back(measure(render_drum_note(k.key, SampleRate{44100}), 44100.0));
  }
  for (std::size_t a = 0; a < measures.size(); ++a) {
    for (std::size_t b = a + 1; b < measures.size(); ++b) {
      const DrumMeasures& x = measures[a];
      const DrumMeasures& y = measures[b];
      const double brightness =
          std::max(x.centroid_hz, y.centroid_hz) / std::min(x.centroid_hz, y.centroid_hz);
      const double ring =
          std::max(x.ring_ms, y.ring_ms) / std::max(1.0, std::min(x.ring_ms, y.ring_ms));
      EXPECT_TRUE(brightness >= 1.3 || ring >= 1.5)
          << keys[a].name << " (" << x.centroid_hz << " Hz, " << x.ring_ms << " ms) and "
          << keys[b].name << " (" << y.centroid_hz << " Hz, " << y.ring_ms << " ms)";
    }
  }
  // A kick is dark and a hi-hat bright.
  EXPECT_LT(measures[0].centroid_hz, 300.0);
  EXPECT_GT(measures[3].centroid_hz, 5000.0);
}

}  // namespace
}  // namespace melody::detail
