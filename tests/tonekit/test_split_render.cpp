// The split render's own promises beside the page's use of it: render_score's
// samples in one channel and two, each distinct note asked for once, the
// division it announces, and the pieces it refuses to render.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "melody.h"
#include "support/render_cases.h"
#include "support/same_bits.h"
#include "synthesis/division_bound.h"

namespace melody {
namespace {

using testing_support::render_cases;
using testing_support::RenderCase;
using testing_support::same_bits;

// The sizes a host plans its windows in, and the cap on notes kept.
struct SplitLayout {
  std::int64_t max_bytes;
  std::size_t max_notes;
  std::int64_t kept_bytes;
};

const SplitLayout split_layouts[] = {
    {std::int64_t{1} << 30, std::size_t{1} << 20, std::int64_t{64} << 20},  // one window
    {4000, 3, std::int64_t{64} << 20},
    {1, 1, 0},  // a note a window, nothing kept: notes are asked for again
};

// How the workers give the pieces back: each window's last piece first,
// or also each window planned and rendered before the one before it is
// mixed.
enum class PieceOrder { last_first, window_ahead };

struct SplitRun {
  SampleBuffer output;
  std::size_t renderings = 0;  // notes asked for, by their first piece
  std::int64_t rendered_samples = 0;
  std::int64_t distinct_samples = 0;
};

SplitRun render_split(const RenderCase& c, const RenderSettings& settings,
                      const SplitLayout& layout, PieceOrder order, const SampleBuffer& expected) {
  SplitRender render(Schedule{c.notes, c.length}, settings, layout.kept_bytes);
  SplitRun run;
  run.distinct_samples = render.distinct_samples();
  const std::ptrdiff_t channels = channel_count(settings);
  std::size_t planned = 0;
  std::size_t mixed = 0;
  std::int64_t final_before = 0;
  const auto mix = [&] {
    render.mix_window();
    ++mixed;
    const std::int64_t final_samples = render.final_samples();
    EXPECT_GE(final_samples, final_before) << c.name;
    if (!render.may_divide()) {
      const auto end = static_cast<std::ptrdiff_t>(final_samples) * channels;
      EXPECT_TRUE(same_bits(SampleBuffer(render.output().begin(), render.output().begin() + end),
                            SampleBuffer(expected.begin(), expected.begin() + end)))
          << c.name << ", final up to " << final_samples;
    }
    final_before = final_samples;
  };
  while (render.plan_window(layout.max_bytes, layout.max_notes)) {
    const std::size_t window = render.window_number();
    EXPECT_EQ(window, planned++);
    const std::vector<NotePiece> pieces = render.pieces();
    for (std::size_t i = pieces.size(); i-- > 0;) {
      run.renderings += pieces[i].from == 0 ? 1U : 0U;
      run.rendered_samples += pieces[i].count;
      render.take_peak(window, i,
                       render_note_piece(pieces[i], settings, render.piece_samples(window, i)));
    }
    if (order == PieceOrder::last_first || planned >= 2) {
      mix();
    }
  }
  while (mixed < planned) {
    mix();
  }
  EXPECT_EQ(render.final_samples(), c.length) << c.name;
  run.output = render.finish();
  return run;
}

// The distinct renderings the notes the output hears need: by note,
// height, length and bend, and never by gain or pan.
std::size_t distinct_renderings(const std::vector<PlacedNote>& notes, std::int64_t length) {
  std::set<std::tuple<Note, std::uint8_t, std::int64_t, std::int32_t>> distinct;
  for (const PlacedNote& note : notes) {
    // Instruments and drums are made whole by the coordinator.
    if (note.start < length && note.length > 0 && note.timbre == 0) {
      distinct.emplace(note.note, note.height, note.length, note.bend);
    }
  }
  return distinct.size();
}

// Each test of a render in one channel and in two.
class SplitInChannels : public testing::TestWithParam<std::int32_t> {};

INSTANTIATE_TEST_SUITE_P(Channels, SplitInChannels, testing::Values(1, 2));

TEST_P(SplitInChannels, SplitRenderGivesRenderScoresSamplesAskingForEachNoteOnce) {
  RenderSettings settings;
  settings.harmonics = 3;
  settings.channels = GetParam();
  for (const RenderCase& c : render_cases()) {
    const SampleBuffer expected = render_score(c.notes, c.length, settings);
    for (std::size_t layout = 0; layout < std::size(split_layouts); ++layout) {
      for (const PieceOrder order : {PieceOrder::last_first, PieceOrder::window_ahead}) {
        const SplitRun run = render_split(c, settings, split_layouts[layout], order, expected);
        EXPECT_TRUE(same_bits(run.output, expected)) << c.name << ", layout " << layout;
        if (split_layouts[layout].kept_bytes > 0) {
          // Everything fits the cap: each distinct note is asked for once.
          EXPECT_EQ(run.renderings, distinct_renderings(c.notes, c.length)) << c.name;
          EXPECT_EQ(run.rendered_samples, run.distinct_samples) << c.name;
        } else {
          EXPECT_GE(run.renderings, distinct_renderings(c.notes, c.length)) << c.name;
        }
      }
    }
  }
}

TEST(SplitRender, MayDivideExactlyWhereTheMixCanPassOne) {
  const std::vector<Schedule> schedules = {
      {{{0, 100, Note::C, 4, 1.0F}, {100, 100, Note::D, 4, 1.0F}}, 200},
      {{{0, 100, Note::C, 4, 0.5F}, {50, 100, Note::D, 4, 0.5F}}, 200},
      {{{0, 100, Note::C, 4, 0.75F}, {50, 100, Note::D, 4, 0.5F}}, 200},
      {{{0, 100, Note::C, 4, -2.0F}}, 100},
      {{{0, 100, Note::C, 4, 1.0F}, {100, 100, Note::D, 4, 1.0F}}, 50},
  };
  for (const Schedule& schedule : schedules) {
    const SplitRender render(schedule, RenderSettings{});
    EXPECT_EQ(render.may_divide(), detail::mix_may_exceed_one(schedule.notes, schedule.length));
  }
}

TEST(SplitRender, PiecesAddUpToTheNoteOfCreateNote) {
  // One note of three pieces, the last one short: the split render's
  // output is create_note's note.
  const std::int64_t length = 2 * max_piece_samples + 99;
  const Schedule schedule{{{0, length, Note::G, 3, 1.0F}}, length};
  const RenderSettings settings{5, SampleRate{48000}};
  SplitRender render(schedule, settings);
  ASSERT_TRUE(render.plan_window(std::int64_t{1} << 30, 16));
  ASSERT_EQ(render.pieces().size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    render.take_peak(0, i,
                     render_note_piece(render.pieces()[i], settings, render.piece_samples(0, i)));
  }
  EXPECT_FALSE(render.plan_window(std::int64_t{1} << 30, 16));
  render.mix_window();
  EXPECT_EQ(render.final_samples(), length);
  EXPECT_TRUE(same_bits(render.finish(),
                        create_note(Note::G, 3, static_cast<float>(length) / 48000.0F, settings)));
}

TEST(SplitRender, RenderNotePieceRefusesWhatNoNoteHas) {
  std::vector<float> samples(16);
  const struct {
    NotePiece piece;
    RenderSettings settings;
    std::string message;
  } cases[] = {
      {{Note::C, 4, 16, 0, 16},
       {1, SampleRate{7999}},
       "render_note_piece: sample rate 7999 is outside 8000 to 192000"},
      {{static_cast<Note>(12), 4, 16, 0, 16}, {}, "render_note_piece: invalid note 12"},
      {{Note::C, 4, 16, 1, 16}, {}, "render_note_piece: a piece outside its note"},
      {{Note::C, 4, 16, -1, 1}, {}, "render_note_piece: a piece outside its note"},
      {{Note::C, 4, 16, 0, -1}, {}, "render_note_piece: a piece outside its note"},
      {{Note::C, 4, max_piece_samples + 1, 0, max_piece_samples + 1},
       {},
       "render_note_piece: a piece outside its note"},
  };
  for (const auto& c : cases) {
    try {
      render_note_piece(c.piece, c.settings, samples.data());
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace melody
