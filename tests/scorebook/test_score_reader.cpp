/*
 * Exercises the score reader through its three entrances, text, stream and file, and holds them to
 * the same results. Events are turned into short strings by describe, so a case compares text with
 * text, and exceptions are reduced to their messages. parse_old runs parse_music_file on the same
 * content to show where both readers have to agree. The stream tests feed the reader through
 * ChunkedSource in pieces of different sizes, since results may not depend on where a piece ends,
 * and also cover lines longer than the reader holds whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>  // std::ref
#include <ios>         // std::ios_base::failure
#include <iterator>    // std::size
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "melody.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

// Events as short text, so that a case reads like the score it expects:
// "C4/2" a note, "C4+E3/2" a chord, "R/1" a rest, "C4/2@96" a note after a
// loudness line of velocity 96, "C4/2~6" one after a timbre line of timbre
// 6 (strings).
std::string describe(const std::vector<ScoreEvent>& events) {
  // Indexed by the numeric value of the note, so the order here has to match Note from C at 0 to B
  // at 11. Flats come out under their sharp name: Bb at height 3 prints as "A#3".
  static const char* const names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};
  std::string text;
  for (const ScoreEvent& event : events) {
    if (!text.empty()) {
      text += ' ';
    }
    // An event without pitches is a rest; the pitch loop below then adds nothing and only the
    // duration follows.
    if (event.pitches.empty()) {
      text += 'R';
    }
    for (std::size_t i = 0; i < event.pitches.size(); ++i) {
      const auto note = static_cast<std::int32_t>(event.pitches[i].note);
      if (i > 0) {
        text += '+';
      }
      // A value outside the table prints as "?" rather than indexing past its end, so a bad note
      // shows up as a text mismatch.
      text += note >= 0 && note < 12 ? names[note] : "?";
      text += std::to_string(event.pitches[i].height);
    }
    text += '/';
    text += std::to_string(event.duration);
    // Velocity 0 means that no loudness line came before the event, and is left out so that plain
    // scores read the same as without the feature. Timbre 0 below is treated alike.
    if (event.velocity != 0) {
      text += '@' + std::to_string(event.velocity);
    }
    if (event.timbre != 0) {
      text += '~' + std::to_string(event.timbre);
    }
  }
  return text;
}

struct Read {
  std::string events;
  std::string error;  // empty when the read succeeded
};

// The events are described only if the whole read returns. When it throws, events stays empty,
// even if earlier lines were valid.
Read read_text(const std::string& content) {
  Read read;
  try {
    read.events = describe(read_score_text(content));
  } catch (const std::runtime_error& error) {
    read.error = error.what();
  }
  return read;
}

// A chord member with its own height keeps it and the others take the height of the line: "G3+C+E
// 4 2" gives G3, C4 and E4. Members keep their written order and repeats are not merged. Cb
// becomes B at the written height, so "Cb" on a line of height 3 is B3, not B2.
TEST(ReadScoreText, ReadsRestsChordsAndNotes) {
  const struct {
    const char* name;
    std::string content;
    std::string events;
  } cases[] = {
      {"rest", "R 2\n", "R/2"},
      {"rest with white space and comment", "  R\t3  # breathe\r\n", "R/3"},
      {"rest with a signed duration", "R +4", "R/4"},
      {"longest rest", "R 2147483647", "R/2147483647"},
      {"chord at the line's height", "C+E+G 4 2\n", "C4+E4+G4/2"},
      {"members with their own heights", "G3+C+E 4 2\n", "G3+C4+E4/2"},
      {"member heights 0 and 8", "A0+C8 5 1\n", "A0+C8/1"},
      {"repeated members", "C+C+C3 4 1\n", "C4+C4+C3/1"},
      {"sharp at the end of a chord", "F+C# 4 1\n", "F4+C#4/1"},
      {"sharp at the start of a chord", "C#+F 4 1\n", "C#4+F4/1"},
      {"sharps with own heights", "F#3+A#+C#5 4 1\n", "F#3+A#4+C#5/1"},
      {"flats, Fb and Cb", "Bb+Db+Fb2+Cb 3 1\n", "A#3+C#3+E2+B3/1"},
      {"comment after the duration", "C+E 4 2 # c\n", "C4+E4/2"},
      {"comment straight after a blank", "C+E 4 2\t#c#d\n", "C4+E4/2"},
      {"tabs, signs, leading zeros, crlf", "\tC+G\t+04\t002\r\n", "C4+G4/2"},
      {"notes, rests and chords in one score",
       "# title\nE 4 2\nR 1\n\nC+E+G 4 4\nC# 4 1 # old sharp rule\nR 2\n",
       "E4/2 R/1 C4+E4+G4/4 C#4/1 R/2"},
      {"old lines keep their loose ending", "C 4 2.5 tail\nR 1\n", "C4/2 R/1"},
      {"a byte-order mark at the start",
       "\xEF\xBB\xBF"
       "C 4 1\nR 1\n",
       "C4/1 R/1"},
      {"a byte-order mark before a comment", "\xEF\xBB\xBF# title\nC+E 4 1\n", "C4+E4/1"},
  };
  for (const auto& c : cases) {
    const Read read = read_text(c.content);
    EXPECT_EQ(read.error, "") << c.name;
    EXPECT_EQ(read.events, c.events) << c.name;
  }
}

// The messages tell a value that is no whole number from one that is out of range: "C+E x 2" names
// the first fault, "C+E 9 2" the second. 2147483648 does not fit 32 bits and counts as no whole
// number. Text after the duration is quoted without its outer blanks and comment, but the '#' in
// "x#y z" follows a letter and so stays in the quote.
TEST(ReadScoreText, RefusesFaultyRestsAndChordsWithTheirReason) {
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"R", "Line 1: missing duration"},
      {"R # no duration", "Line 1: missing duration"},
      {"R 0", "Line 1: duration must be positive, got 0"},
      {"R -2", "Line 1: duration must be positive, got -2"},
      {"R two", "Line 1: duration \"two\" is not a whole number from 1 to 2147483647"},
      {"R 2.5", "Line 1: duration \"2.5\" is not a whole number from 1 to 2147483647"},
      {"R 2147483648",
       "Line 1: duration \"2147483648\" is not a whole number from 1 to 2147483647"},
      {"R 4 2", "Line 1: a rest takes a duration only, not a height"},
      {"R 2 loud  ", "Line 1: unexpected text after the duration: \"loud\""},
      {"R 2#x", "Line 1: duration \"2#x\" is not a whole number from 1 to 2147483647"},
      {"C+X 4 1", "Line 1: unknown chord member \"X\""},
      {"c+e 4 1", "Line 1: unknown chord member \"c\""},
      {"E#+C 4 1", "Line 1: unknown chord member \"E#\""},
      {"G10+C 4 1", "Line 1: unknown chord member \"G10\""},
      {"R+C 4 1", "Line 1: unknown chord member \"R\""},
      {"C+E\xff 4 1", "Line 1: unknown chord member \"E\xff\""},
      {"C+G9 4 1", "Line 1: height 9 of chord member \"G9\" out of range [0, 8]"},
      {"C++E 4 1", "Line 1: empty member in chord \"C++E\""},
      {"+C 4 1", "Line 1: empty member in chord \"+C\""},
      {"C+ 4 1", "Line 1: empty member in chord \"C+\""},
      {"C+E", "Line 1: missing height"},
      {"C+E # 4 2", "Line 1: missing height"},
      {"C+E 4", "Line 1: missing duration"},
      {"C+E x 2", "Line 1: height \"x\" is not a whole number from 0 to 8"},
      {"C+E 4x 2", "Line 1: height \"4x\" is not a whole number from 0 to 8"},
      {"C+E 9 2", "Line 1: height 9 out of range [0, 8]"},
      {"C+E -1 2", "Line 1: height -1 out of range [0, 8]"},
      {"C+E 4 0", "Line 1: duration must be positive, got 0"},
      {"C+E 4 2.5", "Line 1: duration \"2.5\" is not a whole number from 1 to 2147483647"},
      {"C+E 4 2 tail #c", "Line 1: unexpected text after the duration: \"tail\""},
      {"C+E 4 2 3 \t", "Line 1: unexpected text after the duration: \"3\""},
      {"C+E 4 2 x#y z", "Line 1: unexpected text after the duration: \"x#y z\""},
      {"# head\n\nC 4 1\nC+X 4 1\n", "Line 4: unknown chord member \"X\""},
      {"C 4 1\r\nR\r\n", "Line 2: missing duration"},
  };
  for (const auto& c : cases) {
    const Read read = read_text(c.content);
    EXPECT_EQ(read.error, c.error) << '"' << c.content << '"';
    // One bad line refuses the whole text: in "C 4 1\r\nR\r\n" the valid first note is not
    // returned either.
    EXPECT_EQ(read.events, "") << '"' << c.content << '"';
  }
}

// A loudness line makes no event itself; it sets the velocity of all that follows until the next
// one, rests included. In the first case the note before "velocity 96" keeps 0 and prints without
// '@', and the three events after it carry 96.
TEST(ReadScoreText, LoudnessLinesSetTheVelocityOfWhatFollows) {
  const struct {
    const char* name;
    std::string content;
    std::string events;
  } cases[] = {
      {"today's gain before the first", "C 4 1\nvelocity 96\nC 4 1\nE+G 4 2\nR 1\n",
       "C4/1 C4/1@96 E4+G4/2@96 R/1@96"},
      {"each until the next", "p\nC 4 1\nff\nC 4 1\nvelocity 1\nD 4 1\n",
       "C4/1@49 C4/1@112 D4/1@1"},
      {"ppp", "ppp\nC 4 1", "C4/1@16"},
      {"pp", "pp\nC 4 1", "C4/1@33"},
      {"p", "p\nC 4 1", "C4/1@49"},
      {"mp", "mp\nC 4 1", "C4/1@64"},
      {"mf", "mf\nC 4 1", "C4/1@80"},
      {"f", "f\nC 4 1", "C4/1@96"},
      {"ff", "ff\nC 4 1", "C4/1@112"},
      {"fff", "fff\nC 4 1", "C4/1@127"},
      {"the loudest velocity", "velocity 127\nC 4 1", "C4/1@127"},
      {"signs and leading zeros", "velocity +064\nC 4 1", "C4/1@64"},
      {"white space, comments, crlf", "  velocity\t80  # loud\r\n\tmf # again\r\nC 4 1\r\n",
       "C4/1@80"},
      {"after a byte-order mark",
       "\xEF\xBB\xBF"
       "f\nC 4 1",
       "C4/1@96"},
      {"only loudness lines", "mf\nvelocity 3\n", ""},
  };
  for (const auto& c : cases) {
    const Read read = read_text(c.content);
    EXPECT_EQ(read.error, "") << c.name;
    EXPECT_EQ(read.events, c.events) << c.name;
  }
}

// The short marks count only when alone on the line, so "p 4 1" is tried as a note named p and
// refused as one. The word velocity claims its line whatever follows: "velocity 4 1" has the shape
// of a note line, yet 4 is taken as the velocity and "1" as stray text. "fff#" is quoted as "fff",
// because the note line rules cut a '#' that is the fourth character.
TEST(ReadScoreText, RefusesFaultyLoudnessWithTheLine) {
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"velocity 0", "Line 1: velocity 0 out of range [1, 127]"},
      {"velocity 128", "Line 1: velocity 128 out of range [1, 127]"},
      {"velocity -64", "Line 1: velocity -64 out of range [1, 127]"},
      {"velocity x", "Line 1: velocity \"x\" is not a whole number from 1 to 127"},
      {"velocity 6.5", "Line 1: velocity \"6.5\" is not a whole number from 1 to 127"},
      {"velocity 2147483648",
       "Line 1: velocity \"2147483648\" is not a whole number from 1 to 127"},
      {"velocity", "Line 1: missing velocity"},
      {"velocity # 64", "Line 1: missing velocity"},
      {"velocity 64 loud  ", "Line 1: unexpected text after the loudness: \"loud\""},
      {"velocity 64 3", "Line 1: unexpected text after the loudness: \"3\""},
      {"C 4 1\n# soft\nvelocity 0\nC 4 1\n", "Line 3: velocity 0 out of range [1, 127]"},
      // What is no loudness line keeps the message it has today.
      {"mf 3", "Line 1: expected \"<note> <height> <duration>\", got: \"mf 3\""},
      {"p 4 1", "Line 1: unknown note \"p\""},
      {"MF", "Line 1: expected \"<note> <height> <duration>\", got: \"MF\""},
      {"fff#", "Line 1: expected \"<note> <height> <duration>\", got: \"fff\""},
      {"Velocity 64", "Line 1: expected \"<note> <height> <duration>\", got: \"Velocity 64\""},
      {"velocity 4 1", "Line 1: unexpected text after the loudness: \"1\""},
  };
  for (const auto& c : cases) {
    const Read read = read_text(c.content);
    EXPECT_EQ(read.error, c.error) << '"' << c.content << '"';
    EXPECT_EQ(read.events, "") << '"' << c.content << '"';
  }
}

// parse_music_file's entries and message, as the score reader would give
// them.
Read parse_old(const std::string& content) {
  const TempDir dir;
  const std::string path = dir.file("music.txt");
  write_text(path, content);
  std::vector<Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  Read read;
  try {
    parse_music_file(path, notes, heights, durations);
  } catch (const std::runtime_error& error) {
    read.error = error.what();
  }
  // The lists may hold notes read before the bad line. They are dropped on an error so that the
  // result compares equal to that of read_text, which gives no events then.
  if (read.error.empty()) {
    std::vector<ScoreEvent> events;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // Builds an event with a single pitch and leaves velocity and timbre at their defaults, so
      // describe prints neither '@' nor '~'.
      events.push_back({{{notes[i], heights[i]}}, durations[i]});
    }
    read.events = describe(events);
  }
  return read;
}

// Both readers run on each text and have to give the same events or the same message, line number
// included. "C 4 1 +x" stays a note with ignored text, and "C +E 4 1" is no chord because only the
// first word decides the form.
TEST(ReadScoreText, MeansWhatParseMusicFileMeansOnLinesWithoutNewForms) {
  const std::string cases[] = {
      "",
      "\n  \t\r\n# c\n   # d\n",
      "D 4 1",
      "  D\t4 \t 1 # c\nD 4 1 tail\nA +4 +2\nA 4 2.5\nA 4 2147483647\n",
      "C 4 1\r\n# x\r\n\r\nE 3 2\r\nG 9 1\r\n",
      "# title\n\nC 4\n",
      "G 3  # comment\n",
      "D 4\n1\n",
      "A 4.5 2\n",
      "A 4 -3\n",
      "A 4 2147483648\n",
      "db 4 1\nD4 1 1\n",
      "X 9 0\n",
      "X 4 0\n",
      "X 4 1\n",
      " \v \n",
      "\f\n",
      "C 4 1\rE 4 2\rG 4 3\r",
      "C# 4 1\n  F# 3 2 # comment\nA#\t0\t5\nE# 4 1\n",
      "C # 4 1\n",
      "C 4 1 +x\nC 4 1 R\n",  // new-looking text after an accepted line
      "C +E 4 1\n",           // the first word decides
      "r 2\n",
      "R# 2\n",
      "F #+C 4 1\n",
      "C#4 1\n",
  };
  for (const std::string& content : cases) {
    const Read expected = parse_old(content);
    const Read read = read_text(content);
    EXPECT_EQ(read.error, expected.error) << '"' << content << '"';
    EXPECT_EQ(read.events, expected.events) << '"' << content << '"';
  }
}

// Programs fall into families of eight, numbered from 1: program 41 gives (41 - 1) / 8 = 5, plus 1
// is timbre 6, the same as "instrument strings". Programs 1 and 8 both give 1, and 9 gives 2. The
// drum kit is 17, past the last family, and plain returns to 0, which prints no '~'. Loudness and
// timbre are carried on separately, so setting one leaves the other as it was.
TEST(ReadScoreText, TimbreLinesSetTheTimbreOfWhatFollows) {
  const struct {
    const char* name;
    std::string content;
    std::string events;
  } cases[] = {
      {"today's timbre before the first", "C 4 1\ninstrument piano\nC 4 1\nE+G 4 2\nR 1\n",
       "C4/1 C4/1~1 E4+G4/2~1 R/1~1"},
      {"each until the next, plain the one of today",
       "instrument organ\nC 4 1\ninstrument sound_effects\nD 4 1\ninstrument plain\nE 4 1\n",
       "C4/1~3 D4/1~16 E4/1"},
      {"the first family", "instrument chromatic_percussion\nC 4 1", "C4/1~2"},
      {"the drum kit, a chord of drums", "instrument drums\nC+D+F# 2 1", "C2+D2+F#2/1~17"},
      {"program 1, the first of piano", "program 1\nC 4 1", "C4/1~1"},
      {"program 8, the last of piano", "program 8\nC 4 1", "C4/1~1"},
      {"program 9, the first of chromatic percussion", "program 9\nC 4 1", "C4/1~2"},
      {"program 41, the violin", "program 41\nC 4 1", "C4/1~6"},
      {"program 128, the last of sound effects", "program 128\nC 4 1", "C4/1~16"},
      {"signs and leading zeros", "program +0041\nC 4 1", "C4/1~6"},
      {"a program after an instrument", "instrument drums\nprogram 33\nC 4 1", "C4/1~5"},
      {"loudness and timbre apart", "f\ninstrument brass\nC 4 1\nvelocity 3\nD 4 1",
       "C4/1@96~8 D4/1@3~8"},
      {"white space, comments, crlf",
       "  instrument\tsynth_lead  # lead\r\nC 4 1\r\n\tprogram 89 # pad\r\nD 4 1\r\n",
       "C4/1~11 D4/1~12"},
      {"after a byte-order mark",
       "\xEF\xBB\xBF"
       "instrument reed\nC 4 1",
       "C4/1~9"},
      {"only timbre lines", "instrument strings\nprogram 3\n", ""},
  };
  for (const auto& c : cases) {
    const Read read = read_text(c.content);
    EXPECT_EQ(read.error, "") << c.name;
    EXPECT_EQ(read.events, c.events) << c.name;
  }
  // Each of these lines was refused before it had a meaning.
  for (const char* line : {"instrument strings", "instrument drums", "instrument plain",
                           "program 41", "program 1 # 1", "program +0041"}) {
    EXPECT_NE(parse_old(line).error, "") << line;
  }
}

// The name is looked up before the rest of the line is judged, so "instrument synth lead" reports
// the unknown "synth" and not stray text. Names have to match in case. Only a program that reads
// as 0, "-0" included, gets the added hint about counting from 1; 129 and -5 get the plain range
// message.
TEST(ReadScoreText, RefusesFaultyTimbreLinesWithTheLine) {
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"instrument", "Line 1: missing instrument"},
      {"instrument # strings", "Line 1: missing instrument"},
      {"instrument violin", "Line 1: unknown instrument \"violin\""},
      {"instrument Strings", "Line 1: unknown instrument \"Strings\""},
      {"instrument synth lead", "Line 1: unknown instrument \"synth\""},
      {"instrument strings#x", "Line 1: unknown instrument \"strings#x\""},
      {"instrument 41", "Line 1: unknown instrument \"41\""},
      {"instrument strings loud  ", "Line 1: unexpected text after the timbre: \"loud\""},
      {"instrument drums 2 1", "Line 1: unexpected text after the timbre: \"2 1\""},
      {"program", "Line 1: missing program"},
      {"program # 41", "Line 1: missing program"},
      {"program 0",
       "Line 1: program 0 out of range [1, 128]; programs count from 1, as players number them"},
      {"program -0",
       "Line 1: program 0 out of range [1, 128]; programs count from 1, as players number them"},
      {"program 129", "Line 1: program 129 out of range [1, 128]"},
      {"program -5", "Line 1: program -5 out of range [1, 128]"},
      {"program x", "Line 1: program \"x\" is not a whole number from 1 to 128"},
      {"program strings", "Line 1: program \"strings\" is not a whole number from 1 to 128"},
      {"program 4.5", "Line 1: program \"4.5\" is not a whole number from 1 to 128"},
      {"program 2147483648", "Line 1: program \"2147483648\" is not a whole number from 1 to 128"},
      {"program 41 2", "Line 1: unexpected text after the timbre: \"2\""},
      {"C 4 1\n# strings\nprogram 200\nC 4 1\n", "Line 3: program 200 out of range [1, 128]"},
      // What is no timbre line keeps the message it has today.
      {"Program 41", "Line 1: expected \"<note> <height> <duration>\", got: \"Program 41\""},
      {"instruments strings",
       "Line 1: expected \"<note> <height> <duration>\", got: \"instruments strings\""},
      {"strings", "Line 1: expected \"<note> <height> <duration>\", got: \"strings\""},
      {"drums 4 1", "Line 1: unknown note \"drums\""},
  };
  for (const auto& c : cases) {
    const Read read = read_text(c.content);
    EXPECT_EQ(read.error, c.error) << '"' << c.content << '"';
    EXPECT_EQ(read.events, "") << '"' << c.content << '"';
  }
}

// The first read ends in a bad third line, which proves the line count across two very long lines;
// the second leaves that line out so that the events can be seen.
TEST(ReadScoreText, LinesLongerThanTheReadBlockAreWhole) {
  const std::string padding(200000, ' ');
  const Read read = read_text("C+E" + padding + "4 1\nR" + padding + "2" + padding + "\nC+X");
  EXPECT_EQ(read.error, "Line 3: unknown chord member \"X\"");
  const Read whole = read_text("C+E" + padding + "4 1\nR" + padding + "2" + padding);
  EXPECT_EQ(whole.events, "C4+E4/1 R/2");
}

TEST(ReadScoreText, AByteOrderMarkIsSkippedOnlyAtTheStart) {
  // parse_music_file keeps refusing it; a score reads past it.
  EXPECT_EQ(parse_old("\xEF\xBB\xBF# c\n").error,
            "Line 1: expected \"<note> <height> <duration>\", got: \"\xEF\xBB\xBF\"");
  EXPECT_EQ(read_text("\xEF\xBB\xBF# c\n").error, "");
  EXPECT_EQ(read_text("C 4 1\n\xEF\xBB\xBF"
                      "E 4 1\n")
                .error,
            "Line 2: unknown note \"\xEF\xBB\xBF"
            "E\"");
  // One mark is skipped and the second stays in the word, as the quoted name shows.
  EXPECT_EQ(read_text("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "C 4 1\n")
                .error,
            "Line 1: unknown note \"\xEF\xBB\xBF"
            "C\"");
}

// A source that hands out `content` at most `chunk` bytes a call, counting
// what it gave.
struct ChunkedSource {
  std::string content;
  std::size_t chunk;
  // Bytes handed out so far: the read position in content, and for the tests a measure of how far
  // the reader went.
  std::size_t given = 0;

  std::size_t operator()(char* buffer, std::size_t capacity) {
    // Limited by the chunk, by the reader's buffer and by what is left. At the end the last of
    // these is 0, and a return of 0 tells the reader that the source is finished.
    const std::size_t count = std::min({chunk, capacity, content.size() - given});
    std::memcpy(buffer, content.data() + given, count);
    given += count;
    return count;
  }
};

// Runs the stream reader over content in pieces of at most chunk bytes and describes the events.
// Errors are not caught here, so callers see the exception itself. If lines is given, it receives
// the line number of each event in the same order.
std::string read_stream(const std::string& content, std::size_t chunk,
                        std::vector<std::int64_t>* lines = nullptr) {
  std::vector<ScoreEvent> events;
  ChunkedSource source{content, chunk};
  read_score_stream(std::ref(source), [&](const ScoreEvent& event, std::int64_t line) {
    events.push_back(event);
    if (lines != nullptr) {
      lines->push_back(line);
    }
  });
  return describe(events);
}

TEST(ReadScoreStream, GivesTheEventsOfTheTextWithTheirLinesInAnyChunks) {
  // As long as a line it holds whole can be.
  const std::string padding(max_score_line_bytes - 8, ' ');
  const std::string content =
      "\xEF\xBB\xBF# score\nC+E 4 2\n\n" + padding + "R 1\nG3+B 4 3" + padding;
  // Chunks of 1 split the byte-order mark and every line between calls, 7 falls at uneven places,
  // and 1 << 20 is more than the whole content, so a call is then limited by the buffer or the
  // end.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    std::vector<std::int64_t> lines;
    EXPECT_EQ(read_stream(content, chunk, &lines), describe(read_score_text(content))) << chunk;
    EXPECT_EQ(lines, (std::vector<std::int64_t>{2, 4, 5})) << chunk;
  }
  const std::string ode =
      testing_support::read_bytes(std::string(MELODY_EXAMPLES_DIR) + "/twinkle_chords.txt");
  EXPECT_EQ(read_stream(ode, 4096), describe(read_score_text(ode)));
  // The first call already returns 0, which is a valid, empty score.
  EXPECT_EQ(read_stream("", 1), "");
}

// A long line is accepted when what comes past the limit cannot change its meaning: after "E 4 1"
// a note line ignores its rest, and a comment has none. A rest or an instrument line refuses extra
// text, so its end matters and the line is refused as too long.
TEST(ReadScoreStream, ReadsALongerLineFromItsStartOnlyWhereTheStartDecidesIt) {
  const std::string long_text(max_score_line_bytes, 'x');
  const std::string spaces(max_score_line_bytes, ' ');
  // The quote is the 4096 bytes held when the reader gives up, which is why the cases trim
  // long_text by what comes before it: "R 1 " takes 4 bytes and leaves 4092. A run of leading
  // blanks is held as one, so the line that starts with spaces quotes one blank and 4095 letters.
  const std::string refused = "Line 2: longer than 4096 bytes before its comment: \"";
  // Each score, and the events or the message it gives.
  const std::pair<std::string, std::string> cases[] = {
      {"C 4 1\n#" + long_text + "\nD 4 2", describe(read_score_text("C 4 1\nD 4 2"))},
      {"C 4 1\nE 4 1 #" + long_text + "\nD 4 2", describe(read_score_text("C 4 1\nE 4 1\nD 4 2"))},
      {"C 4 1\nE 4 1 " + long_text + "\nD 4 2", describe(read_score_text("C 4 1\nE 4 1\nD 4 2"))},
      {"C 4 1\nE 4 1" + spaces + "y\nD 4 2", describe(read_score_text("C 4 1\nE 4 1\nD 4 2"))},
      {"C 4 1\n" + long_text + " 4 1", refused + long_text + "\""},
      {"C 4 1\n" + spaces + long_text + " 4 1", refused + " " + long_text.substr(1) + "\""},
      {"C 4 1\nR 1 " + long_text, refused + "R 1 " + long_text.substr(4) + "\""},
      {"C 4 1\ninstrument " + long_text, refused + "instrument " + long_text.substr(11) + "\""},
  };
  for (const auto& [score, expected] : cases) {
    // 4096 is no multiple of 1000, so with that size the limit falls inside a chunk and not at its
    // edge.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
      std::string got;
      try {
        got = read_stream(score, chunk);
      } catch (const std::runtime_error& error) {
        got = error.what();
      }
      EXPECT_EQ(got, expected) << score.substr(0, 40) << " in chunks of " << chunk;
    }
  }
  // An endless line is refused within the first block read past its start.
  std::size_t given = 0;
  // This source never returns 0 and never sends a line feed, so only the length limit can end the
  // read. The bound checked below is 4096 + 65536 = 69632 bytes.
  EXPECT_THROW(read_score_stream(
                   [&](char* buffer, std::size_t capacity) {
                     std::memset(buffer, 'a', capacity);
                     given += capacity;
                     return capacity;
                   },
                   [](const ScoreEvent&, std::int64_t) {}),
               std::runtime_error);
  EXPECT_LE(given, max_score_line_bytes + (std::size_t{1} << 16));
}

TEST(ReadScoreStream, ReadsEveryValidLongerLineAsTheTextDoes) {
  const auto repeat = [](std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
      text.append(piece);
    }
    return text;
  };
  // Far longer than the cap, and white space of every kind a line may hold.
  const std::string spaces = repeat(" \t \r", max_score_line_bytes);
  // Leading zeros do not change a number, so the reader need not hold them all. Three times the
  // limit makes sure that they could not fit.
  const std::string zeros(3 * max_score_line_bytes, '0');
  // 12 bytes repeated 4096 times plus the B make 49153 bytes, with no blank or leading zero to
  // leave out, and the chord is still valid. The final B is needed because the repeated piece ends
  // in '+', which would otherwise leave an empty member.
  const std::string chord = repeat("C+E4+G#2+Db+", max_score_line_bytes) + "B";
  // Each long line, and a line it means the same as without what the text
  // of a long line is held without; both follow "C 4 1" and precede
  // "D 4 2". The first ones are valid, the others refused alike, with
  // messages that quote the line as it is held.
  const std::pair<std::string, std::string> cases[] = {
      {spaces + "E 4 1", "E 4 1"},
      {spaces, ""},
      {spaces + "# " + spaces, ""},
      {"E" + spaces + "4" + spaces + "1" + spaces, "E 4 1"},
      {"E " + zeros + "4 " + zeros + "1", "E 4 1"},
      {"E +" + zeros + "4\t+" + zeros + "2147483647", "E 4 2147483647"},
      {"E 4 " + zeros + "2147483647" + spaces + zeros, "E 4 2147483647"},
      {"E 4 1 " + zeros + spaces + "x", "E 4 1"},
      {"E 4 1#" + zeros, "E 4 1"},
      {"C# 4 2147483647#" + zeros, "C# 4 2147483647"},
      {chord + " 4 2", chord + " 4 2"},
      {"G3+" + chord + spaces + "+" + zeros + "3" + spaces + zeros + "2" + spaces + "# x",
       "G3+" + chord + " 3 2"},
      {"R 1" + spaces, "R 1"},
      {"R " + zeros + "7" + spaces + "#" + spaces, "R 7"},
      {"C+E 4 2" + spaces, "C+E 4 2"},
      {"velocity " + zeros + "64" + spaces + "\nE 4 1", "velocity 64\nE 4 1"},
      {spaces + "mf" + spaces + "\nE 4 1", "mf\nE 4 1"},
      {"program " + zeros + "41" + spaces + "# violin\nE 4 1", "program 41\nE 4 1"},
      {spaces + "instrument" + spaces + "drums" + spaces + "\nE 4 1", "instrument drums\nE 4 1"},
      {"E" + spaces + "4", "E 4"},
      {spaces + "\v" + spaces, "\v"},
      {"E 4-" + zeros + "3 " + spaces, "E 4 -3"},
      {"R 1" + spaces + "x", "R 1 x"},
      {chord + "+H 4 2", chord + "+H 4 2"},
      {"program" + spaces + zeros + spaces + "1", "program 0 1"},
      {"instrument" + spaces + "violin" + spaces, "instrument violin"},
  };
  // The split is by position: cases before this index have to be read, those from it on refused. A
  // valid case added to the list goes before that point and raises this number.
  const std::size_t valid = 19;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string score = "C 4 1\n" + cases[i].first + "\nD 4 2";
    const std::string shorter = "C 4 1\n" + cases[i].second + "\nD 4 2";
    std::string expected;
    // A valid long line is checked twice, through the text reader here and through the stream
    // below. A refused one is compared with the message for its short form, since the stream
    // quotes the line as it holds it, with the surplus blanks and zeros gone.
    if (i < valid) {
      expected = describe(read_score_text(shorter));
      EXPECT_EQ(describe(read_score_text(score)), expected) << i;
    } else {
      try {
        read_score_text(shorter);
        ADD_FAILURE() << i << " is valid";
      } catch (const std::runtime_error& error) {
        expected = error.what();
      }
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
      std::string got;
      try {
        got = read_stream(score, chunk);
      } catch (const std::runtime_error& error) {
        got = error.what();
      }
      EXPECT_EQ(got, expected) << i << " in chunks of " << chunk;
    }
  }
}

// The second callback reports text that a note line ignores, such as ".5" after the duration in "C
// 4 2.5", without outer blanks and comment. White space alone is no rest, and that includes the
// vertical tab. Rests, chords and timbre lines give no notice, since extra text there is an error.
TEST(ReadScoreStream, NamesTheNoteLinesReadWithoutTheirRest) {
  // Each line, and the rest it is read without ("" for none).
  const std::pair<std::string, std::string> cases[] = {
      {"C 4 2.5", ".5"},
      {"C 4 1e3", "e3"},
      {"C# 4 2 extra words \t", "extra words"},
      {"C# 4 2 # a comment", ""},
      {"C 4 2#x", ""},  // a comment from the second '#' on
      {"C 4 2 x#y", "x"},
      {"E 4 1 \r", ""},
      {"D 4 +3 \v", ""},
      {"R 2", ""},
      {"C+E 4 1", ""},
      {"program 41 # violin", ""},
  };
  std::string content;
  std::vector<std::pair<std::int64_t, std::string>> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    content += cases[i].first + "\n";
    if (!cases[i].second.empty()) {
      // Each case is one line and lines count from 1, so case i is line i + 1. Cases with an empty
      // rest expect no notice but still advance the count.
      expected.emplace_back(static_cast<std::int64_t>(i) + 1, cases[i].second);
    }
  }
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{1} << 16}) {
    ChunkedSource source{content, chunk};
    std::vector<ScoreEvent> events;
    std::vector<std::pair<std::int64_t, std::string>> ignored;
    read_score_stream(
        std::ref(source), [&](const ScoreEvent& event, std::int64_t) { events.push_back(event); },
        [&](std::int64_t line, std::string_view rest) { ignored.emplace_back(line, rest); });
    EXPECT_EQ(ignored, expected) << chunk;
    // The same events as without the notices.
    EXPECT_EQ(describe(events), describe(read_score_text(content))) << chunk;
  }
}

TEST(ReadScoreStream, StopsAtTheBadLineOrWhenTheHostThrows) {
  try {
    read_stream("C 4 1\nE 4 0\n", 3);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Line 2: duration must be positive, got 0");
  }
  // A host that has seen enough stops the reader, which then reads no more.
  std::string long_score;
  for (int i = 0; i < 100000; ++i) {
    long_score += "C 4 1\n";
  }
  // Passed by std::ref below, so that given is counted in this object and can be read after the
  // throw.
  ChunkedSource source{long_score, 1000};
  std::int64_t seen = 0;
  EXPECT_THROW(read_score_stream(std::ref(source),
                                 [&](const ScoreEvent&, std::int64_t line) {
                                   seen = line;
                                   if (line == 10) {
                                     // std::length_error does not derive from std::runtime_error,
                                     // so it cannot be mistaken for the reader refusing a line.
                                     throw std::length_error("enough");
                                   }
                                 }),
               std::length_error);
  EXPECT_EQ(seen, 10);
  // The tenth line ends at byte 60, but the reader takes input in blocks. Staying under 131072
  // bytes shows that it did not run on through the rest.
  EXPECT_LT(source.given, std::size_t{1} << 17);
  // The source's own failure passes through.
  EXPECT_THROW(
      read_score_stream(
          [](char*, std::size_t) -> std::size_t { throw std::ios_base::failure("unreadable"); },
          [](const ScoreEvent&, std::int64_t) {}),
      std::ios_base::failure);
}

TEST(ReadScoreFile, ReadsTheSameEventsAsTheText) {
  const TempDir dir;
  const std::string path = dir.file("score.txt");
  const std::string padding(100000, '\t');
  const std::string content = "# score\nC+E 4 2\n" + padding + "R 1\nG3+B 4 3" + padding + "\n";
  write_text(path, content);
  EXPECT_EQ(describe(read_score_file(path)), describe(read_score_text(content)));
  // Compared with a literal as well, so that a fault shared by the file and text readers would not
  // pass unseen.
  EXPECT_EQ(describe(read_score_file(path)), "C4+E4/2 R/1 G3+B4/3");
}

// The missing file fails on opening, the directory opens and fails on reading. Each has its own
// message, and both quote the path.
TEST(ReadScoreFile, NamesThePathWhenItCannotBeRead) {
  const TempDir dir;
  const std::string missing = dir.file("missing.txt");
  const std::string folder = dir.path().string();
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {missing, "read_score_file: cannot open \"" + missing + "\""},
      {folder, "read_score_file: I/O error reading \"" + folder + "\""},
  };
  for (const auto& c : cases) {
    try {
      read_score_file(c.path);
      ADD_FAILURE() << "no exception for " << c.path;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
}

TEST(ReadScoreFile, BundledExamplesMeanWhatParseMusicFileReads) {
  for (const char* name : {"accidentals.txt", "c_major_scale.txt", "ode_to_joy.txt"}) {
    const std::string path = std::string(MELODY_EXAMPLES_DIR) + "/" + name;
    // An error in read_score_file would escape and fail the test, so the empty events that
    // parse_old gives on an error cannot match by accident.
    EXPECT_EQ(describe(read_score_file(path)), parse_old(testing_support::read_bytes(path)).events)
        << name;
  }
}

// The tune is six phrases of 16 beats, 96 in all. Phrase b has only 12, so each use is followed by
// 4 more: once a chord of 3 with a rest of 1, at the end a chord of 4. Pitches are listed as
// written, not sorted by height, so "C4+E3+G3" keeps its highest note first.
TEST(ReadScoreFile, BundledChordExampleReadsAsWritten) {
  const std::string phrase_a = "C4+E3+G3/2 C4/2 G4+C4+E4/2 G4/2 A4+C4+F4/2 A4/2 G4+C4+E4/3 R/1";
  const std::string phrase_b = "F4+B3+D4/2 F4/2 E4+G3+C4/2 E4/2 D4+G3+B3/2 D4/2";
  const std::string phrase_c = "G4+C4+E4/2 G4/2 F4+A3+D4/2 F4/2 E4+G3+C4/2 E4/2 D4+G3+B3/3 R/1";
  const std::string expected = phrase_a + " " + phrase_b + " C4+E3+G3/3 R/1 " + phrase_c + " " +
                               phrase_c + " " + phrase_a + " " + phrase_b + " C4+C3+E3+G3/4";
  EXPECT_EQ(describe(read_score_file(std::string(MELODY_EXAMPLES_DIR) + "/twinkle_chords.txt")),
            expected);
}

}  // namespace
}  // namespace melody::detail
