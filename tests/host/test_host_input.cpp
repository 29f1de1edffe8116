// The host core's reading of an input, called directly as every host
// calls it: sniffing, NULs through the score reader, placing line by line,
// the limit, and the words of what it refuses and notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>  // std::strerror
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "input/audio_format.h"
#include "input/memory_reader.h"
#include "input/nul_stand_in.h"
#include "input/read_input.h"
#include "melody.h"
#include "words/counts.h"
#include "words/failure_words.h"
#include "words/input_notices.h"

namespace {

namespace host = melody::host;
using namespace std::string_literals;

// A format 0 MIDI file at 96 ticks a quarter: a drum on channel 10, a key
// below height 0 and middle C, each a quarter long.
const std::string drums_midi =
    "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60"
    "MTrk\x00\x00\x00\x1c"
    "\x00\x99\x24\x64\x00\x90\x05\x64\x00\x90\x3c\x64\x60\x80\x3c\x00"
    "\x00\x89\x24\x00\x00\x80\x05\x00\x00\xff\x2f\x00"s;

// Runs the input code on bytes in memory, under the name in.txt and not as standard input. The
// result holds either the loaded score or the failure.
std::variant<host::LoadedScore, host::Failure> read(
    const std::string& bytes, double unit_seconds = 0.25,
    host::InputKind kind = host::InputKind::sniffed) {
  host::MemoryReader reader(bytes.data(), bytes.size());
  return host::read_input(reader, host::InputOrigin{"in.txt", false}, unit_seconds, kind);
}

// The message a host with the input's name shows, or "" for a score.
std::string message_of(const std::variant<host::LoadedScore, host::Failure>& loaded) {
  const auto* failure = std::get_if<host::Failure>(&loaded);
  return failure ? host::input_failure_message("in.txt", *failure) : "";
}

// The MP3 rows vary one field of an MPEG frame header at a time. In the second byte, 0xfb is 1111
// 1011: sync bits, version 11 (MPEG-1), layer 01 (III). 0xfd changes the layer bits to 10, which
// is layer II. A reserved value in any of the fields means the bytes are no audio frame. The s
// suffix keeps the bytes after a NUL, where a plain literal would end.
TEST(AudioFormat, KnowsAudioFilesByTheirFirstBytesAndNoScore) {
  const struct {
    std::string head;
    std::optional<std::string> format;
  } cases[] = {
      {"RIFF\x24\x00\x00\x00WAVEfmt "s, "WAV"},
      {"RIFF\x24\x00\x00\x00AVI LIST"s, std::nullopt},  // RIFF, not WAVE
      {"fLaC\x00\x00\x00\x22"s, "FLAC"},
      {"OggS\x00\x02"s, "Ogg"},
      {"ID3\x04\x00"s, "MP3"},
      {"\xff\xfb\x90\x00"s, "MP3"},         // MPEG-1 layer III
      {"\xff\xfd\x90\x00"s, "MPEG"},        // MPEG-1 layer II
      {"\xff\xeb\x90\x00"s, std::nullopt},  // version 1 is reserved
      {"\xff\xf9\x90\x00"s, std::nullopt},  // layer 0 is reserved
      {"\xff\xfb\xf0\x00"s, std::nullopt},  // bit rate 15 is reserved
      {"\xff\xfb\x9c\x00"s, std::nullopt},  // sample rate 3 is reserved
      {"\xff\xfb"s, std::nullopt},          // too short for a frame header
      {"RIFF"s, std::nullopt},
      {"C 4 1\nD 4 1\n"s, std::nullopt},
      {"MThd\x00\x00\x00\x06"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::audio_format(c.head), c.format) << testing::PrintToString(c.head);
  }
}

// The score reader is given 0x1a in place of NUL, and its message is then turned back. That is
// possible only if the message names the line that held the NUL and that line had no 0x1a of its
// own; with both on one line the two cannot be told apart, so the message stays as it is.
TEST(NulStandIn, PutsBackTheNulsOfTheBadLineOnlyWhereTheLineHeldNoStandIn) {
  const struct {
    std::vector<std::string> reads;  // the bytes, as they come read by read
    // The first message is split after \x1a because a hex escape takes every hex digit that
    // follows, and E is one.
    std::string message;             // the reader's message, stand-ins in it
    std::string restored;
  } cases[] = {
      {{"C 4 1\n\0E 4 1\n"s},
       "Line 2: unknown note \"\x1a"
       "E\"",
       "Line 2: unknown note \"\0E\""s},
      // The line began in an earlier read.
      {{"C 4 1\nE", "\0 4 1\n"s},
       "Line 2: unknown note \"E\x1a\"",
       "Line 2: unknown note \"E\0\""s},
      // A line that held the stand-in itself keeps it.
      {{"C 4 1\n\0\x1a 4 1\n"s},
       "Line 2: unknown note \"\x1a\x1a\"",
       "Line 2: unknown note \"\x1a\x1a\""},
      // Another line's message, and one that names no line, stay.
      {{"C 4 1\n\0E 4 1\nH 4 1\n"s}, "Line 3: unknown note \"H\"", "Line 3: unknown note \"H\""},
      {{"\0"s}, "read_score_stream: \x1a", "read_score_stream: \x1a"},
      {{"\0"s}, "Line x: \x1a", "Line x: \x1a"},
  };
  for (const auto& c : cases) {
    // One object serves all reads of a case, as it has to remember the line number and the line's
    // NULs from one read to the next.
    host::NulStandIn nul;
    // A copy, because replace overwrites the bytes in place and the case is const.
    for (std::string bytes : c.reads) {
      nul.replace(bytes.data(), bytes.size());
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 0);
    }
    EXPECT_EQ(nul.restored(c.message), c.restored) << testing::PrintToString(c.message);
  }
}

TEST(ReadInput, RefusesWhatIsNoMusicWithTheWordsEveryHostShows) {
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"C 4 2\n\0E 4 2\n"s, "in.txt: Line 2: unknown note \"\\x00E\""},
      {"C 4 1\nR\xe9 4 1\n", "in.txt: Line 2: unknown note \"R\\xe9\""},
      {"RIFF\x24\x00\x00\x00WAVEfmt "s, "in.txt: this is WAV audio, not a score or a MIDI file"},
      {"C 4 1\nA 4 200000\nH 4 1\n",
       "in.txt: Line 2: the score lasts longer than the 13.5 hours a WAV file holds"},
      {"C 4 1\n" + std::string(300, 'H') + " 4 1\n",
       "in.txt: Line 2: unknown note \"" + std::string(178, 'H') + "...\" (cut from 323 bytes)"},
      {drums_midi.substr(0, 40), "in.txt: chunk length past the end at byte 14"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(read(c.bytes)), c.message) << testing::PrintToString(c.bytes);
  }
}

TEST(ReadInput, PlacesAScoreAsScheduleScorePlacesItWhole) {
  const std::string text = "C 4 2\nR 1\nC+E+G 4 2\n# a comment\nA 4 1\nB 4 1\n";
  // A unit of 0.1 has no exact binary form, so positions added up in a different way could round
  // to other samples.
  const auto loaded = read(text, 0.1);
  ASSERT_EQ(message_of(loaded), "");
  const host::LoadedScore& score = std::get<host::LoadedScore>(loaded);
  const melody::Schedule whole = melody::schedule_score(melody::read_score_text(text), 0.1);
  std::vector<melody::PlacedNote> sounding;
  // Drops entries of no length from the reference, so that the comparison covers the notes that
  // sound.
  std::copy_if(whole.notes.begin(), whole.notes.end(), std::back_inserter(sounding),
               [](const melody::PlacedNote& note) { return note.length > 0; });
  // Stops the test on a mismatch, since the loop below indexes both lists by the same i.
  ASSERT_EQ(score.schedule.notes.size(), sounding.size());
  for (std::size_t i = 0; i < sounding.size(); ++i) {
    EXPECT_EQ(score.schedule.notes[i].start, sounding[i].start) << i;
    EXPECT_EQ(score.schedule.notes[i].length, sounding[i].length) << i;
    EXPECT_EQ(score.schedule.notes[i].note, sounding[i].note) << i;
  }
  // The total length is compared with the unfiltered schedule, so time taken by rests counts as
  // well.
  EXPECT_EQ(score.schedule.length, whole.length);
  // The single notes are C, A and B. C+E+G counts as one chord and not as notes, and the comment
  // line counts as nothing.
  EXPECT_EQ(host::counts_text(score), "3 notes, 1 rest, 1 chord");
  EXPECT_FALSE(score.midi);
}

// Single-byte reads split whatever the input code looks at as a unit: the first bytes it sniffs, a
// CR from its LF, and a NUL from the rest of its line. Neither the message nor the length may
// depend on where a read ends.
TEST(ReadInput, ReadsTheSameOneByteAtATimeAsWhole) {
  // A reader that hands out one byte a read, as a pipe may.
  class Trickle final : public host::ByteReader {
   public:
    explicit Trickle(std::string bytes) : bytes_(std::move(bytes)) {}
    host::ReadResult read(char* buffer, std::size_t capacity) override {
      // No bytes and no error is how a reader says that the input has ended.
      if (capacity == 0 || at_ == bytes_.size()) {
        return {0, 0};
      }
      buffer[0] = bytes_[at_++];
      return {1, 0};
    }

   private:
    std::string bytes_;
    std::size_t at_ = 0;
  };
  for (const std::string& bytes : {"C 4 1\r\nE\0 4 1\n"s, drums_midi, "C 4 1\nR 2\n"s}) {
    Trickle trickle(bytes);
    const auto slow = host::read_input(trickle, host::InputOrigin{"in.txt", false}, 0.25);
    const auto whole = read(bytes);
    EXPECT_EQ(message_of(slow), message_of(whole));
    // The messages were just compared, and only a score gives an empty one, so both results should
    // hold a score here.
    if (const auto* score = std::get_if<host::LoadedScore>(&slow)) {
      EXPECT_EQ(score->schedule.length, std::get<host::LoadedScore>(whole).schedule.length);
    }
  }
}

// The first read delivers two good lines and the next one fails. The result must be the failure,
// not a score made of the notes that came before it.
TEST(ReadInput, AFailedReadIsTheSystemsReasonForThatInput) {
  class Failing final : public host::ByteReader {
   public:
    host::ReadResult read(char* buffer, std::size_t capacity) override {
      // No bytes with an errno value is a failed read, whereas no bytes with 0 would be the end of
      // the input.
      if (served_ || capacity == 0) {
        return {0, EIO};
      }
      served_ = true;
      const std::string first = "C 4 1\nD 4 1\n";
      // The caller may offer less room than the text needs, so the copy is limited to its
      // capacity.
      const std::size_t count = std::min(capacity, first.size());
      std::copy_n(first.begin(), count, buffer);
      return {count, 0};
    }

   private:
    bool served_ = false;
  };
  // A fresh reader is made for each round, because served_ stays true after the first read.
  for (const bool standard_input : {false, true}) {
    Failing failing;
    const auto loaded =
        host::read_input(failing, host::InputOrigin{"in.txt", standard_input}, 0.25);
    ASSERT_TRUE(std::holds_alternative<host::Failure>(loaded));
    // The system's own words for the reason, which differ between C libraries.
    const std::string reason = std::string(" (") + std::strerror(EIO) + ")";
    // The same name is passed both times; the origin's flag decides whether the message names the
    // file or standard input.
    EXPECT_EQ(host::input_failure_message("in.txt", std::get<host::Failure>(loaded)),
              (standard_input ? "cannot read standard input" : "cannot read \"in.txt\"") + reason);
  }
}

// A kind given by the host overrides sniffing. Text that starts with MThd is read as a score and
// fails on its note name, while score text read as MIDI fails for its missing header.
TEST(ReadInput, TakesAnInputAsAScoreOrAsMidiWhenTheHostSaysSo) {
  EXPECT_EQ(message_of(read("MThd 4 1\n", 0.25, host::InputKind::score)),
            "in.txt: Line 1: unknown note \"MThd\"");
  EXPECT_EQ(message_of(read("RIFF 4 1\n", 0.25, host::InputKind::score)),
            "in.txt: Line 1: unknown note \"RIFF\"");
  EXPECT_EQ(message_of(read("C 4 1\n", 0.25, host::InputKind::midi)),
            "in.txt: missing MThd header at byte 0");
  const auto midi = read(drums_midi, 0.25, host::InputKind::midi);
  ASSERT_TRUE(std::holds_alternative<host::LoadedScore>(midi));
  EXPECT_TRUE(std::get<host::LoadedScore>(midi).midi);
}

// Of the file's three notes, the drum and key 5 are dropped, which leaves middle C as the one note
// counted. The first argument is the host's own name for its unit setting, and an empty one leaves
// out the notice about it. An empty file name leaves out both the prefix and the name in brackets.
TEST(InputNotices, SayWhatAMidiFileDroppedAndAUnitItIgnores) {
  const auto loaded = read(drums_midi);
  ASSERT_TRUE(std::holds_alternative<host::LoadedScore>(loaded));
  const host::LoadedScore& midi = std::get<host::LoadedScore>(loaded);
  EXPECT_EQ(host::counts_text(midi), "1 note");
  const std::string dropped =
      "dropped 1 percussion note (channel 10) and 1 note outside heights 0 to 8";
  EXPECT_EQ(host::midi_notices("", "drums.mid", midi),
            (std::vector<std::string>{"drums.mid: " + dropped}));
  EXPECT_EQ(host::midi_notices("--unit", "drums.mid", midi),
            (std::vector<std::string>{
                "--unit does not apply to MIDI files, which give their own timing (drums.mid)",
                "drums.mid: " + dropped}));
  EXPECT_EQ(host::midi_notices("unit", "", midi),
            (std::vector<std::string>{
                "unit does not apply to MIDI files, which give their own timing", dropped}));
  // A score is no MIDI file: nothing to say of its unit.
  EXPECT_TRUE(host::midi_notices("--unit", "song.txt", std::get<host::LoadedScore>(read("C 4 1\n")))
                  .empty());
}

// Kinds with a count of zero are left out, a count of 1 takes the singular, and "and" stands
// before the last kind with commas between the earlier ones. With nothing dropped the sentence is
// empty, without even the file name.
TEST(InputNotices, ListEveryKindOfNoteDroppedInOneSentence) {
  struct Case {
    std::int64_t percussion, out_of_range, above_nyquist;
    std::string words;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, ""},
      {0, 0, 1, "a.mid: dropped 1 note above half the sample rate"},
      {2, 0, 3,
       "a.mid: dropped 2 percussion notes (channel 10) and 3 notes above half the sample rate"},
      {1, 4, 2,
       "a.mid: dropped 1 percussion note (channel 10), 4 notes outside heights 0 to 8 and 2 "
       "notes above half the sample rate"},
  };
  for (const Case& c : cases) {
    // The counters are set directly, so combinations can be tested without writing a MIDI file for
    // each.
    host::LoadedScore score;
    score.midi = true;
    score.dropped_percussion = c.percussion;
    score.dropped_out_of_range = c.out_of_range;
    score.dropped_above_nyquist = c.above_nyquist;
    EXPECT_EQ(host::dropped_notice("a.mid", score), c.words);
  }
}

// Control changes are summed and then listed by controller: 2 + 1 + 4 gives 7 in the last case.
// Controller 120 appears by its number alone, where 7, 11 and 64 also get a name.
TEST(InputNotices, SayWhatAMidiFileHoldsThatMelodyDoesNotPlay) {
  host::LoadedScore midi;
  midi.midi = true;
  midi.schedule.length = 100;
  midi.note_count = 1;
  EXPECT_EQ(host::ignored_events_notice("a.mid", midi), "");
  struct Case {
    std::int64_t programs, bends;
    // Pairs of controller number and how often it occurred.
    std::vector<std::pair<std::size_t, std::int64_t>> controls;
    std::string words;
  };
  const std::vector<Case> cases = {
      {1, 0, {}, "ignored 1 program change after a channel's first"},
      {0, 2, {}, "ignored 2 pitch bends"},
      {0, 0, {{64, 1}}, "ignored 1 control change (by controller: 64 sustain 1)"},
      {3,
       1,
       {{7, 2}, {11, 1}, {120, 4}},
       "ignored 3 program changes after a channel's first, 1 pitch bend and 7 control changes "
       "(by controller: 7 volume 2, 11 expression 1, 120 4)"},
  };
  for (const Case& c : cases) {
    // Copied for each case, so that counts set by one do not remain in the next.
    host::LoadedScore score = midi;
    score.ignored_events.program_changes = c.programs;
    score.ignored_events.pitch_bends = c.bends;
    for (const auto& [number, count] : c.controls) {
      score.ignored_events.control_changes[number] = count;
    }
    EXPECT_EQ(host::ignored_events_notice("", score), c.words);
    EXPECT_EQ(host::ignored_events_notice("a.mid", score), "a.mid: " + c.words);
    EXPECT_EQ(host::midi_notices("", "a.mid", score),
              (std::vector<std::string>{"a.mid: " + c.words}));
  }
}

// Without notes, the length decides the word: a result that still lasts, here 4410 samples, is
// silent, and one of length 0 is empty. The last argument of empty_result_notice is the host's
// phrase for what it makes.
TEST(InputNotices, SayThatAnInputWithoutNotesGivesNothingToHear) {
  host::LoadedScore midi;
  midi.midi = true;
  midi.schedule.length = 4410;
  EXPECT_EQ(host::empty_wav_notice("a.mid", midi), "a.mid: no notes; the WAV file is silent");
  EXPECT_EQ(host::empty_result_notice("", midi, "the result"), "no notes; the result is silent");
  midi.schedule.length = 0;
  EXPECT_EQ(host::empty_result_notice("a.mid", midi, "the result"),
            "a.mid: no notes; the result is empty");
  // Rests alone are meant: a score that lasts says nothing.
  EXPECT_EQ(host::empty_wav_notice("a.txt", std::get<host::LoadedScore>(read("R 4\n"))), "");
  // An empty input loads as a score without notes and is not a failure, so the notice is all that
  // tells the user.
  EXPECT_EQ(host::empty_result_notice("", std::get<host::LoadedScore>(read("")), "the result"),
            "no notes; the result is empty");
}

TEST(InputNotices, SayWhatReadsAsSomethingElseThanItMayMean) {
  const auto cr_only = std::get<host::LoadedScore>(read("C 4 1\rD 4 1\r"));
  EXPECT_EQ(host::line_end_notice("a.txt", cr_only),
            "a.txt: lines end in CR only, so the file is one line");
  EXPECT_EQ(host::line_end_notice("a.txt", std::get<host::LoadedScore>(read("C 4 1\r\n"))), "");
  EXPECT_EQ(host::empty_wav_notice("a.txt", std::get<host::LoadedScore>(read("# nothing\n"))),
            "a.txt: no notes; the WAV file is empty");
  // This input has a note, but a unit of 1e-9 s makes it shorter than one sample. The notice has
  // to give that reason and not say that there are no notes.
  EXPECT_EQ(host::empty_wav_notice("a.txt", std::get<host::LoadedScore>(read("C 4 1\n", 1e-9))),
            "a.txt: every note lasts less than a sample; the WAV file is empty");
  EXPECT_EQ(host::empty_wav_notice("a.txt", std::get<host::LoadedScore>(read("C 4 1\n"))), "");
}

// Tries both sides of the limit: 40 bytes are quoted whole, and 41 become the first 40 and three
// dots. The dots are not part of the limit.
TEST(InputNotices, QuoteARestOfFortyBytesWholeAndCutALongerOne) {
  const struct {
    std::size_t bytes;
    std::string quoted;
  } cases[] = {
      {39, std::string(39, 'x')},
      {40, std::string(40, 'x')},
      {41, std::string(40, 'x') + "..."},
  };
  for (const auto& c : cases) {
    const auto loaded = read("C 4 1 " + std::string(c.bytes, 'x') + "\n");
    EXPECT_EQ(host::ignored_rest_notices("a.txt", std::get<host::LoadedScore>(loaded)),
              (std::vector<std::string>{"a.txt: Line 1: ignored the rest of the line, \"" +
                                        c.quoted + "\""}))
        << c.bytes << " bytes";
  }
}

// An hour is 44100 * 3600 = 158760000 samples, or 28800000 at 8000 Hz. One sample less already
// rounds to 3600.0 but must still be given in seconds, so the choice of unit has to rest on the
// exact length and not on the rounded figure.
TEST(Counts, SayHoursFromExactlyAnHourAtAnyRate) {
  const struct {
    std::int64_t samples;
    std::int32_t rate;
    const char* words;
  } cases[] = {
      {158759999, 44100, "3600.0 s"},
      {158760000, 44100, "1.0 hours"},
      {28799999, 8000, "3600.0 s"},
      {28800000, 8000, "1.0 hours"},
      {melody::max_wav_samples, 44100, "13.5 hours"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::sound_length(c.samples, melody::SampleRate{c.rate}), c.words)
        << c.samples << " samples at " << c.rate;
  }
}

}  // namespace
