// The instrument families' notes: every two families sound apart by their
// spectra or their attacks, the envelope's levels and lengths, the release
// after the note's end, the band limit, and the same bits on every kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "support/same_bits.h"
#include "synthesis/drum_kit.h"
#include "synthesis/envelope.h"
#include "synthesis/kernel.h"
#include "synthesis/timbre_note.h"
#include "synthesis/timbre_table.h"

namespace melody::detail {
namespace {

constexpr double pi = 3.14159265358979323846;

struct Measures {
  double even_to_odd_db = 0.0;  // energy of partials 2, 4, .. against 1, 3, .., clamped to +-30
  double centroid = 0.0;        // energy-weighted mean partial number
  double attack_ms = 0.0;       // until the running peak reaches 0.9 of the note's
};

// What a listener tells families by, measured on the samples alone: the
// energy at each of the 16 partials of f0 over the whole note under a Hann
// window, and the attack.
Measures measure(const SampleBuffer& s, double f0, double rate) {
  const std::size_t n = s.size();
  std::vector<double> windowed(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double step = 2.0 * pi * static_cast<double>(j) / static_cast<double>(n - 1);
    windowed[j] = (0.5 - 0.5 * std::cos(step)) * s[j];
  }
  std::vector<double> energy(17, 0.0);
  for (std::size_t h = 1; h <= 16; ++h) {
    // The phasor turns by a fixed angle a sample, by multiplication: cheap
    // under an emulator, and its drift over a note is far below the margins.
    const double turn = 2.0 * pi * static_cast<double>(h) * f0 / rate;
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
    energy[h] = re * re + im * im;
  }
  double even = 0.0;
  double odd = 0.0;
  double total = 0.0;
  double weighted = 0.0;
  for (std::size_t h = 1; h <= 16; ++h) {
    (h % 2 == 0 ? even : odd) += energy[h];
    total += energy[h];
    weighted += static_cast<double>(h) * energy[h];
  }
  Measures m;
  m.even_to_odd_db = std::clamp(10.0 * std::log10(even / odd), -30.0, 30.0);
  m.centroid = weighted / total;
  float peak = 0.0F;
  for (const float v : s) peak = std::max(peak, std::fabs(v));
  std::size_t reached = 0;
  while (std::fabs(s[reached]) < 0.9F * peak) ++reached;
  m.attack_ms = 1000.0 * static_cast<double>(reached) / rate;
  return m;
}

// The margins two families must differ by in at least one measure.
constexpr double even_odd_margin_db = 3.0;
constexpr double centroid_margin = 1.15;  // ratio
constexpr double attack_margin = 1.5;     // ratio, where the slower takes 10 ms or more
constexpr double audible_attack_ms = 10.0;

bool apart(const Measures& a, const Measures& b) {
  const double slow = std::max(a.attack_ms, b.attack_ms);
  const double fast = std::max(std::min(a.attack_ms, b.attack_ms), 1.0);
  return std::fabs(a.even_to_odd_db - b.even_to_odd_db) >= even_odd_margin_db ||
         std::max(a.centroid, b.centroid) / std::min(a.centroid, b.centroid) >= centroid_margin ||
         (slow >= audible_attack_ms && slow / fast >= attack_margin);
}

TEST(TimbreNote, EveryTwoFamiliesDifferInSpectrumOrAttack) {
  const float f0 = 440.0F;
  const std::int32_t held = 22050;  // half a second
  std::vector<Measures> measures;
  for (std::int32_t f = 0; f < family_count; ++f) {
    const SampleBuffer s =
        render_timbre_note(static_cast<InstrumentFamily>(f), f0, held, SampleRate{44100});
    measures.push_back(measure(s, f0, 44100.0));
  }
  std::size_t pairs = 0;
  for (std::size_t a = 0; a < measures.size(); ++a) {
    for (std::size_t b = a + 1; b < measures.size(); ++b) {
      ++pairs;
      const Measures& x = measures[a];
      const Measures& y = measures[b];
      EXPECT_TRUE(apart(x, y)) << family_name(static_cast<InstrumentFamily>(a)) << " ("
                               << x.even_to_odd_db << " dB, " << x.centroid << ", " << x.attack_ms
                               << " ms) and " << family_name(static_cast<InstrumentFamily>(b))
                               << " (" << y.even_to_odd_db << " dB, " << y.centroid << ", "
                               << y.attack_ms << " ms)";
    }
  }
  EXPECT_EQ(pairs, 120U);
}

TEST(TimbreNote, ProgramsMapToTheirFamilies) {
  const struct {
    std::int32_t program;
    InstrumentFamily family;
  } cases[] = {
      {0, InstrumentFamily::piano},
      {7, InstrumentFamily::piano},
      {8, InstrumentFamily::chromatic_percussion},
      {19, InstrumentFamily::organ},
      {24, InstrumentFamily::guitar},
      {33, InstrumentFamily::bass},
      {40, InstrumentFamily::strings},
      {48, InstrumentFamily::ensemble},
      {56, InstrumentFamily::brass},
      {71, InstrumentFamily::reed},
      {73, InstrumentFamily::pipe},
      {80, InstrumentFamily::synth_lead},
      {95, InstrumentFamily::synth_pad},
      {96, InstrumentFamily::synth_effects},
      {105, InstrumentFamily::ethnic},
      {118, InstrumentFamily::percussive},
      {127, InstrumentFamily::sound_effects},
      {128, InstrumentFamily::piano},
      {-1, InstrumentFamily::sound_effects},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(family_of_program(c.program), c.family) << c.program;
  }
}

TEST(TimbreNote, MillisecondsBecomeSamplesToTheNearestHalvesUp) {
  const struct {
    std::int32_t ms;
    std::int32_t rate;
    std::int32_t samples;
  } cases[] = {
      {1, 8000, 8}, {1, 44100, 44}, {1, 22050, 22},        {5, 22050, 110}, {10, 44100, 441},
      {1, 8500, 9}, {3, 8500, 26},  {700, 192000, 134400}, {0, 96000, 0},   {2000, 11025, 22050},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(samples_of_ms(c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
  }
  // Decay and release never come to 0 samples, which they divide by.
  const Envelope e = envelope_at_rate({0, 0, 128, 0}, 8000);
  EXPECT_EQ(e.attack, 0);
  EXPECT_EQ(e.decay, 1);
  EXPECT_EQ(e.release, 1);
  EXPECT_EQ(e.sustain, 0.5F);
}

TEST(TimbreNote, EnvelopeLevelsRiseFallAndRelease) {
  const Envelope e{4, 10, 0.5F, 4};
  const struct {
    std::int64_t j;
    float level;
  } held[] = {{0, 0.0F}, {1, 0.25F}, {2, 0.5F}, {4, 1.0F}, {14, 0.75F}, {24, 0.625F}};
  for (const auto& c : held) {
    EXPECT_EQ(held_level(e, c.j), c.level) << c.j;
  }
  // Far into the note the fall reaches the sustain level.
  EXPECT_EQ(held_level(e, 100000), 0.5F);
  const struct {
    std::int64_t k;
    float level;
  } released[] = {{0, 0.75F}, {1, 0.5625F}, {2, 0.375F}, {3, 0.1875F}};
  for (const auto& c : released) {
    EXPECT_EQ(release_level(e, 0.75F, c.k), c.level) << c.k;
  }
}

TEST(TimbreNote, TheReleaseSoundsAfterTheNoteEnds) {
  for (const std::int32_t rate : {8000, 22050}) {
    for (std::int32_t f = 0; f < family_count; ++f) {
      const auto family = static_cast<InstrumentFamily>(f);
      const std::int32_t held = rate / 10;
      const SampleBuffer s = render_timbre_note(family, 220.0F, held, SampleRate{rate});
      const Envelope e = envelope_at_rate(timbre_of(family).envelope, rate);
      ASSERT_EQ(static_cast<std::int64_t>(s.size()), timbre_note_length(family, held, {rate}));
      ASSERT_EQ(s.size(), static_cast<std::size_t>(held + e.release));
      // The tail holds sound, falling to nothing: its first tenth is louder
      // than its last, whose last sample is below 1 / release.
      const auto tenth = static_cast<std::size_t>(e.release / 10);
      float first = 0.0F;
      float last = 0.0F;
      for (std::size_t k = 0; k < tenth; ++k) {
        first = std::max(first, std::fabs(s[static_cast<std::size_t>(held) + k]));
        last = std::max(last, std::fabs(s[s.size() - 1 - k]));
      }
      EXPECT_GT(first, 0.0F) << family_name(family) << " at " << rate;
      EXPECT_LT(last, first) << family_name(family) << " at " << rate;
      EXPECT_LE(std::fabs(s.back()), 1.0F / static_cast<float>(e.release))
          << family_name(family) << " at " << rate;
    }
  }
}

TEST(TimbreNote, SoundingLengthIsTheSamplesEachTimbreRendersAndRefusesTheRest) {
  for (const std::int32_t rate : {8000, 44100}) {
    RenderSettings settings;
    settings.rate = SampleRate{rate};
    const PlacedNote plain{5, 1234, Note::G, 3, 1.0F};
    EXPECT_EQ(sounding_length(plain, settings), 1234);
    for (std::int32_t f = 0; f < family_count; ++f) {
      PlacedNote note = plain;
      note.timbre = static_cast<std::uint8_t>(1 + f);
      EXPECT_EQ(sounding_length(note, settings),
                timbre_note_length(static_cast<InstrumentFamily>(f), 1234, {rate}))
          << f << " at " << rate;
    }
    // A drum's length is its key's, (height + 1) * 12 + note, whatever the
    // note's own.
    for (const std::int64_t length : {0, 1, 1'000'000}) {
      const PlacedNote snare{0, length, Note::D, 2, 1.0F, 0, 0, drum_kit_timbre};
      EXPECT_EQ(sounding_length(snare, settings), drum_note_length(38, {rate}));
    }
  }
  RenderSettings settings;
  settings.rate = SampleRate{44100};
  const struct {
    RenderSettings settings;
    PlacedNote note;
    const char* message;
  } refused[] = {
      {RenderSettings{1, SampleRate{7999}},
       {},
       "sounding_length: sample rate 7999 is outside 8000 to 192000"},
      {settings, {0, 1, static_cast<Note>(12), 4, 1.0F}, "sounding_length: invalid note 12"},
      {settings, {0, 1, Note::C, 4, 1.0F, 0, 0, 18}, "sounding_length: invalid timbre 18"},
      {settings,
       {0, -1, Note::C, 4, 1.0F, 0, 0, 1},
       "sounding_length: a note with a negative length"},
  };
  for (const auto& r : refused) {
    try {
      static_cast<void>(sounding_length(r.note, r.settings));
      ADD_FAILURE() << "no error for " << r.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), r.message);
    }
  }
  EXPECT_THROW(static_cast<void>(
                   sounding_length({0, max_wav_samples + 1, Note::C, 4, 1.0F, 0, 0, 1}, settings)),
               std::length_error);
}

TEST(TimbreNote, PartialsAtOrAboveHalfTheRateAreLeftOut) {
  // C8 (4186 Hz) at 8000: even the fundamental is above 4000 Hz.
  const SampleBuffer silent =
      render_timbre_note(InstrumentFamily::strings, 4186.009F, 800, SampleRate{8000});
  ASSERT_EQ(silent.size(), static_cast<std::size_t>(800 + samples_of_ms(260, 8000)));
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0F; }));
  // 2000 Hz at 8000: the fundamental alone, partial 2 would be exactly 4000 Hz.
  // A pure sine's samples at a quarter of the rate repeat every 4.
  const SampleBuffer pure =
      render_timbre_note(InstrumentFamily::organ, 2000.0F, 800, SampleRate{8000});
  std::size_t nonzero = 0;
  for (std::size_t j = 0; j < 400; j += 2) {
    // Every other sample of a 2000 Hz sine at 8000 is a zero crossing,
    // within the sine's rounding of its phase.
    EXPECT_LT(std::fabs(pure[j]), 1e-3F) << j;
    nonzero += pure[j + 1] != 0.0F ? 1U : 0U;
  }
  EXPECT_EQ(nonzero, 200U);
}

TEST(TimbreNote, EveryKernelGivesTheScalarSamples) {
  // The partials and the peak run on the kernel; the vector kernels must
  // give the scalar one's bits, the lanes their sine leaves to the scalar
  // sine included (a long note's high partials pass 2^24 in phase).
  std::vector<Kernel> kernels;
  for (const Kernel k : {Kernel::portable, Kernel::avx2, Kernel::avx512}) {
    if (runs_here(k)) kernels.push_back(k);
  }
  if (kernels.empty()) {
    GTEST_SKIP() << "no vector kernel in this build";
  }
  const struct {
    InstrumentFamily family;
    float f0;
    std::int32_t held;
    std::int32_t rate;
  } notes[] = {
      {InstrumentFamily::brass, 311.12698F, 5000, 44100},
      {InstrumentFamily::sound_effects, 1975.5332F, 9001, 22050},
      {InstrumentFamily::organ, 65.406395F, 4095, 8000},
      {InstrumentFamily::strings, 4186.009F, 70000, 192000},
  };
  for (const auto& n : notes) {
    const SampleBuffer scalar =
        render_timbre_note(n.family, n.f0, n.held, SampleRate{n.rate}, Kernel::scalar);
    for (const Kernel kernel : kernels) {
      EXPECT_TRUE(testing_support::same_bits(
          render_timbre_note(n.family, n.f0, n.held, SampleRate{n.rate}, kernel), scalar))
          << family_name(n.family) << " on kernel " << static_cast<int>(kernel);
    }
  }
}

}  // namespace
}  // namespace melody::detail
