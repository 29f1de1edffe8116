#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "melody.h"
#include "support/reference_note.h"
#include "support/render_cases.h"
#include "support/same_bits.h"
#include "support/task_runners.h"
#include "synthesis/drum_kit.h"
#include "synthesis/kernel.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"
#include "synthesis/placed_mix.h"
#include "synthesis/score_renderer.h"
#include "synthesis/stream_renderer.h"
#include "synthesis/timbre_note.h"
#include "synthesis/timbre_table.h"

namespace melody::detail {
namespace {

using testing_support::random_notes;
using testing_support::render_cases;
using testing_support::RenderCase;
using testing_support::same_bits;

using testing_support::run_in_order;
using testing_support::run_in_reverse;
using testing_support::shuffled_runner;
using testing_support::Task;
using testing_support::threads_runner;

// Four threads taking tasks as they come, as a host's pool would.
const TaskRunner run_on_threads = threads_runner(4);

const TaskRunner runners[] = {run_in_order, run_in_reverse, run_on_threads};

// A note's samples as its timbre makes them, at 44100: the one timbre's
// for its length; an instrument's held for its length, its release after;
// a drum's by its key, whatever its length.
SampleBuffer timbre_reference(const PlacedNote& note, std::int32_t harmonics) {
  if (note.timbre == 0) {
    return render_note_samples(note, harmonics, fastest_kernel(), default_rate);
  }
  if (note.timbre == drum_kit_timbre) {
    return render_drum_note(
        static_cast<std::uint8_t>((note.height + 1) * 12 + static_cast<int>(note.note)),
        SampleRate{});
  }
  return render_timbre_note(static_cast<InstrumentFamily>(note.timbre - 1),
                            bent_frequency(note.note, note.height, note.bend),
                            static_cast<std::int32_t>(note.length), SampleRate{});
}

// The mix as the rule states it, one note after another over the whole
// output, then the running peak and the division. In two channels, note i
// adds (gain * left) * s[j] to the left and (gain * right) * s[j] to the
// right, and both channels are divided by the one peak of them all.
SampleBuffer reference_mix(const std::vector<PlacedNote>& notes, std::int64_t length,
                           std::int32_t harmonics, std::int32_t channels = 1) {
  SampleBuffer out(static_cast<std::size_t>(length * channels), 0.0F);
  for (const PlacedNote& note : notes) {
    const SampleBuffer s = timbre_reference(note, harmonics);
    const PanGains pan = pan_gains(note.pan);
    const float gains[2][2] = {{note.gain, note.gain},
                               {note.gain * pan.left, note.gain * pan.right}};
    for (std::int64_t i = 0; i < std::ssize(s) && note.start + i < length; ++i) {
      for (std::int32_t channel = 0; channel < channels; ++channel) {
        const float term = gains[channels - 1][channel] * s[static_cast<std::size_t>(i)];
        float& sample = out[static_cast<std::size_t>((note.start + i) * channels + channel)];
        sample = sample + term;
      }
    }
  }
  float peak = 0.0F;
  for (const float sample : out) {
    if (std::fabs(sample) > peak) {
      peak = std::fabs(sample);
    }
  }
  if (peak > 1.0F) {
    for (float& sample : out) {
      sample = sample / peak;
    }
  }
  return out;
}

RenderSettings in_channels(std::int32_t channels, std::int32_t harmonics = 3) {
  RenderSettings settings;
  settings.harmonics = harmonics;
  settings.channels = channels;
  return settings;
}

TEST(RenderScore, MixesLikeTheNoteByNoteSumForEveryLayoutAndRunner) {
  const MixLayout layouts[] = {
      {.stretch = 1, .window_bytes = 50, .window_notes = 1, .kept_bytes = 0},
      {.stretch = 7, .piece = 100, .window_bytes = 4000, .window_notes = 3, .kept_bytes = 6000},
      {.stretch = 64, .piece = 1, .window_bytes = 1, .window_notes = 1000, .kept_bytes = 1 << 20},
      {.stretch = 1000, .piece = 333, .window_bytes = 1 << 20, .window_notes = 5, .share = false},
      {}};
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<PlacedNote> notes = random_notes(seed, 40, 3000, 1500);
    const std::int64_t length = 3500;  // cuts some notes, misses the latest ones
    const SampleBuffer expected = reference_mix(notes, length, 3);
    for (const MixLayout& layout : layouts) {
      for (const TaskRunner& runner : runners) {
        EXPECT_TRUE(same_bits(render_score_in_layout(notes, length, 3, runner, layout), expected))
            << "seed " << seed << ", stretch " << layout.stretch << ", window "
            << layout.window_bytes << " bytes, " << layout.window_notes << " notes";
      }
    }
    EXPECT_TRUE(same_bits(render_score(notes, length, 3), expected)) << "seed " << seed;
  }
}

// The layouts that cut the work most differently: the default, windows of
// one note with nothing kept, small windows and a cap that keeps a few
// notes (so some are rendered again), and no sharing at all.
// Pieces of 1000 and 4096 samples render the long notes in pieces, and
// those alone in the output straight into it.
const MixLayout layouts_to_compare[] = {
    {},
    {.stretch = 333, .piece = 1000, .window_bytes = 1, .window_notes = 1, .kept_bytes = 0},
    {.stretch = 4096, .piece = 4096, .window_bytes = 20000, .window_notes = 7, .kept_bytes = 15000},
    {.stretch = 1 << 15,
     .piece = 50000,
     .window_bytes = 1 << 20,
     .window_notes = 64,
     .share = false},
};

TEST(RenderScore, MixesLikeTheReferenceForEveryNumberOfJobsRunnerAndLayout) {
  std::vector<std::pair<std::string, TaskRunner>> all_runners;
  for (int jobs = 1; jobs <= 8; ++jobs) {
    all_runners.emplace_back(std::to_string(jobs) + " threads", threads_runner(jobs));
  }
  all_runners.emplace_back("in reverse", run_in_reverse);
  all_runners.emplace_back("shuffled", shuffled_runner(99));
  for (const RenderCase& c : render_cases()) {
    for (const std::int32_t channels : {1, 2}) {
      const std::string name = std::string(c.name) + ", " + std::to_string(channels) + " channels";
      const SampleBuffer expected = reference_mix(c.notes, c.length, 3, channels);
      EXPECT_TRUE(same_bits(render_score(c.notes, c.length, in_channels(channels)), expected))
          << name;
      for (const auto& [runner_name, runner] : all_runners) {
        EXPECT_TRUE(
            same_bits(render_score(c.notes, c.length, in_channels(channels), runner), expected))
            << name << ", " << runner_name;
      }
      for (std::size_t layout = 0; layout < std::size(layouts_to_compare); ++layout) {
        for (const TaskRunner& runner : {threads_runner(3), shuffled_runner(5)}) {
          EXPECT_TRUE(
              same_bits(render_score_in_layout(c.notes, c.length, 3, runner,
                                               layouts_to_compare[layout], default_rate, channels),
                        expected))
              << name << ", layout " << layout;
        }
      }
    }
    // One channel never reads the pans, whatever asks for it.
    const SampleBuffer mono = reference_mix(c.notes, c.length, 3);
    EXPECT_TRUE(same_bits(render_score(c.notes, c.length, 3), mono)) << c.name;
    for (const std::int32_t channels : {0, 3, -2}) {
      EXPECT_TRUE(same_bits(render_score(c.notes, c.length, in_channels(channels)), mono))
          << c.name << ", channels " << channels;
    }
  }
}

// The pan law exactly: q = clamp(pan + 64, 1, 127) - 1, right =
// sine((q * H) / 126), left = sine(((126 - q) * H) / 126), each step in
// float. The expected gains were worked out to 200 bits and rounded once;
// sin in long double of the same argument, rounded to float, agrees.
TEST(PanLaw, GivesTheConstantPowerGainsOfTheRule) {
  const struct {
    std::int8_t pan;
    float left;
    float right;
  } cases[] = {
      {-128, 1.0F, 0.0F},  // clamped: as -64
      {-64, 1.0F, 0.0F},
      {-63, 1.0F, 0.0F},  // a MIDI pan of 1 is as hard left as 0
      {-1, 0x1.6e861ap-1F, 0x1.657f4cp-1F},
      {0, 0x1.6a09e6p-1F, 0x1.6a09e6p-1F},  // the centre: sin(pi / 4) in both
      {1, 0x1.657f4cp-1F, 0x1.6e861ap-1F},
      {62, 0x1.987f06p-7F, 0x1.fff5dp-1F},
      {63, 0.0F, 1.0F},
      {127, 0.0F, 1.0F},  // clamped: as 63
  };
  constexpr float quarter_turn = 0x1.921fb6p0F;
  for (const auto& c : cases) {
    const PanGains gains = pan_gains(c.pan);
    EXPECT_EQ(gains.left, c.left) << int{c.pan};
    EXPECT_EQ(gains.right, c.right) << int{c.pan};
    EXPECT_FALSE(std::signbit(gains.left) || std::signbit(gains.right)) << int{c.pan};
    const std::int32_t q = std::clamp(c.pan + 64, 1, 127) - 1;
    const float right_angle = static_cast<float>(q) * quarter_turn / 126.0F;
    const float left_angle = static_cast<float>(126 - q) * quarter_turn / 126.0F;
    EXPECT_EQ(static_cast<float>(std::sin(static_cast<long double>(right_angle))), c.right);
    EXPECT_EQ(static_cast<float>(std::sin(static_cast<long double>(left_angle))), c.left);
  }
}

// Every pan keeps the power: left^2 + right^2 within an ulp of 1, left
// falling and right rising from left to right, one side the mirror of the
// other.
TEST(PanLaw, KeepsThePowerAndMirrorsEveryPan) {
  PanGains before = pan_gains(-128);
  for (std::int32_t pan = -128; pan <= 127; ++pan) {
    const PanGains gains = pan_gains(static_cast<std::int8_t>(pan));
    const double power = double{gains.left} * gains.left + double{gains.right} * gains.right;
    EXPECT_NEAR(power, 1.0, 0x1p-23) << pan;
    EXPECT_LE(gains.left, before.left) << pan;
    EXPECT_GE(gains.right, before.right) << pan;
    if (pan >= -63 && pan <= 63) {
      const PanGains mirror = pan_gains(static_cast<std::int8_t>(-pan));
      EXPECT_EQ(gains.left, mirror.right) << pan;
      EXPECT_EQ(gains.right, mirror.left) << pan;
    }
    before = gains;
  }
}

// Both channels are divided by the one peak: a loud note hard left and a
// quiet one hard right come out at the ratio of their gains, the quiet one
// no louder for being alone in its channel.
TEST(RenderScore, DividesBothChannelsByTheOnePeak) {
  const std::int64_t n = 3000;
  const SampleBuffer s = render_note_samples(Note::A, 4, static_cast<std::int32_t>(n), 6);
  PlacedNote loud{0, n, Note::A, 4, 4.0F};
  loud.pan = -64;
  PlacedNote quiet{0, n, Note::A, 4, 0.5F};
  quiet.pan = 63;
  PlacedNote centre{0, n, Note::A, 4, 0.75F};
  const SampleBuffer out = render_score({loud, quiet}, n, in_channels(2, 6));
  ASSERT_EQ(out.size(), 2 * static_cast<std::size_t>(n));
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    // The peak is 4.0 (s peaks at 1.0), so the left is s, the right s / 8.
    ASSERT_EQ(out[2 * j], (0.0F + 4.0F * s[j]) / 4.0F) << j;
    ASSERT_EQ(out[2 * j + 1], (0.0F + 0.5F * s[j]) / 4.0F) << j;
  }
  // A quiet mix, (0.5 + 0.75) * sin(pi / 4) at most, is left as it is.
  const float half = pan_gains(0).left;
  quiet.pan = 0;
  const SampleBuffer soft = render_score({quiet, centre}, n, in_channels(2, 6));
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    const float sample = (0.0F + (0.5F * half) * s[j]) + (0.75F * half) * s[j];
    ASSERT_EQ(soft[2 * j], sample) << j;
    ASSERT_EQ(soft[2 * j + 1], sample) << j;
  }
}

TEST(RenderScore, ChordsMixAndNormaliseExactly) {
  const std::int64_t n = 3000;
  const SampleBuffer s = render_note_samples(Note::A, 4, static_cast<std::int32_t>(n), 6);
  float note_peak = 0.0F;
  for (const float sample : s) {
    note_peak = std::max(note_peak, std::fabs(sample));
  }
  ASSERT_EQ(note_peak, 1.0F);  // its loudest sample lies before the fade
  const auto placed = [&](float gain) { return PlacedNote{0, n, Note::A, 4, gain}; };
  SampleBuffer quarter = s;
  for (float& sample : quarter) {
    sample = 0.25F * sample;
  }
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
    SampleBuffer expected;
  } cases[] = {
      // 0.5 s + 0.5 s is s again, whose peak 1.0 is left alone.
      {"two halves", {placed(0.5F), placed(0.5F)}, s},
      // s + s peaks at exactly 2.0, and 2s / 2 is s.
      {"two full notes", {placed(1.0F), placed(1.0F)}, s},
      {"one doubled note", {placed(2.0F)}, s},
      // A quiet mix is not raised to 1.0.
      {"one quiet note", {placed(0.25F)}, quarter},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same_bits(render_score(c.notes, n, 6), c.expected)) << c.name;
  }
}

TEST(RenderScore, CutsANoteAtTheEndAndLeavesSilenceAsPositiveZero) {
  const SampleBuffer whole = render_note_samples(Note::E, 3, 1000, 4);
  const std::vector<PlacedNote> notes = {
      {500, 1000, Note::E, 3, 1.0F},  // reaches past the end
      {800, 10, Note::C, 4, 1.0F},    // starts at the end
      {std::numeric_limits<std::int64_t>::max(), max_wav_samples, Note::C, 4, 1.0F},
  };
  const SampleBuffer out = render_score(notes, 800, 4);
  ASSERT_EQ(out.size(), 800U);
  for (std::size_t i = 0; i < 500; ++i) {
    ASSERT_EQ(out[i], 0.0F) << i;
    ASSERT_FALSE(std::signbit(out[i])) << i;
  }
  // The first 300 samples of the whole note: not a shorter note's fade.
  EXPECT_EQ(std::memcmp(out.data() + 500, whole.data(), 300 * sizeof(float)), 0);
  EXPECT_TRUE(render_score({}, 0, 8).empty());
}

TEST(RenderScore, RefusesBadArgumentsBeforeAnySynthesis) {
  const PlacedNote fine{0, 44100, Note::A, 4, 1.0F};
  const auto with = [&](PlacedNote bad) { return std::vector<PlacedNote>{fine, fine, bad}; };
  const auto invalid_note = static_cast<Note>(12);
  const auto negative_note = static_cast<Note>(-1);
  const auto timbre_of = [](int timbre) {
    PlacedNote note{0, 10, Note::C, 4, 1.0F};
    note.timbre = static_cast<std::uint8_t>(timbre);
    return note;
  };
  PlacedNote held_to_the_limit{0, max_wav_samples, Note::C, 4, 1.0F};
  held_to_the_limit.timbre = 1;
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
    std::int64_t length;
    bool length_error;  // else std::invalid_argument
    std::int32_t channels = 1;
  } cases[] = {
      {"negative output length", {fine}, -1, false},
      {"output past the WAV limit", {fine}, max_wav_samples + 1, true},
      {"two channels past the WAV limit", {fine}, max_wav_samples / 2 + 1, true, 2},
      {"negative length in two channels", {fine}, -1, false, 2},
      {"note above B", with({0, 10, invalid_note, 4, 1.0F}), 100, false},
      {"note below C", with({0, 10, negative_note, 4, 1.0F}), 100, false},
      {"negative start", with({-1, 10, Note::C, 4, 1.0F}), 100, false},
      {"negative note length", with({0, -1, Note::C, 4, 1.0F}), 100, false},
      {"note past the WAV limit", with({0, max_wav_samples + 1, Note::C, 4, 1.0F}), 100, true},
      {"timbre above the drum kit", with(timbre_of(18)), 100, false},
      {"an instrument's release past the WAV limit", with(held_to_the_limit), 100, true},
  };
  for (const auto& c : cases) {
    int calls = 0;
    const TaskRunner counting = [&](std::size_t count, const Task& task) {
      ++calls;
      run_in_order(count, task);
    };
    const RenderSettings settings = in_channels(c.channels, 8);
    if (c.length_error) {
      EXPECT_THROW(render_score(c.notes, c.length, settings, counting), std::length_error)
          << c.name;
    } else {
      EXPECT_THROW(render_score(c.notes, c.length, settings, counting), std::invalid_argument)
          << c.name;
    }
    EXPECT_EQ(calls, 0) << c.name;
  }
  EXPECT_THROW(render_score({fine}, 100, 8, TaskRunner{}), std::invalid_argument);
}

// What each timbre sounds beyond its note: an instrument its release,
// then nothing; a drum its whole sound, however short its note. Drums
// alone are sound, not silence, in every renderer.
TEST(RenderScore, InstrumentsRingOnForTheirReleaseAndDrumsSoundHoweverShort) {
  const struct {
    const char* name;
    PlacedNote note;
    std::uint8_t timbre;
    std::int64_t sounds;  // samples from the start, at 44100
  } cases[] = {
      {"piano", {100, 2000, Note::C, 4, 1.0F}, 1, 2000 + 5292},   // 120 ms
      {"organ", {100, 2000, Note::C, 4, 1.0F}, 3, 2000 + 1764},   // 40 ms
      {"guitar", {100, 500, Note::E, 3, 1.0F}, 4, 500 + 3969},    // 90 ms
      {"kick", {100, 0, Note::C, 2, 1.0F}, drum_kit_timbre, -1},  // the drum's own length
      {"hi-hat", {100, 90000, Note::F_sharp, 2, 1.0F}, drum_kit_timbre, -1},
  };
  for (const auto& c : cases) {
    PlacedNote note = c.note;
    note.timbre = c.timbre;
    const std::int64_t sounds =
        c.sounds >= 0
            ? c.sounds
            : drum_note_length(
                  static_cast<std::uint8_t>((note.height + 1) * 12 + static_cast<int>(note.note)),
                  SampleRate{});
    const std::int64_t length = note.start + sounds + 500;
    const RenderSettings settings = in_channels(1);
    const SampleBuffer out = render_score({note}, length, settings);
    const auto energy = [&](std::int64_t from, std::int64_t to) {
      double sum = 0.0;
      for (std::int64_t i = from; i < to; ++i) {
        sum += double{out[static_cast<std::size_t>(i)]} * out[static_cast<std::size_t>(i)];
      }
      return sum;
    };
    EXPECT_GT(energy(note.start, note.start + sounds), 1.0) << c.name;
    if (c.timbre != drum_kit_timbre) {
      // The release: sound after the held end, falling to silence.
      const std::int64_t held_end = note.start + note.length;
      EXPECT_GT(energy(held_end, held_end + (sounds - note.length) / 4), 0.0) << c.name;
    }
    EXPECT_EQ(energy(0, note.start), 0.0) << c.name;
    EXPECT_EQ(energy(note.start + sounds, length), 0.0) << c.name;
    // The same bytes from the stream and in two channels' sum.
    std::vector<float> streamed;
    stream_score({note}, length, settings, run_in_order,
                 [&](const float* samples, std::size_t count) {
                   streamed.insert(streamed.end(), samples, samples + count);
                 });
    EXPECT_TRUE(same_bits(streamed, out)) << c.name;
  }
  // Refused alike by every renderer.
  PlacedNote bad{0, 10, Note::C, 4, 1.0F};
  bad.timbre = 18;
  EXPECT_THROW(
      stream_score({bad}, 100, RenderSettings{}, run_in_order, [](const float*, std::size_t) {}),
      std::invalid_argument);
  EXPECT_THROW(SplitRender(Schedule{{bad}, 100}, RenderSettings{}), std::invalid_argument);
}

TEST(RenderScore, FaultsOfTheRunnerReachTheCaller) {
  const std::vector<PlacedNote> notes = {{0, 100, Note::A, 4, 1.0F}, {50, 100, Note::C, 4, 1.0F}};
  const TaskRunner skipping = [](std::size_t count, const Task& task) {
    run_in_order(count - 1, task);
  };
  EXPECT_THROW(render_score(notes, 200, 2, skipping), std::logic_error);
  const TaskRunner failing = [](std::size_t, const Task&) { throw std::runtime_error("pool"); };
  EXPECT_THROW(render_score(notes, 200, 2, failing), std::runtime_error);
  // Numbers past the count are not tasks.
  const TaskRunner overrunning = [](std::size_t count, const Task& task) {
    run_in_order(count + 3, task);
  };
  EXPECT_TRUE(same_bits(render_score(notes, 200, 2, overrunning), render_score(notes, 200, 2)));
}

// A bent note alone is create_note's rule at the bent pitch, the pitch
// times 2^(float(bend) / 9830400) worked out apart (the exponential in
// long double, rounded once), in every renderer and by every path a note
// takes: whole, in pieces, straight into the output, made twice while
// streaming, or in a split render's pieces; and in two channels at the
// centre, each at sin(pi / 4).
TEST(RenderScore, EveryRendererSoundsABentNoteAtItsBentPitch) {
  const std::int32_t bends[] = {1,          -1,          bend_of_cents(100),
                                8191 * 200, -8192 * 200, bend_of_cents(-1200) - 8192 * 1200,
                                8192 * 37};
  const std::int64_t n = max_piece_samples + 4000;  // two pieces of a split render
  const MixLayout in_pieces{.piece = 1000};
  const StreamLayout made_twice{.piece = 1000, .window_bytes = 1, .hold_bytes = 0};
  for (const std::int32_t bend : bends) {
    const float octaves = static_cast<float>(bend) / 9830400.0F;
    const auto factor = static_cast<float>(std::exp2(static_cast<long double>(octaves)));
    const float f0 = base_frequency(Note::F, 3) * factor;
    const SampleBuffer s =
        testing_support::reference_note_at(f0, static_cast<std::int32_t>(n), 3, 44100, 220);
    SampleBuffer expected(s.size());
    for (std::size_t j = 0; j < s.size(); ++j) {
      expected[j] = 0.0F + 1.0F * s[j];
    }
    PlacedNote placed{0, n, Note::F, 3, 1.0F};
    placed.bend = bend;
    const std::vector<PlacedNote> notes = {placed};
    const std::string name = "bend " + std::to_string(bend);
    EXPECT_TRUE(same_bits(render_score(notes, n, 3), expected)) << name;
    EXPECT_TRUE(same_bits(render_score_in_layout(notes, n, 3, run_in_reverse, in_pieces), expected))
        << name << ", in pieces";
    SampleBuffer streamed;
    const SampleSink sink = [&](const float* samples, std::size_t count) {
      streamed.insert(streamed.end(), samples, samples + count);
    };
    stream_score_in_layout("test", notes, n, 3, run_in_reverse, sink, 1.0F, made_twice);
    EXPECT_TRUE(same_bits(streamed, expected)) << name << ", made twice";
    SplitRender split(Schedule{notes, n}, in_channels(1));
    ASSERT_TRUE(split.plan_window(std::int64_t{1} << 30, 16));
    ASSERT_EQ(split.pieces().size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(split.pieces()[i].bend, bend);
      split.take_peak(
          0, i, render_note_piece(split.pieces()[i], in_channels(1), split.piece_samples(0, i)));
    }
    split.mix_window();
    EXPECT_TRUE(same_bits(split.finish(), expected)) << name << ", split";
    const SampleBuffer stereo = render_score(notes, n, in_channels(2));
    const float centre = pan_gains(0).left;
    ASSERT_EQ(stereo.size(), 2 * s.size());
    for (std::size_t j = 0; j < s.size(); ++j) {
      ASSERT_EQ(stereo[2 * j], 0.0F + (1.0F * centre) * s[j]) << name << ", sample " << j;
      ASSERT_EQ(stereo[2 * j + 1], stereo[2 * j]) << name << ", sample " << j;
    }
  }
}

}  // namespace
}  // namespace melody::detail
