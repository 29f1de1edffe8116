#include <gtest/gtest.h>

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
#include "support/render_cases.h"
#include "support/same_bits.h"
#include "support/task_runners.h"
#include "synthesis/division_bound.h"
#include "synthesis/placed_mix.h"
#include "synthesis/stream_renderer.h"

namespace melody::detail {
namespace {

using testing_support::random_notes;
using testing_support::render_cases;
using testing_support::RenderCase;
using testing_support::same_bits;

using testing_support::run_in_order;
using testing_support::run_in_reverse;
using testing_support::shuffled_runner;
using testing_support::threads_runner;

// Everything a sink was handed, checking that no call is empty and that
// each holds whole frames of its channels.
struct Collected {
  explicit Collected(std::int32_t count = 1) : channels(static_cast<std::size_t>(count)) {}
  SampleBuffer samples;
  int empty_calls = 0;
  int split_frames = 0;
  std::size_t channels;
  SampleSink sink() {
    return [this](const float* data, std::size_t count) {
      empty_calls += count == 0 ? 1 : 0;
      split_frames += count % channels == 0 ? 0 : 1;
      samples.insert(samples.end(), data, data + count);
    };
  }
};

RenderSettings in_channels(std::int32_t channels, std::int32_t harmonics = 3) {
  RenderSettings settings;
  settings.harmonics = harmonics;
  settings.channels = channels;
  return settings;
}

// The default, and layouts that cut rounds, windows, notes and the mixing
// of stretches into pieces of few samples: windows of one note, nothing
// kept, notes larger than a window held while a few fit and made twice
// beyond, every note made twice, and no sharing.
const StreamLayout layouts[] = {
    {},
    {.stretch = 7,
     .piece = 100,
     .round_stretches = 3,
     .window_bytes = 4000,
     .window_notes = 2,
     .kept_bytes = 0,
     .mix_slice = 3,
     .hold_bytes = 30000},
    {.stretch = 333,
     .piece = 1000,
     .round_stretches = 1,
     .window_bytes = 1,
     .window_notes = 1,
     .mix_slice = 100,
     .hold_bytes = 0},
    {.stretch = 4096,
     .piece = 4096,
     .round_stretches = 5,
     .window_bytes = 20000,
     .window_notes = 7,
     .kept_bytes = 15000},
    {.stretch = 1000,
     .piece = 333,
     .round_stretches = 1000,
     .window_bytes = 1 << 20,
     .window_notes = 64,
     .share = false,
     .mix_slice = 1000},
};

// Both passes, as a host that can write its output again makes them.
SampleBuffer stream_in_two_passes(const RenderCase& c, const TaskRunner& runner,
                                  const StreamLayout& layout, std::int32_t channels) {
  Collected first(channels);
  const float peak = stream_score_in_layout("test", c.notes, c.length, 3, runner, first.sink(),
                                            1.0F, layout, default_rate, channels);
  EXPECT_EQ(first.empty_calls, 0) << c.name;
  EXPECT_EQ(first.split_frames, 0) << c.name;
  if (!(peak > 1.0F)) {
    return first.samples;
  }
  Collected second(channels);
  EXPECT_EQ(stream_score_in_layout("test", c.notes, c.length, 3, runner, second.sink(), peak,
                                   layout, default_rate, channels),
            peak)
      << c.name;
  EXPECT_EQ(second.split_frames, 0) << c.name;
  return second.samples;
}

// Both passes as stream_divided_in_layout makes them, keeping the first
// pass's mix where it fits: handing the first pass on and restarting where
// the peak passes 1.0, or handing on only the second.
SampleBuffer stream_divided(const RenderCase& c, const TaskRunner& runner,
                            const StreamLayout& layout, std::int32_t channels, bool restarts) {
  Collected collected(channels);
  const SampleSink nowhere = [](const float*, std::size_t) {};
  const DividedPasses passes{restarts ? collected.sink() : nowhere, restarts,
                             [&] { collected.samples.clear(); }, collected.sink()};
  stream_divided_in_layout("test", c.notes, c.length, 3, runner, passes, layout, default_rate,
                           channels);
  EXPECT_EQ(collected.empty_calls, 0) << c.name;
  EXPECT_EQ(collected.split_frames, 0) << c.name;
  return collected.samples;
}

// The longest score that the layout of the smallest rounds streams.
constexpr std::int64_t max_tiny_round_length = 100000;

// Each test of a render in one channel and in two.
class StreamInChannels : public testing::TestWithParam<std::int32_t> {};

INSTANTIATE_TEST_SUITE_P(Channels, StreamInChannels, testing::Values(1, 2));

TEST_P(StreamInChannels, StreamScoreHandsOnRenderScoresSamplesForEveryLayoutRunnerAndNumberOfJobs) {
  const std::int32_t channels = GetParam();
  const RenderSettings settings = in_channels(channels);
  std::vector<std::pair<std::string, TaskRunner>> runners = {
      {"in order", run_in_order}, {"in reverse", run_in_reverse}, {"shuffled", shuffled_runner(3)}};
  // Threads start anew for every round, so a few counts stand for all.
  for (const int jobs : {1, 2, 4, 7, 15}) {
    runners.emplace_back(std::to_string(jobs) + " threads", threads_runner(jobs));
  }
  for (const RenderCase& c : render_cases()) {
    const SampleBuffer expected = render_score(c.notes, c.length, settings);
    for (const auto& [runner_name, runner] : runners) {
      Collected streamed(channels);
      stream_score(c.notes, c.length, settings, runner, streamed.sink());
      EXPECT_TRUE(same_bits(streamed.samples, expected)) << c.name << ", " << runner_name;
      EXPECT_EQ(streamed.split_frames, 0) << c.name << ", " << runner_name;
    }
    // Handed on by a host that can take it back, in one pass or two.
    Collected restarted(channels);
    stream_score_with_restart(c.notes, c.length, settings, threads_runner(3), restarted.sink(),
                              [&] { restarted.samples.clear(); });
    EXPECT_TRUE(same_bits(restarted.samples, expected)) << c.name << ", with restart";
    for (std::size_t layout = 0; layout < std::size(layouts); ++layout) {
      // Rounds of 21 samples over a long score start threads thousands of
      // times and prove no more than the shorter scores do.
      if (layout == 1 && c.length > max_tiny_round_length) {
        continue;
      }
      for (const TaskRunner& runner : {threads_runner(2), shuffled_runner(5)}) {
        EXPECT_TRUE(same_bits(stream_in_two_passes(c, runner, layouts[layout], channels), expected))
            << c.name << ", layout " << layout;
      }
      // The form of the passes matters less than the layout: one a layout.
      const bool restarts = layout % 2 == 1;
      EXPECT_TRUE(same_bits(
          stream_divided(c, threads_runner(3), layouts[layout], channels, restarts), expected))
          << c.name << ", layout " << layout << (restarts ? ", restarted" : ", divided");
    }
  }
}

// A note without partials has a peak of 0, which divides nothing: it is
// silence also where it is rendered in pieces or too large to hold. Each
// layout takes one of the two notes, or both, by one of those paths.
TEST(StreamScore, ANoteWithoutPartialsIsSilenceWhereverItIsRendered) {
  const std::vector<PlacedNote> notes = {{0, 300000, Note::A, 4, 1.0F},
                                         {10, 5000, Note::C, 4, 0.5F}};
  const SampleBuffer expected = render_score(notes, 310000, 0);
  for (std::size_t layout = 0; layout < std::size(layouts); ++layout) {
    Collected streamed;
    stream_score_in_layout("test", notes, 310000, 0, run_in_order, streamed.sink(), 1.0F,
                           layouts[layout]);
    EXPECT_TRUE(same_bits(streamed.samples, expected)) << "layout " << layout;
  }
}

// A loud mix is divided from the first pass's mix where the whole of it
// fits hold_bytes beside the notes held, and made again where it does not;
// a note larger than a window is held within what the kept mix leaves.
// Counted in samples of notes synthesised: 20000 of the long note, 5000 of
// the short, for a mix of 25000 frames (100000 bytes a channel).
TEST(StreamDivided, KeepsTheMixWhereItFitsAndMakesNothingTwice) {
  const std::vector<PlacedNote> notes = {{0, 20000, Note::A, 4, 1.0F},
                                         {1000, 5000, Note::E, 5, 1.0F}};
  const struct {
    const char* name;
    std::int32_t channels;
    std::int64_t hold_bytes;
    std::int64_t synthesised;
  } cases[] = {
      {"mix and long note kept", 1, 180000, 25000},
      {"mix kept, long note made twice", 1, 150000, 45000},
      {"mix too large, long note held in each pass", 1, 90000, 50000},
      {"nothing held", 1, 0, 90000},
      {"two channels: mix and long note kept", 2, 280000, 25000},
      {"two channels: mix kept, long note made twice", 2, 250000, 45000},
      {"two channels: mix too large", 2, 150000, 50000},
      {"two channels: nothing held", 2, 0, 90000},
  };
  for (const auto& c : cases) {
    const StreamLayout layout{.window_bytes = 40000, .hold_bytes = c.hold_bytes};
    const SampleBuffer expected = render_score(notes, 25000, in_channels(c.channels));
    for (const bool restarts : {false, true}) {
      Collected collected(c.channels);
      const SampleSink nowhere = [](const float*, std::size_t) {};
      int restart_calls = 0;
      const DividedPasses passes{restarts ? collected.sink() : nowhere, restarts,
                                 [&] {
                                   ++restart_calls;
                                   collected.samples.clear();
                                 },
                                 collected.sink()};
      std::int64_t synthesised = 0;
      stream_divided_in_layout("test", notes, 25000, 3, shuffled_runner(3), passes, layout,
                               default_rate, c.channels, &synthesised);
      EXPECT_EQ(synthesised, c.synthesised) << c.name << (restarts ? ", restarted" : "");
      EXPECT_EQ(restart_calls, 1) << c.name;
      EXPECT_TRUE(same_bits(collected.samples, expected))
          << c.name << (restarts ? ", restarted" : "");
    }
  }
  // A quiet mix is handed on in its one pass and kept nowhere.
  const std::vector<PlacedNote> quiet = {{0, 20000, Note::A, 4, 0.5F},
                                         {1000, 5000, Note::E, 5, 0.5F}};
  Collected collected;
  std::int64_t synthesised = 0;
  stream_divided_in_layout("test", quiet, 25000, 3, run_in_order,
                           DividedPasses{collected.sink(), true, [] { ADD_FAILURE(); }, nullptr},
                           StreamLayout{}, default_rate, 1, &synthesised);
  EXPECT_EQ(synthesised, 25000);
  EXPECT_TRUE(same_bits(collected.samples, render_score(quiet, 25000, 3)));
}

TEST(StreamScore, AFirstPassStopsHandingOnOnceThePeakPassesOne) {
  // Two full notes at once peak at 2.0: render_score halves them.
  const std::vector<PlacedNote> notes = {{0, 40000, Note::A, 4, 1.0F},
                                         {0, 40000, Note::A, 4, 1.0F}};
  const StreamLayout small_rounds{.stretch = 1000, .round_stretches = 1};
  Collected first;
  const float peak = stream_score_in_layout("test", notes, 40000, 2, run_in_order, first.sink(),
                                            1.0F, small_rounds);
  EXPECT_EQ(peak, 2.0F);
  // Only rounds before the first loud one came: none, as the note's
  // loudest samples come early.
  EXPECT_LT(first.samples.size(), 40000U);
  for (const float sample : first.samples) {
    ASSERT_LE(std::fabs(sample), 1.0F);
  }
  Collected second;
  stream_score_pass(notes, 40000, 2, run_in_order, second.sink(), peak);
  EXPECT_TRUE(same_bits(second.samples, render_score(notes, 40000, 2)));
}

// A stem of a mix that stays within full scale may pass it on its own:
// divided by the mix's 1.0, every sample of it is handed on.
TEST(StreamScore, APartIsHandedOnWholeDividedByTheMixsDivisor) {
  const std::vector<PlacedNote> one = {{0, 40000, Note::A, 4, 1.0F}};
  const std::vector<PlacedNote> two = {one[0], one[0]};
  const SampleBuffer s = render_score(one, 40000, 2);
  SampleBuffer doubled(s.size());
  for (std::size_t j = 0; j < s.size(); ++j) {
    doubled[j] = (0.0F + 1.0F * s[j]) + 1.0F * s[j];
  }
  for (const std::int32_t channels : {1, 2}) {
    RenderSettings settings = in_channels(channels);
    settings.harmonics = 2;
    Collected whole(channels);
    EXPECT_EQ(stream_score_part(two, 40000, settings, run_in_reverse, whole.sink(), 1.0F),
              channels == 1 ? 2.0F : 2.0F * pan_gains(0).left);
    if (channels == 1) {
      EXPECT_TRUE(same_bits(whole.samples, doubled));
    } else {
      EXPECT_EQ(whole.samples.size(), 2 * s.size());
    }
    // Divided by a mix's peak, a part is the pass of that divisor.
    Collected divided(channels);
    Collected pass(channels);
    stream_score_part(two, 40000, settings, run_in_order, divided.sink(), 2.0F);
    stream_score_pass(two, 40000, settings, run_in_order, pass.sink(), 2.0F);
    EXPECT_TRUE(same_bits(divided.samples, pass.samples)) << channels;
  }
  Collected unused;
  EXPECT_THROW(stream_score_part(two, 40000, RenderSettings{}, run_in_order, unused.sink(), 0.5F),
               std::invalid_argument);
}

TEST(StreamScore, WithRestartRestartsOnlyWhereThePeakPassesOne) {
  PlacedNote left{0, 40000, Note::A, 4, 1.0F};
  left.pan = -64;
  PlacedNote right = left;
  right.pan = 63;
  PlacedNote centre = left;
  centre.pan = 0;
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
    std::int32_t channels;
    int restarts;
  } cases[] = {
      {"two full notes at once",
       {{0, 40000, Note::A, 4, 1.0F}, {0, 40000, Note::A, 4, 1.0F}},
       1,
       1},
      {"overlapping notes at half gain",
       {{0, 40000, Note::C, 4, 0.5F}, {30000, 10000, Note::G, 5, 0.5F}},
       1,
       0},
      {"one note", {{0, 40000, Note::E, 3, 1.0F}}, 1, 0},
      // Each channel hears one of them: no sample passes 1.
      {"two full notes, one each side", {left, right}, 2, 0},
      {"the same in one channel", {left, right}, 1, 1},
      // Each channel hears both at sin(pi / 4): 1.41 at most.
      {"two full notes in the centre", {centre, centre}, 2, 1},
      {"a full note in the centre", {centre}, 2, 0},
  };
  for (const auto& c : cases) {
    Collected collected;
    int restarts = 0;
    const RenderSettings settings = in_channels(c.channels, 2);
    stream_score_with_restart(c.notes, 40000, settings, run_in_order, collected.sink(), [&] {
      ++restarts;
      collected.samples.clear();
    });
    EXPECT_EQ(restarts, c.restarts) << c.name;
    EXPECT_TRUE(same_bits(collected.samples, render_score(c.notes, 40000, settings))) << c.name;
  }
  // A restart that fails stops the render with its exception.
  const std::vector<PlacedNote> loud = {{0, 400, Note::A, 4, 1.0F}, {0, 400, Note::A, 4, 1.0F}};
  Collected collected;
  EXPECT_THROW(
      stream_score_with_restart(loud, 400, RenderSettings{}, run_in_order, collected.sink(),
                                [] { throw std::runtime_error("cannot rewind"); }),
      std::runtime_error);
  EXPECT_THROW(stream_score_with_restart(loud, 400, RenderSettings{}, run_in_order,
                                         collected.sink(), std::function<void()>{}),
               std::invalid_argument);
}

TEST(StreamScore, RefusesWhatRenderScoreRefusesAndAnEmptySinkOrBadDivisor) {
  Collected collected;
  const SampleSink sink = collected.sink();
  const std::vector<PlacedNote> one = {{0, 10, Note::C, 4, 1.0F}};
  EXPECT_THROW(stream_score(one, -1, 3, run_in_order, sink), std::invalid_argument);
  EXPECT_THROW(stream_score(one, max_wav_samples + 1, 3, run_in_order, sink), std::length_error);
  // Two channels hold half the frames.
  const std::int64_t too_long = max_wav_samples / 2 + 1;
  EXPECT_THROW(stream_score(one, too_long, in_channels(2), run_in_order, sink), std::length_error);
  EXPECT_THROW(stream_score_pass(one, too_long, in_channels(2), run_in_order, sink, 1.0F),
               std::length_error);
  EXPECT_THROW(stream_score_with_restart(one, too_long, in_channels(2), run_in_order, sink, [] {}),
               std::length_error);
  EXPECT_THROW(stream_score({{0, 10, static_cast<Note>(12), 4, 1.0F}}, 10, 3, run_in_order, sink),
               std::invalid_argument);
  EXPECT_THROW(stream_score({{-1, 10, Note::C, 4, 1.0F}}, 10, 3, run_in_order, sink),
               std::invalid_argument);
  EXPECT_THROW(stream_score(one, 10, 3, TaskRunner{}, sink), std::invalid_argument);
  EXPECT_THROW(stream_score(one, 10, 3, run_in_order, SampleSink{}), std::invalid_argument);
  for (const float divisor : {0.5F, 0.0F, -2.0F, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_THROW(stream_score_pass(one, 10, 3, run_in_order, sink, divisor), std::invalid_argument)
        << divisor;
  }
  EXPECT_TRUE(collected.samples.empty());
}

TEST(StreamScore, ASinksExceptionStopsTheRender) {
  std::vector<PlacedNote> notes;
  for (int i = 0; i < 200; ++i) {
    notes.push_back({1000 * i, 1000, Note::C, 4, 1.0F});
  }
  int calls = 0;
  const SampleSink failing = [&](const float*, std::size_t) {
    if (++calls == 2) {
      throw std::runtime_error("disk full");
    }
  };
  for (const TaskRunner& runner : {TaskRunner(run_in_order), threads_runner(4)}) {
    calls = 0;
    try {
      stream_score(notes, 200000, 3, runner, failing);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "disk full");
    }
    EXPECT_EQ(calls, 2);
  }
}

TEST(MixMayExceedOne, HoldsWhereTheGainsOfOverlappingNotesAddUpBeyondOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
    std::int64_t length;
    bool may_exceed;
  } cases[] = {
      {"one note after another",
       {{0, 100, Note::C, 4, 1.0F}, {100, 100, Note::D, 4, -1.0F}},
       200,
       false},
      {"a chord of two halves",
       {{0, 100, Note::C, 4, 0.5F}, {0, 100, Note::E, 4, 0.5F}},
       100,
       false},
      // Three times 1/3 is above 1, but the sum, rounded as the mix
      // rounds it, is 1.
      {"a chord of three thirds",
       {{0, 100, Note::C, 4, 1.0F / 3.0F},
        {0, 100, Note::E, 4, 1.0F / 3.0F},
        {0, 100, Note::G, 4, 1.0F / 3.0F}},
       100,
       false},
      {"a chord of three and a note on it",
       {{0, 100, Note::C, 4, 1.0F / 3.0F},
        {0, 100, Note::E, 4, 1.0F / 3.0F},
        {0, 100, Note::G, 4, 1.0F / 3.0F},
        {50, 100, Note::G, 4, 0.001F}},
       200,
       true},
      {"an overlap of one sample",
       {{0, 100, Note::C, 4, 1.0F}, {99, 100, Note::D, 4, 0.1F}},
       200,
       true},
      {"an overlap beyond the end",
       {{0, 100, Note::C, 4, 1.0F}, {99, 100, Note::D, 4, 0.1F}},
       99,
       false},
      {"an overlap with a note of no length",
       {{0, 100, Note::C, 4, 1.0F}, {50, 0, Note::D, 4, 1.0F}},
       200,
       false},
      {"a loud note", {{0, 100, Note::C, 4, 1.5F}}, 100, true},
      {"a NaN gain", {{0, 100, Note::C, 4, nan}}, 100, true},
      {"no notes", {}, 100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mix_may_exceed_one(c.notes, c.length), c.may_exceed) << c.name;
  }
}

TEST(MixMayExceedOne, IsNeverFalseForAMixThatRenderScoreDivides) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::vector<PlacedNote> notes = random_notes(seed, 3, 2000, 1500);
    for (PlacedNote& note : notes) {
      note.gain = note.gain > 1.0F ? 1.0F / note.gain : note.gain;
    }
    if (!mix_may_exceed_one(notes, 2500)) {
      Collected collected;
      const float peak = stream_score_pass(notes, 2500, 5, run_in_order, collected.sink(), 1.0F);
      EXPECT_LE(peak, 1.0F) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace melody::detail
