// The page's render on several workers, natively: its pieces rendered here
// in any order give render_score's samples, and what it calls final is.
#include <gtest/gtest.h>

#include <cstddef>  // std::ptrdiff_t
#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>  // std::move
#include <vector>

#include "melody.h"
#include "support/failing_allocator.h"
#include "support/same_bits.h"
#include "worker_render.h"

namespace melody::web {
namespace {

using testing_support::same_bits;

PlacedNote placed(std::int64_t start, std::int64_t length, Note note, std::uint8_t height,
                  float gain = 1.0F) {
  return PlacedNote{start, length, note, height, gain};
}

// One schedule and the settings it is rendered with; a default SampleRate applies unless a case
// names another.
struct WorkerCase {
  const char* name;
  Schedule schedule;
  std::int32_t harmonics = 8;
  SampleRate rate;
};

void add_case(std::vector<WorkerCase>& cases, const char* name, Schedule schedule,
              std::int32_t harmonics = 8, SampleRate rate = SampleRate{}) {
  cases.push_back(WorkerCase{name, std::move(schedule), harmonics, rate});
}

std::vector<WorkerCase> worker_cases() {
  std::vector<WorkerCase> cases;
  add_case(cases, "repeats and chords",
           {{placed(0, 4000, Note::C, 4, 1.0F / 3.0F), placed(0, 4000, Note::E, 4, 1.0F / 3.0F),
             placed(0, 4000, Note::G, 4, 1.0F / 3.0F), placed(4000, 4000, Note::C, 4),
             placed(8000, 4000, Note::C, 4, 1.0F / 3.0F)},
            12000});
  add_case(cases, "overlaps out of start order and a note cut at the end",
           {{placed(9000, 5000, Note::A, 3, 0.5F), placed(0, 3000, Note::D, 5),
             placed(2500, 7000, Note::F, 2, 0.25F), placed(11000, 9000, Note::B, 4)},
            13000});
  add_case(cases, "notes of several pieces, one alone",
           {{placed(0, 3 * max_piece_samples + 17, Note::E, 4),
             placed(3 * max_piece_samples + 17, 2 * max_piece_samples, Note::G, 3, 0.5F),
             placed(max_piece_samples, 2 * max_piece_samples + 5, Note::E, 4, 0.5F)},
            5 * max_piece_samples + 17});
  add_case(cases, "long notes alone, one heard twice and one cut at the end",
           {{placed(0, 2 * max_piece_samples, Note::A, 4, 0.75F),
             placed(2 * max_piece_samples, 2 * max_piece_samples, Note::A, 4, 0.5F),
             placed(4 * max_piece_samples, 3 * max_piece_samples, Note::D, 3, 0.25F)},
            6 * max_piece_samples});
  add_case(cases, "a mix divided by its peak",
           {{placed(0, 6000, Note::C, 4), placed(0, 6000, Note::E, 4),
             placed(3000, 6000, Note::G, 4, -2.0F)},
            9000});
  add_case(cases, "zero lengths and notes past the end",
           {{placed(0, 0, Note::C, 4), placed(100, 2000, Note::D, 4), placed(5000, 100, Note::E, 4),
             placed(2100, 0, Note::F, 4)},
            3000});
  // Its one sample is 0, and so is its peak, which divides nothing.
  add_case(cases, "a note of one sample, then another",
           {{placed(0, 1, Note::C, 4), placed(1, 500, Note::E, 4)}, 501});
  // An instrument's note sounds past its length, a drum its own length:
  // the coordinator makes them whole, so they have no pieces; a drum heard
  // twice, and a release cut at the end.
  const auto timbred = [](PlacedNote note, std::uint8_t timbre) {
    note.timbre = timbre;
    return note;
  };
  add_case(cases, "instruments and drums among the one timbre's notes",
           {{timbred(placed(0, 100, Note::C, 2, 0.5F), drum_kit_timbre),
             placed(0, 3000, Note::E, 4, 0.25F), timbred(placed(500, 4000, Note::A, 4, 0.5F), 1),
             timbred(placed(2000, 3000, Note::E, 3, 0.5F), 1 + 5),
             timbred(placed(6000, 1, Note::D, 2, 0.75F), drum_kit_timbre),
             timbred(placed(9000, 100, Note::C, 2, 0.5F), drum_kit_timbre),
             timbred(placed(14000, 5000, Note::G, 3, 0.5F), 1 + 11),
             placed(15000, 4000, Note::E, 4, 0.25F)},
            20000},
           4, SampleRate{22050});
  const Schedule two_notes{{placed(0, 3000, Note::C, 4), placed(2000, 4000, Note::A, 6)}, 6000};
  add_case(cases, "another rate", two_notes, 16, SampleRate{22050});
  // More placements than a window takes, repeating across the windows.
  std::mt19937 random(7);
  Schedule many;
  for (std::int64_t i = 0; i < 9000; ++i) {
    many.notes.push_back(placed(i * 40, 40 + static_cast<std::int64_t>(random() % 3) * 20,
                                static_cast<Note>(random() % 12), 4, 0.5F));
  }
  many.length = 9000 * 40 + 80;
  add_case(cases, "windows of many short notes", many);
  return cases;
}

// A window's pieces, as the coordinator sends them out.
struct PlannedWindow {
  std::size_t number = 0;
  std::vector<Piece> pieces;
};

bool plan(WorkerRender& render, std::vector<PlannedWindow>& planned) {
  if (!render.plan_window()) {
    return false;
  }
  // The pieces are copied, so this list stays valid when the next window is planned.
  planned.push_back(PlannedWindow{render.window_number(), render.pieces()});
  return true;
}

void render_pieces(WorkerRender& render, const PlannedWindow& window,
                   const RenderSettings& settings) {
  for (std::size_t i = window.pieces.size(); i-- > 0;) {
    const Piece& piece = window.pieces[i];
    EXPECT_LE(piece.count, max_piece_samples);
    float* samples = render.piece_samples(window.number, i);
    ASSERT_NE(samples, nullptr);
    render.take_peak(window.number, i, render_note_piece(piece, settings, samples));
  }
}

// Renders the pieces here in an order workers could give: a window is
// planned while the one before waits, its pieces come back first and last
// piece first. Checks after each window that the samples it calls final
// are render_score's, where no division by the peak follows.
SampleBuffer render_on_workers(const WorkerCase& test, const SampleBuffer& expected,
                               bool small_first_windows) {
  WorkerRender render(test.schedule, test.rate, small_first_windows);
  const bool divides = render.may_divide();
  const RenderSettings settings{test.harmonics, test.rate};
  std::vector<PlannedWindow> planned;
  std::int64_t final_before = 0;
  plan(render, planned);  // rendered once the second is planned and rendered
  for (std::size_t mixing = 0; mixing < planned.size(); ++mixing) {
    if (plan(render, planned)) {
      render_pieces(render, planned.back(), settings);
    }
    if (mixing == 0) {
      render_pieces(render, planned[0], settings);
    }
    render.mix_window();
    const std::int64_t final_samples = render.final_samples();
    EXPECT_GE(final_samples, final_before);
    if (!divides) {
      const auto end = static_cast<std::ptrdiff_t>(final_samples);
      EXPECT_TRUE(same_bits(SampleBuffer(render.output().begin(), render.output().begin() + end),
                            SampleBuffer(expected.begin(), expected.begin() + end)));
    }
    final_before = final_samples;
  }
  EXPECT_EQ(render.final_samples(), test.schedule.length);
  EXPECT_EQ(render.piece_samples(planned.size(), 0), nullptr);
  return render.finish();
}

TEST(WorkerRender, GivesRenderScoresSamplesWhateverTheOrderOfThePieces) {
  for (const WorkerCase& test : worker_cases()) {
    SCOPED_TRACE(test.name);
    const SampleBuffer expected =
        render_score(test.schedule.notes, test.schedule.length, test.harmonics, test.rate);
    // The window size may change when samples become final, but not one bit of the result.
    for (const bool small_first_windows : {false, true}) {
      SCOPED_TRACE(small_first_windows ? "small first windows" : "full windows");
      EXPECT_TRUE(same_bits(render_on_workers(test, expected, small_first_windows), expected));
    }
  }
}

TEST(WorkerRender, PlayedAsItGoesItHasFinalSamplesAfterItsFirstSmallWindow) {
  // Forty different notes of 1 s, one after another.
  Schedule schedule;
  for (std::int64_t i = 0; i < 40; ++i) {
    // The pitch runs through 12 values before the height rises, so no two notes are alike: note 39
    // has pitch 3 and height 3.
    schedule.notes.push_back(
        placed(i * 44100, 44100, static_cast<Note>(i % 12), static_cast<std::uint8_t>(i / 12)));
  }
  schedule.length = 40 * 44100;
  for (const bool small_first_windows : {false, true}) {
    WorkerRender render(schedule, SampleRate{}, small_first_windows);
    ASSERT_TRUE(render.plan_window());
    // The pieces are left unrendered, as this test looks at how many samples are final and not at
    // their values.
    render.mix_window();
    if (small_first_windows) {
      EXPECT_GT(render.final_samples(), 0);
      // A tenth of the output is 4 of its 40 seconds.
      EXPECT_LE(render.final_samples(), schedule.length / 10);
    } else {
      // A full first window takes all forty notes, so nothing is left to come.
      EXPECT_EQ(render.final_samples(), schedule.length);
    }
  }
}

// Notes of 1000 samples and a few more, no two alike, four sounding at
// once: the first 108, one of each note and height, are 1000 samples.
Schedule distinct_notes(std::int64_t count) {
  Schedule schedule;
  for (std::int64_t i = 0; i < count; ++i) {
    schedule.notes.push_back(placed(i * 250, 1000 + i / 108, static_cast<Note>(i % 12),
                                    static_cast<std::uint8_t>(i / 12 % 9), 0.25F));
  }
  schedule.length = count * 250 + 1000 + count / 108;
  return schedule;
}

// The windows a render plans, by the new notes each takes: twice as many
// from one to the next when played as it goes, up to the full window, by
// bytes or by placements, whichever the notes reach first.
TEST(WorkerRender, PlayedAsItGoesEachWindowTakesTwiceTheLastUpToTheFull) {
  const Schedule schedule = distinct_notes(100);
  const struct {
    const char* name;
    WorkerLayout layout;
    bool small_first_windows;
    std::vector<std::size_t> new_notes;
  } cases[] = {
      {"by bytes",
       {.window_bytes = 16 * 4000, .first_window_bytes = 2 * 4000, .first_window_notes = 1000},
       true,
       {2, 4, 8, 16, 16, 16, 16, 16, 6}},
      {"by placements",
       {.window_notes = 12, .first_window_bytes = std::int64_t{1} << 30, .first_window_notes = 3},
       true,
       {3, 6, 12, 12, 12, 12, 12, 12, 12, 7}},
      {"full from the first", {.window_bytes = 16 * 4000}, false, {16, 16, 16, 16, 16, 16, 4}},
  };
  for (const auto& c : cases) {
    WorkerRender render(schedule, SampleRate{}, c.small_first_windows, c.layout);
    std::vector<std::size_t> new_notes;
    while (render.plan_window()) {
      new_notes.push_back(render.pieces().size());  // a piece each
      render.mix_window();
    }
    EXPECT_EQ(new_notes, c.new_notes) << c.name;
  }
}

// Beside the output, a render holds the window it mixes and the one
// planned meanwhile, however many notes come after them.
TEST(WorkerRender, HoldsTwoWindowsOfNewNotesBesideTheOutput) {
  const Schedule schedule = distinct_notes(300);  // 1.2 MB of notes, 300 KB of output
  const WorkerLayout layout{.window_bytes = 16 * 1024, .kept_bytes = 0};
  const SampleBuffer expected = render_score(schedule.notes, schedule.length, 2);
  const RenderSettings settings{2, SampleRate{}};
  const std::int64_t before = testing_support::live_bytes();
  testing_support::reset_peak_live_bytes();
  WorkerRender render(schedule, SampleRate{}, false, layout);
  const auto plan_and_render = [&] {
    if (!render.plan_window()) {
      return false;
    }
    const std::vector<Piece>& pieces = render.pieces();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      float* samples = render.piece_samples(render.window_number(), i);
      render.take_peak(render.window_number(), i, render_note_piece(pieces[i], settings, samples));
    }
    return true;
  };
  for (bool more = plan_and_render(); more;) {
    more = plan_and_render();
    render.mix_window();
  }
  const std::int64_t peak = testing_support::peak_live_bytes() - before;
  const auto output_bytes = static_cast<std::int64_t>(expected.size() * sizeof(float));
  constexpr std::int64_t bookkeeping = 128 * 1024;  // a few hundred bytes a note at most
  EXPECT_GE(peak, output_bytes);
  EXPECT_LE(peak, output_bytes + 2 * layout.window_bytes + bookkeeping);
  EXPECT_TRUE(same_bits(render.finish(), expected));
}

TEST(WorkerRender, CountsTheSamplesOfEachDistinctNoteOnce) {
  const Schedule schedule{
      {placed(0, 100, Note::C, 4), placed(100, 100, Note::C, 4, 0.5F), placed(200, 300, Note::C, 4),
       placed(500, 100, Note::D, 4), placed(900, 50, Note::E, 4)},
      600};
  // The second C differs from the first in gain alone and adds nothing; the C of 300 samples
  // counts as another note. E starts at 900, past the end at 600, and is left out, which makes
  // 500.
  EXPECT_EQ(WorkerRender(schedule, SampleRate{}).distinct_samples(), 100 + 300 + 100);
}

TEST(WorkerRender, RefusesWhatRenderScoreRefuses) {
  // The constructor itself throws, before any window is planned: a negative start is an invalid
  // argument, and a length one sample over the WAV limit is a length error even without notes.
  EXPECT_THROW(WorkerRender(Schedule{{placed(-1, 10, Note::C, 4)}, 10}, SampleRate{}),
               std::invalid_argument);
  EXPECT_THROW(WorkerRender(Schedule{{}, max_wav_samples + 1}, SampleRate{}), std::length_error);
}

}  // namespace
}  // namespace melody::web
