/*
 * Pins how a single line of text becomes a note: where its comment starts, whether only white
 * space is left, and which check reports first. The functions are called on string literals, with
 * no file or line number involved.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/note_line.h"

namespace melody::detail {
namespace {

// A '#' belongs to the name only as the second character of the first word. In "C#4 1 #" the one
// at index 1 is a sharp and the cut falls at 6; in "Cb#" it is the third character, so the cut is
// at 2.
TEST(CommentStart, SharpAfterTheFirstCharacterBelongsToTheWord) {
  const struct {
    const char* line;
    std::size_t cut;
  } cases[] = {
      {"C# 4 1", std::string_view::npos},
      {"  F# 3 2 # comment", 9},
      {"\tA#", std::string_view::npos},
      {"# whole line", 0},
      {"## twice", 0},
      {"  # indented", 2},
      {"C # 4 1", 2},
      {"C#4 1 #", 6},
      {"Cb#", 2},
      {"C##", 2},
      {"D 4 1 # note", 6},
      {"", std::string_view::npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comment_start(c.line), c.cut) << '"' << c.line << '"';
  }
}

TEST(IsBlank, OnlySpaceTabCarriageReturnAndLineFeed) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n"));
  EXPECT_FALSE(is_blank(" \v "));
  EXPECT_FALSE(is_blank("\f"));
  EXPECT_FALSE(is_blank(" x"));
}

// Several lines break more than one rule to show which wins: "X 9 0" has a bad height, duration
// and name, and reports the height.
TEST(ReadNoteLine, ChecksRunInOrderFieldsHeightDurationName) {
  const struct {
    const char* line;
    LineStatus status;
  } cases[] = {
      {"D 4 1", LineStatus::note},
      {"  # only a comment", LineStatus::blank},
      {"G 3", LineStatus::bad_fields},
      {"X 9", LineStatus::bad_fields},
      {"X 9 0", LineStatus::height_out_of_range},
      {"X -1 1", LineStatus::height_out_of_range},
      {"X 4 0", LineStatus::duration_not_positive},
      {"X 4 1", LineStatus::unknown_note},
      {"E# 4 1", LineStatus::unknown_note},
      {"db 4 1", LineStatus::unknown_note},
      {"D4 1 1", LineStatus::unknown_note},
      {"\v", LineStatus::bad_fields},
      {"C#", LineStatus::bad_fields},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_note_line(c.line).status, c.status) << '"' << c.line << '"';
  }
}

TEST(ReadNoteLine, GivesTheFieldsAndTheCutLine) {
  const NoteLine sharp = read_note_line("  F# 3 2 # comment");
  EXPECT_EQ(sharp.status, LineStatus::note);
  EXPECT_EQ(sharp.note, Note::F_sharp);
  EXPECT_EQ(sharp.height, 3);
  EXPECT_EQ(sharp.duration, 2);
  // The cut line keeps its outer blanks, since error messages quote it as written.
  EXPECT_EQ(sharp.cut_line, "  F# 3 2 ");

  const NoteLine flat = read_note_line("Cb 4 1");
  EXPECT_EQ(flat.note, Note::B);
  EXPECT_EQ(flat.height, 4);
}

}  // namespace
}  // namespace melody::detail
