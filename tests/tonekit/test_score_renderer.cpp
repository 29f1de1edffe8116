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
#include "support/render_cases.h"
#include "support/same_bits.h"
#include "support/task_runners.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/score_renderer.h"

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

// The mix as the rule states it, one note after another over the whole
// output, then the running peak and the division.
SampleBuffer reference_mix(const std::vector<PlacedNote>& notes, std::int64_t length,
                           std::int32_t harmonics) {
  SampleBuffer out(static_cast<std::size_t>(length), 0.0F);
  for (const PlacedNote& note : notes) {
    const SampleBuffer s = render_note_samples(note.note, note.height,
                                               static_cast<std::int32_t>(note.length), harmonics);
    for (std::int64_t i = 0; i < note.length && note.start + i < length; ++i) {
      const float term = note.gain * s[static_cast<std::size_t>(i)];
      float& sample = out[static_cast<std::size_t>(note.start + i)];
      sample = sample + term;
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
    const SampleBuffer expected = reference_mix(c.notes, c.length, 3);
    EXPECT_TRUE(same_bits(render_score(c.notes, c.length, 3), expected)) << c.name;
    for (const auto& [runner_name, runner] : all_runners) {
      EXPECT_TRUE(same_bits(render_score(c.notes, c.length, 3, runner), expected))
          << c.name << ", " << runner_name;
    }
    for (std::size_t layout = 0; layout < std::size(layouts_to_compare); ++layout) {
      for (const TaskRunner& runner : {threads_runner(3), shuffled_runner(5)}) {
        EXPECT_TRUE(same_bits(
            render_score_in_layout(c.notes, c.length, 3, runner, layouts_to_compare[layout]),
            expected))
            << c.name << ", layout " << layout;
      }
    }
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
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
    std::int64_t length;
    bool length_error;  // else std::invalid_argument
  } cases[] = {
      {"negative output length", {fine}, -1, false},
      {"output past the WAV limit", {fine}, max_wav_samples + 1, true},
      {"note above B", with({0, 10, invalid_note, 4, 1.0F}), 100, false},
      {"note below C", with({0, 10, negative_note, 4, 1.0F}), 100, false},
      {"negative start", with({-1, 10, Note::C, 4, 1.0F}), 100, false},
      {"negative note length", with({0, -1, Note::C, 4, 1.0F}), 100, false},
      {"note past the WAV limit", with({0, max_wav_samples + 1, Note::C, 4, 1.0F}), 100, true},
  };
  for (const auto& c : cases) {
    int calls = 0;
    const TaskRunner counting = [&](std::size_t count, const Task& task) {
      ++calls;
      run_in_order(count, task);
    };
    if (c.length_error) {
      EXPECT_THROW(render_score(c.notes, c.length, 8, counting), std::length_error) << c.name;
    } else {
      EXPECT_THROW(render_score(c.notes, c.length, 8, counting), std::invalid_argument) << c.name;
    }
    EXPECT_EQ(calls, 0) << c.name;
  }
  EXPECT_THROW(render_score({fine}, 100, 8, TaskRunner{}), std::invalid_argument);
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

}  // namespace
}  // namespace melody::detail
