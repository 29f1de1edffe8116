/*
 * Feeds whole files to parse_music_file and compares both the notes it kept and the message it
 * threw. parse_text writes the content to a temporary file and hands the path to parse, which
 * folds the three output lists and the exception text into one Parsed, so a refused file still
 * shows what was read before the bad line. The later tests call the parser on lists that already
 * hold values, to pin when it clears them, or under a changed global locale.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using testing::ElementsAre;
using testing_support::TempDir;
using testing_support::write_text;

struct Entry {
  Note note;
  std::int32_t height;
  std::int32_t duration;
  // The defaulted comparison covers all three members and lets EXPECT_EQ compare whole vectors of
  // entries.
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// The note is printed as its number.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "(" << static_cast<int>(e.note) << ", " << e.height << ", " << e.duration << ")";
}

struct Parsed {
  std::vector<Entry> entries;
  std::string error;  // empty when the call returned normally
};

// Catches std::runtime_error only; an exception of another type leaves the helper and fails the
// test. The lists are copied after the catch, so entries and error can both be filled.
Parsed parse(const std::string& path) {
  std::vector<Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  Parsed parsed;
  try {
    parse_music_file(path, notes, heights, durations);
  } catch (const std::runtime_error& error) {
    parsed.error = error.what();
  }
  // The three lists run in parallel, one element each per note, and have to agree in length even
  // after a throw in the middle of the file.
  EXPECT_EQ(notes.size(), heights.size());
  EXPECT_EQ(notes.size(), durations.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    parsed.entries.push_back({notes[i], heights[i], durations[i]});
  }
  return parsed;
}

// dir has to outlive the call to parse, since the file is read from inside it.
Parsed parse_text(const std::string& content) {
  const TempDir dir;
  const std::string path = dir.file("music.txt");
  write_text(path, content);
  return parse(path);
}

struct FileCase {
  const char* name;
  std::string content;
  std::vector<Entry> entries;
  std::string error;
};

const std::string fields_error = ": expected \"<note> <height> <duration>\", got: \"";

TEST(ParseMusicFile, ReadsFilesAsTheFormatDescribes) {
  const FileCase cases[] = {
      {"empty file", "", {}, ""},
      {"only blank and comment lines", "\n  \t\r\n# c\n   # d\n", {}, ""},
      {"one line without final feed", "D 4 1", {{Note::D, 4, 1}}, ""},
      {"one line with final feed", "D 4 1\n", {{Note::D, 4, 1}}, ""},
      {"extra white space, comment, fourth word",
       "  D\t4 \t 1 # c\nD 4 1 tail\n",
       {{Note::D, 4, 1}, {Note::D, 4, 1}},
       ""},
      {"crlf line ends",
       "C 4 1\r\n# x\r\n\r\nE 3 2\r\nG 9 1\r\n",
       {{Note::C, 4, 1}, {Note::E, 3, 2}},
       "Line 5: height 9 out of range [0, 8]"},
      {"comment and blank lines are counted",
       "# title\n\nC 4\n",
       {},
       "Line 3" + fields_error + "C 4\""},
      {"two fields keep their trailing space",
       "G 3  # comment\n",
       {},
       "Line 1" + fields_error + "G 3  \""},
      {"fields split across lines", "D 4\n1\n", {}, "Line 1" + fields_error + "D 4\""},
      {"height with a point", "A 4.5 2\n", {}, "Line 1" + fields_error + "A 4.5 2\""},
      {"duration with a point", "A 4 2.5\n", {{Note::A, 4, 2}}, ""},
      {"plus signs", "A +4 +2\n", {{Note::A, 4, 2}}, ""},
      {"height limits",
       "A 0 1\nA 8 1\nA -1 1\n",
       {{Note::A, 0, 1}, {Note::A, 8, 1}},
       "Line 3: height -1 out of range [0, 8]"},
      {"zero duration", "A 4 0\n", {}, "Line 1: duration must be positive, got 0"},
      {"negative duration", "A 4 -3\n", {}, "Line 1: duration must be positive, got -3"},
      {"largest duration", "A 4 2147483647\n", {{Note::A, 4, 2147483647}}, ""},
      {"duration past 32 bits",
       "A 4 2147483648\n",
       {},
       "Line 1" + fields_error + "A 4 2147483648\""},
      {"lower-case name", "db 4 1\n", {}, "Line 1: unknown note \"db\""},
      {"joined letter and digit", "D4 1 1\n", {}, "Line 1: unknown note \"D4\""},
      {"height checked first", "X 9 0\n", {}, "Line 1: height 9 out of range [0, 8]"},
      {"duration checked second", "X 4 0\n", {}, "Line 1: duration must be positive, got 0"},
      {"name checked last", "X 4 1\n", {}, "Line 1: unknown note \"X\""},
      {"flat of C names B at the written height", "Cb 4 1\n", {{Note::B, 4, 1}}, ""},
      {"vertical tab line", " \v \n", {}, "Line 1" + fields_error + " \v \""},
      {"form feed line", "\f\n", {}, "Line 1" + fields_error + "\f\""},
      {"third note line fails",
       "C 4 1\n\nE 4 2\nbad\n",
       {{Note::C, 4, 1}, {Note::E, 4, 2}},
       "Line 4" + fields_error + "bad\""},
      {"carriage returns only make one line", "C 4 1\rE 4 2\rG 4 3\r", {{Note::C, 4, 1}}, ""},
      {"byte-order mark before a note",
       "\xef\xbb\xbf"
       "C 4 1\n",
       {},
       "Line 1: unknown note \"\xef\xbb\xbf"
       "C\""},
      {"byte-order mark before a comment",
       "\xef\xbb\xbf# c\n",
       {},
       "Line 1" + fields_error + "\xef\xbb\xbf\""},
      {"sharp names",
       "C# 4 1\n  F# 3 2 # comment\nA#\t0\t5\n",
       {{Note::C_sharp, 4, 1}, {Note::F_sharp, 3, 2}, {Note::A_sharp, 0, 5}},
       ""},
      {"sharp of E has no entry", "E# 4 1\n", {}, "Line 1: unknown note \"E#\""},
      {"hash after a space is a comment", "C # 4 1\n", {}, "Line 1" + fields_error + "C \""},
  };
  for (const FileCase& c : cases) {
    const Parsed parsed = parse_text(c.content);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    EXPECT_EQ(parsed.entries, c.entries) << c.name;
  }
}

// The lists start with lengths 1, 2 and 0, so clearing or appending to the first two, or adding to
// the third, would show. A failed open has to throw before the lists are touched.
TEST(ParseMusicFile, MissingFileLeavesTheListsAsTheyWere) {
  const TempDir dir;
  const std::string path = dir.file("missing.txt");
  std::vector<Note> notes{Note::E};
  std::vector<std::int32_t> heights{3, 4};
  std::vector<std::int32_t> durations;
  try {
    parse_music_file(path, notes, heights, durations);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "parse_music_file: cannot open \"" + path + "\"");
  }
  EXPECT_THAT(notes, ElementsAre(Note::E));
  EXPECT_THAT(heights, ElementsAre(3, 4));
  EXPECT_TRUE(durations.empty());
}

// Starts with 2, 3 and 1 stale values in unequal lists and expects one entry in each, which rules
// out appending to what the caller passed.
TEST(ParseMusicFile, EmptiesTheListsOnceTheFileIsOpen) {
  const TempDir dir;
  const std::string path = dir.file("one.txt");
  write_text(path, "A 2 7\n");
  std::vector<Note> notes{Note::E, Note::F};
  std::vector<std::int32_t> heights{3};
  std::vector<std::int32_t> durations{1, 2, 3};
  parse_music_file(path, notes, heights, durations);
  EXPECT_THAT(notes, ElementsAre(Note::A));
  EXPECT_THAT(heights, ElementsAre(2));
  EXPECT_THAT(durations, ElementsAre(7));
}

// The path is the temporary directory itself: it opens, but reading from it fails, which has a
// message of its own, apart from the one for a path that cannot be opened.
TEST(ParseMusicFile, UnreadableOpenedPathIsAnIoError) {
  const TempDir dir;
  EXPECT_EQ(parse(dir.path().string()).error,
            "parse_music_file: I/O error reading \"" + dir.path().string() + "\"");
}

// The first line is over 200000 bytes with its fields at both ends, the second is blank, and the
// third has no line feed. The error has to quote all of the third line, padding included.
TEST(ParseMusicFile, LinesLongerThanTheReadBlockAreWhole) {
  const std::string padding(200000, ' ');
  const Parsed parsed = parse_text("C" + padding + "4 1\n" + padding + "\nbad" + padding);
  EXPECT_THAT(parsed.entries, ElementsAre(Entry{Note::C, 4, 1}));
  EXPECT_EQ(parsed.error, "Line 3" + fields_error + "bad" + padding + "\"");
}

// A host locale that groups digits with '.' must not change the reads.
struct GroupingPunct : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The string holds one character of value 3, meaning groups of three digits. Under this facet
  // "1.000" would read as 1000; by classic rules it reads as 1 and ".000" is left over.
  std::string do_grouping() const override { return "\3"; }
};

TEST(ParseMusicFile, ReadsWithClassicRulesWhateverTheGlobalLocale) {
  // The new locale owns the facet and deletes it, so there is no delete here. The previous global
  // locale goes back before the checks, so that later tests do not run under this one.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
  const Parsed parsed = parse_text("C 4 1.000\n");
  std::locale::global(previous);
  EXPECT_EQ(parsed.error, "");
  EXPECT_THAT(parsed.entries, ElementsAre(Entry{Note::C, 4, 1}));
}

}  // namespace
}  // namespace melody::detail
