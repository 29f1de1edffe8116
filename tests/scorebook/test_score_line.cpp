/*
 * Covers how one score line is classified: where its comment starts, which form it takes, and what
 * a refused line leaves in the result. Plain note lines are tried first, and the newer forms get
 * only what that reading refuses.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "text/score_line.h"

namespace melody::detail {
namespace {

// Unlike in note lines, position in the word does not matter, only the character before. "C#+F 4 1
// # c" is cut at 9, while the '#' in "R 2#c" follows a digit and stays text.
TEST(ScoreCommentStart, HashStartsACommentOnlyAtTheStartOrAfterWhiteSpace) {
  const struct {
    const char* line;
    std::size_t cut;
  } cases[] = {
      {"# whole line", 0}, {"  # indented", 2}, {"F+C# 4 1", std::string_view::npos},
      {"C#+F 4 1 # c", 9}, {"C+E 4 2\t#c", 8},  {"R 2#c", std::string_view::npos},
      {"R 2 #c", 4},       {"C+E\v#c", 4},      {"", std::string_view::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score_comment_start(c.line), c.cut) << '"' << c.line << '"';
  }
}

// "D 4 1 +x" is already a valid note line, so its '+' does not make it a chord.
TEST(ReadScoreLine, OnlyRefusedLinesWithANewFormsWordUseTheNewForms) {
  const struct {
    const char* line;
    ScoreLineStatus status;
  } cases[] = {
      {"D 4 1", ScoreLineStatus::event},
      {"D 4 1 +x", ScoreLineStatus::event},
      {"  # comment", ScoreLineStatus::blank},
      {"R 1", ScoreLineStatus::event},
      {"C+E 4 1", ScoreLineStatus::event},
      {"F+C# 4 1", ScoreLineStatus::event},
      {"R", ScoreLineStatus::missing_duration},
      {"C +E 4 1", ScoreLineStatus::note_line_error},
      {"r 1", ScoreLineStatus::note_line_error},
      {"R# 1", ScoreLineStatus::note_line_error},
      {"X 4 1", ScoreLineStatus::note_line_error},
      {"\v", ScoreLineStatus::note_line_error},
      {"instrument bass", ScoreLineStatus::timbre},
      {"program 41", ScoreLineStatus::timbre},
      {"program 41 1", ScoreLineStatus::text_after_timbre},
      {"program# 41", ScoreLineStatus::note_line_error},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_score_line(c.line).status, c.status) << '"' << c.line << '"';
  }
}

TEST(ReadScoreLine, RefusedLinesCarryNoEvent) {
  const ScoreLine line = read_score_line("C+E+G 4 0");
  EXPECT_EQ(line.status, ScoreLineStatus::duration_not_positive);
  EXPECT_TRUE(line.event.pitches.empty());
  // Nor a timbre: a refused timbre line sets none.
  EXPECT_EQ(read_score_line("instrument drums x").timbre, 0);
  // The same line without the extra word does set the timbre, so the 0 above comes from the
  // refusal.
  EXPECT_EQ(read_score_line("instrument drums").timbre, drum_kit_timbre);
}

}  // namespace
}  // namespace melody::detail
