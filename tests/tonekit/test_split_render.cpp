// The split render's own promises beside the page's use of it: the division
// it announces, and the pieces it refuses to render.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "support/same_bits.h"
#include "synthesis/division_bound.h"

namespace melody {
namespace {

using testing_support::same_bits;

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
