#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "melody.h"
#include "midi/midi_fault.h"
#include "midi/midi_timing.h"
#include "support/placed_note_printing.h"
#include "support/temp_dir.h"

namespace melody::detail {

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes big_endian(std::uint32_t value, int width) {
  Bytes bytes;
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

Bytes chunk(const char* tag, const Bytes& data) {
  const Bytes head{static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]),
                   static_cast<std::uint8_t>(tag[2]), static_cast<std::uint8_t>(tag[3])};
  return head + big_endian(static_cast<std::uint32_t>(data.size()), 4) + data;
}

Bytes header(std::uint32_t format, std::uint32_t tracks, std::uint32_t division) {
  return chunk("MThd", big_endian(format, 2) + big_endian(tracks, 2) + big_endian(division, 2));
}

// A file of `tracks`, each given as its event bytes.
Bytes midi_file(std::uint32_t format, std::uint32_t division, std::initializer_list<Bytes> tracks) {
  Bytes file = header(format, static_cast<std::uint32_t>(tracks.size()), division);
  for (const Bytes& track : tracks) {
    file = file + chunk("MTrk", track);
  }
  return file;
}

// One track of a file with 96 ticks a quarter note; its events start at
// byte 22 (a 14-byte header chunk, then 8 bytes of track chunk head).
Bytes one_track(const Bytes& events) { return midi_file(0, 96, {events}); }

const Bytes end_of_track{0x00, 0xFF, 0x2F, 0x00};

// At 96 ticks a quarter and the default 500000 microseconds a quarter, a
// tick is 44100 x 500000 / 96 / 1000000 = 229.6875 samples.
std::int64_t default_sample(std::int64_t tick) { return tick * 3675 / 16; }

PlacedNote placed(std::int64_t start, std::int64_t length, Note note, int height,
                  int velocity = 64) {
  PlacedNote result;
  result.start = start;
  result.length = length;
  result.note = note;
  result.height = static_cast<std::uint8_t>(height);
  result.gain = static_cast<float>(velocity) / 127.0F;
  return result;
}

MidiScore read(const Bytes& bytes) { return read_midi_bytes(bytes, "t.mid"); }

std::string error_of(const Bytes& bytes) {
  try {
    read(bytes);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

std::string bytes_error(const std::string& what, std::size_t offset) {
  return "read_midi_bytes: " + what + " at byte " + std::to_string(offset) + " of \"t.mid\"";
}

struct BrokenFile {
  const char* name;
  Bytes bytes;
  std::string what;
  std::size_t offset;
};

TEST(MidiReader, BrokenFilesNameTheFaultAndItsByte) {
  const BrokenFile cases[] = {
      {"empty", {}, "missing MThd header", 0},
      {"other tag", chunk("RIFF", Bytes(6, 0)), "missing MThd header", 0},
      {"tag only", {'M', 'T', 'h', 'd'}, "header cut short", 4},
      {"length cut short", {'M', 'T', 'h', 'd', 0, 0, 0}, "header cut short", 4},
      {"short header", chunk("MThd", {0, 0, 0, 1, 0}), "header length below 6", 4},
      {"header past the end", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0},
       "chunk length past the end", 0},
      {"format 2", header(2, 1, 96), "format 2 not supported", 8},
      {"format 7", header(7, 1, 96), "format 7 not supported", 8},
      {"zero ticks a quarter", header(0, 0, 0), "bad time division", 12},
      {"23 frames a second", header(0, 0, 0xE950), "bad time division", 12},
      {"zero ticks a frame", header(0, 0, 0xE700), "bad time division", 12},
      {"no track", header(0, 1, 96), "missing track", 14},
      {"second track missing", header(1, 2, 96) + chunk("MTrk", end_of_track) + Bytes{'M', 'T'},
       "missing track", 26},
      {"track past the end", header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9, 0},
       "chunk length past the end", 14},
      {"note cut off", one_track({0x00, 0x90, 0x3C}), "truncated track", 22},
      {"delta cut off", one_track({0x00, 0x90, 0x3C, 0x40, 0x81}), "truncated track", 26},
      {"status cut off", one_track({0x00, 0x90, 0x3C, 0x40, 0x00}), "truncated track", 26},
      {"five-byte delta", one_track({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40}),
       "variable-length quantity longer than 4 bytes", 22},
      {"five-byte meta length", one_track({0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x01}),
       "variable-length quantity longer than 4 bytes", 25},
      {"no running status", one_track({0x00, 0x3C, 0x40}), "data byte without running status", 23},
      {"no channel status before a meta event",
       one_track({0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x40}), "data byte without running status",
       27},
      {"no channel status before a sysex event",
       one_track({0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x40}), "data byte without running status",
       27},
      {"meta past the end", one_track({0x00, 0xFF, 0x01, 0x05, 0x41}), "truncated track", 22},
      {"meta type cut off", one_track({0x00, 0xFF}), "truncated track", 22},
      {"sysex past the end", one_track({0x00, 0xF0, 0x03, 0x7E, 0xF7}), "truncated track", 22},
      {"escape past the end", one_track({0x10, 0xF7, 0x81, 0x00}), "truncated track", 22},
      {"short tempo", one_track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}),
       "tempo event not 3 bytes long", 22},
      {"long tempo", one_track({0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}),
       "tempo event not 3 bytes long", 22},
      {"status inside a note", one_track({0x00, 0x90, 0x3C, 0x90, 0x40}), "data byte above 127",
       25},
      {"status as first data byte", one_track({0x00, 0xC0, 0xFF}), "data byte above 127", 24},
      {"timing clock", one_track({0x00, 0xF8}), "status byte 0xF8 not allowed in a track", 23},
      {"song position", one_track({0x00, 0xF2, 0x00, 0x00}),
       "status byte 0xF2 not allowed in a track", 23},
  };
  for (const BrokenFile& broken : cases) {
    EXPECT_EQ(error_of(broken.bytes), bytes_error(broken.what, broken.offset)) << broken.name;
    // The same fault as a value, in its parts.
    const std::variant<MidiScore, MidiFileFault> read = try_read_midi_bytes(broken.bytes);
    const MidiFileFault* fault = std::get_if<MidiFileFault>(&read);
    ASSERT_NE(fault, nullptr) << broken.name;
    EXPECT_EQ(fault->reason, broken.what) << broken.name;
    EXPECT_EQ(fault->offset, broken.offset) << broken.name;
  }
}

TEST(MidiReader, RefusesEverySystemCommonAndRealTimeStatus) {
  for (std::uint32_t status = 0xF1; status <= 0xFE; ++status) {
    if (status == 0xF7) {
      continue;  // the escape form of system exclusive
    }
    EXPECT_THAT(error_of(one_track({0x00, static_cast<std::uint8_t>(status), 0x00})),
                HasSubstr("not allowed in a track at byte 23"))
        << status;
  }
}

TEST(MidiReader, RefusesTimesBeyondTheLongestWavFile) {
  // 2^28 - 1 ticks of a quarter note each at 16777215 microseconds a
  // quarter are 142 years, past the 13.5 hours of a WAV file; 2903 quarters
  // already are, 2902 not.
  const Bytes slow_tempo{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(
      error_of(midi_file(0, 1, {slow_tempo + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}})),
      bytes_error("event later than a WAV file lasts", 29));
  EXPECT_EQ(error_of(midi_file(0, 1, {slow_tempo + Bytes{0x96, 0x57, 0x90, 0x3C, 0x40}})),
            bytes_error("event later than a WAV file lasts", 29));
  EXPECT_EQ(read(midi_file(0, 1, {slow_tempo + Bytes{0x96, 0x56, 0x90, 0x3C, 0x40}})).length,
            2147117776);
  // A late end of track is refused too, with no note at all.
  EXPECT_EQ(error_of(midi_file(0, 1, {slow_tempo + Bytes{0x96, 0x57, 0xFF, 0x2F, 0x00}})),
            bytes_error("event later than a WAV file lasts", 29));
  // Deltas of 2^28 - 1 ticks at the slowest tempo, repeated, saturate the
  // time instead of wrapping it.
  Bytes many_late_events = slow_tempo;
  for (int i = 0; i < 4000; ++i) {
    many_late_events = many_late_events + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 0x07, 0x00};
  }
  EXPECT_EQ(error_of(midi_file(0, 1, {many_late_events})),
            bytes_error("event later than a WAV file lasts", 22 + 7 + 3999 * 7));
}

TEST(MidiReader, RefusesFilesLargerThanTheLimit) {
  Bytes large = one_track(end_of_track);
  large.resize(max_midi_file_bytes + 1);
  EXPECT_EQ(error_of(large), bytes_error("file larger than 16777216 bytes", max_midi_file_bytes));
  large.resize(max_midi_file_bytes);
  EXPECT_EQ(read(large).length, 0);  // trailing bytes after the last track are ignored

  // The same from disk, where the reader stops one byte past the limit.
  const testing_support::TempDir dir;
  const std::string at_limit = dir.file("at_limit.mid");
  testing_support::write_text(at_limit, std::string(large.begin(), large.end()));
  EXPECT_EQ(read_midi_file(at_limit).length, 0);
  large.push_back(0);
  const std::string past_limit = dir.file("past_limit.mid");
  testing_support::write_text(past_limit, std::string(large.begin(), large.end()));
  try {
    read_midi_file(past_limit);
    ADD_FAILURE() << "a file one byte past the limit was read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "read_midi_file: file larger than 16777216 bytes at byte " +
                  std::to_string(max_midi_file_bytes) + " of \"" + past_limit + "\"");
  }
}

TEST(MidiReader, FileErrorsNameThePath) {
  const testing_support::TempDir dir;
  const std::string missing = dir.file("missing.mid");
  EXPECT_THROW(
      {
        try {
          read_midi_file(missing);
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(std::string(error.what()), "read_midi_file: cannot open \"" + missing + "\"");
          throw;
        }
      },
      std::runtime_error);
  const std::string cut = dir.file("cut.mid");
  const Bytes bytes = one_track({0x00, 0x90, 0x3C});
  testing_support::write_text(cut, std::string(bytes.begin(), bytes.end()));
  try {
    read_midi_file(cut);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "read_midi_file: truncated track at byte 22 of \"" + cut + "\"");
  }
}

TEST(MidiReader, ReadsRunningStatusAndVelocityZeroAsNoteOff) {
  // C4 on, then by running status E4 on, C4 off (velocity 0), E4 off; a
  // note-off message (0x80) ends G4.
  const MidiScore score = read(one_track({0x00, 0x90, 0x3C, 0x40,  //
                                          0x60, 0x40, 0x50,        //
                                          0x30, 0x3C, 0x00,        //
                                          0x30, 0x40, 0x00,        //
                                          0x00, 0x91, 0x43, 0x7F,  //
                                          0x81, 0x00, 0x81, 0x43, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_THAT(score.notes,
              ElementsAre(placed(0, default_sample(144), Note::C, 4),
                          placed(default_sample(96), default_sample(96), Note::E, 4, 0x50),
                          placed(default_sample(192), default_sample(128), Note::G, 4, 127)));
  EXPECT_EQ(score.length, default_sample(320));
}

TEST(MidiReader, RunningStatusLastsAcrossMetaAndSystemExclusiveEvents) {
  // C4 on; a text meta event; by running status E4 on; a system-exclusive
  // event; by running status C4 and E4 off (velocity 0).
  const MidiScore score = read(one_track({0x00, 0x90, 0x3C, 0x40,        //
                                          0x00, 0xFF, 0x01, 0x00,        //
                                          0x00, 0x40, 0x40,              //
                                          0x00, 0xF0, 0x02, 0x7E, 0xF7,  //
                                          0x60, 0x3C, 0x00,              //
                                          0x00, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_THAT(score.notes, ElementsAre(placed(0, default_sample(96), Note::C, 4),
                                       placed(0, default_sample(96), Note::E, 4)));
}

TEST(MidiReader, NoteOffEndsTheEarliestSoundingNoteOfItsChannelAndKey) {
  const MidiScore score = read(one_track({0x00, 0x90, 0x3C, 0x10,     // tick 0: A
                                          0x0A, 0x3C, 0x20,           // tick 10: B, same key
                                          0x00, 0x91, 0x3C, 0x30,     // tick 10: other channel
                                          0x0A, 0x80, 0x3C, 0x00,     // tick 20: ends A
                                          0x00, 0x80, 0x3D, 0x00,     // no such note: ignored
                                          0x14, 0x3C, 0x00,           // tick 40: ends B
                                          0x0A, 0xFF, 0x2F, 0x00}));  // tick 50
  EXPECT_THAT(
      score.notes,
      ElementsAre(
          placed(0, default_sample(20), Note::C, 4, 0x10),
          placed(default_sample(10), default_sample(40) - default_sample(10), Note::C, 4, 0x20),
          placed(default_sample(10), default_sample(50) - default_sample(10), Note::C, 4, 0x30)));
}

TEST(MidiReader, PairingStaysWithinItsTrack) {
  // Track 1's C4 still sounds at its end; track 2's later note-off of C4
  // finds nothing to end and leaves its D4 alone.
  const Bytes first{0x00, 0x90, 0x3C, 0x40, 0x60, 0xFF, 0x2F, 0x00};
  const Bytes second{0x00, 0x90, 0x3E, 0x40, 0x18, 0x3E, 0x00,
                     0x18, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_THAT(read(midi_file(1, 96, {first, second})).notes,
              ElementsAre(placed(0, default_sample(96), Note::C, 4),
                          placed(0, default_sample(24), Note::D, 4)));
}

TEST(MidiReader, TrackEndsEndNotesAndEmptyNotesAreLeftOut) {
  // Without an End of Track event the track ends at its last event (a
  // program change at tick 80); the note-on there lasts no samples.
  const MidiScore score = read(one_track({0x00, 0x90, 0x30, 0x40,  // sounds to the end
                                          0x08, 0x40, 0x40,        // tick 8
                                          0x00, 0x40, 0x00,        // tick 8: no samples
                                          0x48, 0xC0, 0x05,        // tick 80
                                          0x00, 0x90, 0x45, 0x40}));
  EXPECT_THAT(score.notes, ElementsAre(placed(0, default_sample(80), Note::C, 3)));
  EXPECT_EQ(score.length, default_sample(80));

  // Events after End of Track are never read, not even broken ones.
  EXPECT_EQ(read(one_track(end_of_track + Bytes{0x00, 0x90, 0x3C})).notes.size(), 0U);
}

TEST(MidiReader, MapsKeysToNotesAndHeightsAndCountsWhatItDrops) {
  Bytes events;
  for (const std::uint8_t key : Bytes{11, 12, 59, 60, 69, 119, 120, 127}) {
    events = events + Bytes{0x00, 0x90, key, 0x01, 0x10, 0x80, key, 0x00};
  }
  events = events + Bytes{0x00, 0x99, 0x24, 0x40, 0x00, 0x99, 0x3C, 0x40,
                          0x00, 0x99, 0x05, 0x40, 0x10, 0x89, 0x24, 0x00};
  const MidiScore score = read(one_track(events));
  const auto at = [](int step) { return default_sample(16 * step); };
  EXPECT_THAT(score.notes, ElementsAre(placed(at(1), at(2) - at(1), Note::C, 0, 1),
                                       placed(at(2), at(3) - at(2), Note::B, 3, 1),
                                       placed(at(3), at(4) - at(3), Note::C, 4, 1),
                                       placed(at(4), at(5) - at(4), Note::A, 4, 1),
                                       placed(at(5), at(6) - at(5), Note::B, 8, 1)));
  EXPECT_EQ(score.dropped_out_of_range, 3);
  EXPECT_EQ(score.dropped_percussion, 3);  // channel 10 whatever the key
}

// Track, channel and program of each note, in the notes' order: a
// program change in one track sets the channel's program for notes of
// every track from its tick on, also for a note at that very tick.
TEST(MidiReader, GivesEachNoteItsTrackChannelAndProgram) {
  const Bytes first{0x00, 0xC2, 0x05,        // channel 3: program 5 at tick 0
                    0x00, 0x92, 0x3C, 0x40,  // tick 0, channel 3
                    0x20, 0x82, 0x3C, 0x00,  // tick 32
                    0x00, 0x90, 0x40, 0x40,  // tick 32, channel 1
                    0x20, 0x80, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes second{0x10, 0x92, 0x3E, 0x40,  // tick 16, channel 3: program 5
                     0x10, 0xC2, 0x07,        // tick 32: program 7
                     0x00, 0x92, 0x41, 0x40,  // tick 32, channel 3: program 7
                     0x20, 0x82, 0x3E, 0x00, 0x00, 0x82, 0x41, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const MidiScore score = read(midi_file(1, 96, {first, second}));
  ASSERT_EQ(score.notes.size(), 4U);
  ASSERT_EQ(score.origins.size(), score.notes.size());
  const auto origin = [](const NoteOrigin& o) {
    return std::tuple<std::uint32_t, int, int>(o.track, o.channel, o.program);
  };
  std::vector<std::tuple<std::uint32_t, int, int>> origins;
  for (const NoteOrigin& o : score.origins) {
    origins.push_back(origin(o));
  }
  // By start: tick 0 (track 0), 16 (track 1), then 32 of track 0 before 32 of track 1.
  EXPECT_EQ(score.notes[0].note, Note::C);
  EXPECT_EQ(score.notes[1].note, Note::D);
  EXPECT_EQ(score.notes[2].note, Note::E);
  EXPECT_EQ(score.notes[3].note, Note::F);
  EXPECT_THAT(origins, ElementsAre(std::make_tuple(0U, 2, 5), std::make_tuple(1U, 2, 5),
                                   std::make_tuple(0U, 0, 0), std::make_tuple(1U, 2, 7)));
  EXPECT_EQ(score.ignored.program_changes, 1);  // the second on channel 3
}

TEST(MidiReader, OriginsLeaveWithTheNotesThatAreLeftOut) {
  // A note of no samples and a drum go; the origins of the rest stay theirs.
  const MidiScore score = read(one_track({0x00, 0x91, 0x3C, 0x40, 0x00, 0x81, 0x3C, 0x00,  // empty
                                          0x00, 0x99, 0x24, 0x40,                          // drum
                                          0x00, 0xC4, 0x09, 0x00, 0x94, 0x3E, 0x40, 0x10,
                                          0x84, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  ASSERT_EQ(score.notes.size(), 1U);
  ASSERT_EQ(score.origins.size(), 1U);
  EXPECT_EQ(score.origins[0].channel, 4);
  EXPECT_EQ(score.origins[0].program, 9);
}

TEST(MidiReader, CountsWhatChangesTheSoundElsewhereAndPlaysTheSame) {
  const Bytes plain{0x00, 0x90, 0x3C, 0x40, 0x20, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes busy{0x00, 0xC0, 0x05, 0x00, 0xC1, 0x06,        // each channel's first program
                   0x00, 0xB0, 0x07, 0x64, 0x00, 0x40, 0x7F,  // volume, sustain by running status
                   0x00, 0x90, 0x3C, 0x40, 0x10, 0xE0, 0x00, 0x50, 0x00, 0x30, 0x40,  // two bends
                   0x10, 0x80, 0x3C, 0x00, 0x00, 0xC0, 0x07, 0x00, 0xC0, 0x08,  // two more programs
                   0x00, 0xB5, 0x40, 0x00, 0x00, 0xD0, 0x10,  // sustain; channel pressure
                   0x00, 0xFF, 0x2F, 0x00};
  const MidiScore score = read(one_track(busy));
  EXPECT_EQ(score.ignored.program_changes, 2);
  EXPECT_EQ(score.ignored.pitch_bends, 2);
  EXPECT_EQ(score.ignored.control_changes[7], 1);
  EXPECT_EQ(score.ignored.control_changes[64], 2);
  std::int64_t controls = 0;
  for (const std::int64_t count : score.ignored.control_changes) {
    controls += count;
  }
  EXPECT_EQ(controls, 3);
  const MidiScore same = read(one_track(plain));
  EXPECT_EQ(score.notes, same.notes);
  EXPECT_EQ(score.length, same.length);
  EXPECT_EQ(same.ignored.program_changes + same.ignored.pitch_bends, 0);
}

TEST(MidiReader, GainIsTheVelocityOver127) {
  const MidiScore score = read(one_track(
      {0x00, 0x90, 0x3C, 0x01, 0x00, 0x3E, 0x40, 0x00, 0x40, 0x7F, 0x10, 0xFF, 0x2F, 0x00}));
  ASSERT_EQ(score.notes.size(), 3U);
  EXPECT_EQ(score.notes[0].gain, 1.0F / 127.0F);
  EXPECT_EQ(score.notes[1].gain, 64.0F / 127.0F);
  EXPECT_EQ(score.notes[2].gain, 1.0F);
}

TEST(MidiReader, OrdersByStartThenTrackThenPosition) {
  const Bytes first{0x00, 0x90, 0x40, 0x40, 0x00, 0x3C, 0x40, 0x60, 0x3C,
                    0x00, 0x00, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes second{0x00, 0x90, 0x30, 0x40, 0x30, 0x30, 0x00, 0x00, 0x32,
                     0x40, 0x30, 0x32, 0x00, 0x20, 0xFF, 0x2F, 0x00};
  const MidiScore score = read(midi_file(1, 96, {first, second}));
  const std::int64_t quarter = default_sample(96);
  const std::int64_t eighth = default_sample(48);
  EXPECT_THAT(
      score.notes,
      ElementsAre(placed(0, quarter, Note::E, 4), placed(0, quarter, Note::C, 4),
                  placed(0, eighth, Note::C, 3), placed(eighth, quarter - eighth, Note::D, 3)));
  EXPECT_EQ(score.length, default_sample(128));  // the later end of the two tracks
  // Also when the track that ends last comes first and holds no note.
  const Bytes silent_but_long{0x81, 0x48, 0xFF, 0x2F, 0x00};  // ends at tick 200
  EXPECT_EQ(read(midi_file(1, 96, {silent_but_long, first, second})).length, default_sample(200));
}

TEST(MidiReader, TempoChangesOfEveryTrackFormOneMap) {
  // Track 2 holds the tempo: 250000 from tick 96, then at tick 192 two
  // changes, of which the later (track 3's) holds: 1000000.
  const Bytes notes{0x00, 0x90, 0x3C, 0x40, 0x81, 0x40, 0x3C, 0x00, 0x00, 0x3E,
                    0x40, 0x81, 0x40, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes tempo_track{0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 at 96
                          0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 at 192
                          0x00, 0xFF, 0x2F, 0x00};
  const Bytes late_tempo{0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 1000000 at 192
                         0x00, 0xFF, 0x2F, 0x00};
  const MidiScore score = read(midi_file(1, 96, {notes, tempo_track, late_tempo}));
  // 96 ticks at 0.5 s, 96 at 0.25 s, then 0.0104166 s a tick.
  EXPECT_THAT(score.notes,
              ElementsAre(placed(0, 22050 + 11025, Note::C, 4), placed(33075, 88200, Note::D, 4)));
  // The same notes in format 0 with the tempo in their own track.
  EXPECT_EQ(read(midi_file(0, 96, {notes})).notes[1].start, default_sample(192));
}

TEST(MidiReader, TimeIsExactForLargeDivisionsAndTempos) {
  // 32767 ticks a quarter at 16777215 microseconds a quarter: tick T lies at
  // floor(T x 16777215 x 44100 / 32767000000) samples. T = 1000000 gives
  // 22579887.73..., T = 95054319 gives 2146315851.999996..., which a
  // rounding step would carry to the next sample.
  const Bytes slow_tempo{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  const Bytes notes = slow_tempo + Bytes{0xBD, 0x84, 0x40, 0x90, 0x3C, 0x40,         // 1000000
                                         0xAC, 0xEC, 0xCF, 0x2F, 0x80, 0x3C, 0x00};  // 95054319
  const MidiScore score = read(midi_file(0, 32767, {notes}));
  EXPECT_THAT(score.notes, ElementsAre(placed(22579887, 2146315851 - 22579887, Note::C, 4)));
  EXPECT_EQ(score.length, 2146315851);
}

TEST(MidiReader, SmpteDivisionIgnoresTempoAnd29MeansDropFrame) {
  // 25 frames of 40 ticks: a tick is 44.1 samples; the tempo is ignored.
  const Bytes events{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 0x3C,
                     0x40, 0x83, 0x67, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};  // off at tick 487
  EXPECT_THAT(read(midi_file(0, 0xE728, {events})).notes,
              ElementsAre(placed(0, 487 * 441 / 10, Note::C, 4)));
  // 30000/1001 frames of 80 ticks: floor(487 x 44100 x 1001 / 2400000).
  EXPECT_THAT(read(midi_file(0, 0xE350, {events})).notes, ElementsAre(placed(0, 8957, Note::C, 4)));
  // 30 frames of 1 tick: a tick is 1470 samples.
  EXPECT_THAT(read(midi_file(0, 0xE201, {events})).notes,
              ElementsAre(placed(0, 487 * 1470, Note::C, 4)));
}

TEST(MidiReader, SkipsWhatCarriesNoNotes) {
  // An unknown chunk before and between the tracks, a longer header, text,
  // sysex in both forms, and channel messages of one and two data bytes,
  // some by running status.
  const Bytes events{0x00, 0xFF, 0x03, 0x04, 'T',  'u',  'n',  'e',  // track name
                     0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,             // sysex
                     0x00, 0xF7, 0x02, 0xF3, 0x01,                   // escape
                     0x00, 0xC0, 0x05, 0x00, 0x06,                   // program changes
                     0x00, 0xE0, 0x00, 0x40, 0x00, 0x7F, 0x7F,       // pitch bends
                     0x00, 0xB0, 0x07, 0x64, 0x00, 0xD0, 0x10,       // control, pressure
                     0x00, 0xA0, 0x3C, 0x10, 0x00, 0x90, 0x3C, 0x40,
                     0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes file = chunk("MThd", {0, 1, 0, 2, 0, 96, 0xAB, 0xCD}) + chunk("XFIH", {1, 2, 3}) +
                     chunk("MTrk", events) + chunk("MTrx", {}) + chunk("MTrk", end_of_track) +
                     Bytes{'j', 'u', 'n', 'k'};
  EXPECT_THAT(read(file).notes, ElementsAre(placed(0, 22050, Note::C, 4)));
}

TEST(MidiReader, TempoZeroStopsTimeAndItsNotesAreLeftOut) {
  const MidiScore score = read(one_track({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90,
                                          0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_TRUE(score.notes.empty());
  EXPECT_EQ(score.length, 0);
}

TEST(MidiTiming, SamplesReachMaxWavSamplesAndNoFurther) {
  // 25 frames of 1 tick: a tick is 1764 samples.
  MidiDivision division;
  division.smpte = true;
  division.frames_per_second = 25;
  division.ticks_per_frame = 1;
  const MidiClock clock = make_midi_clock(division, {});
  const std::int64_t last_tick = max_wav_samples / 1764;
  std::int64_t sample = -1;
  EXPECT_TRUE(tick_to_sample(clock, static_cast<std::uint64_t>(last_tick), sample));
  EXPECT_EQ(sample, last_tick * 1764);
  EXPECT_FALSE(tick_to_sample(clock, static_cast<std::uint64_t>(last_tick) + 1, sample));
  EXPECT_FALSE(tick_to_sample(clock, std::numeric_limits<std::uint64_t>::max(), sample));

  // Ticks per quarter: with 441 ticks at 1000000 microseconds, one tick is
  // exactly 100 samples, so the last tick lands on a whole sample.
  MidiDivision quarters;
  quarters.ticks_per_quarter = 441;
  const MidiClock exact = make_midi_clock(quarters, {{0, 1000000, 0}});
  EXPECT_TRUE(tick_to_sample(exact, max_wav_samples / 100, sample));
  EXPECT_EQ(sample, max_wav_samples / 100 * 100);
  EXPECT_FALSE(tick_to_sample(exact, max_wav_samples / 100 + 1, sample));
  // At 10000 microseconds a quarter a tick is one sample: the last sample
  // a WAV file holds is reached exactly, and is still accepted.
  const MidiClock one_sample = make_midi_clock(quarters, {{0, 10000, 0}});
  EXPECT_TRUE(tick_to_sample(one_sample, max_wav_samples, sample));
  EXPECT_EQ(sample, max_wav_samples);
  EXPECT_FALSE(tick_to_sample(one_sample, max_wav_samples + 1, sample));
  const MidiClock slowest = make_midi_clock(quarters, {{0, 0xFFFFFF, 0}, {1, 0xFFFFFF, 1}});
  EXPECT_FALSE(tick_to_sample(slowest, std::numeric_limits<std::uint64_t>::max(), sample));
}

TEST(MidiReader, ReadingWithoutThrowingGivesTheSameScore) {
  std::ifstream file(MELODY_EXAMPLES_DIR "/ode_to_joy_band.mid", std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::variant<MidiScore, MidiFileFault> read = try_read_midi_bytes(bytes);
  ASSERT_TRUE(std::holds_alternative<MidiScore>(read));
  const MidiScore& score = std::get<MidiScore>(read);
  const MidiScore thrown = read_midi_bytes(bytes, "t.mid");
  EXPECT_EQ(score.notes, thrown.notes);
  EXPECT_EQ(score.length, thrown.length);
  EXPECT_EQ(score.notes.size(), 62U + 16U);
}

TEST(MidiTiming, TicksFallOnTheFloorOfTheirTimeAtEveryRate) {
  // 32767 ticks a quarter at 16777215 microseconds a quarter: tick T lies
  // at floor(T x 16777215 x R / 32767000000), worked out in exact integer
  // arithmetic elsewhere; the last tick whose sample a WAV file holds is
  // placed and the next refused, at every rate.
  const struct {
    std::uint64_t rate;
    std::int64_t at_million;  // the sample of tick 1000000
    std::uint64_t last_tick;
    std::int64_t last_sample;
  } cases[] = {
      {8000, 4096124, 524272026, 2147483626},  {11025, 5644971, 380424146, 2147483627},
      {16000, 8192249, 262136013, 2147483626}, {22050, 11289943, 190212073, 2147483627},
      {44100, 22579887, 95106036, 2147483616}, {48000, 24576748, 87378671, 2147483626},
      {96000, 49153497, 43689335, 2147483601}, {192000, 98306994, 21844667, 2147483552},
  };
  MidiDivision quarters;
  quarters.ticks_per_quarter = 32767;
  for (const auto& c : cases) {
    const MidiClock clock = make_midi_clock(quarters, {{0, 0xFFFFFF, 0}}, c.rate);
    std::int64_t sample = -1;
    EXPECT_TRUE(tick_to_sample(clock, 1000000, sample)) << c.rate;
    EXPECT_EQ(sample, c.at_million) << c.rate;
    EXPECT_TRUE(tick_to_sample(clock, c.last_tick, sample)) << c.rate;
    EXPECT_EQ(sample, c.last_sample) << c.rate;
    EXPECT_FALSE(tick_to_sample(clock, c.last_tick + 1, sample)) << c.rate;
  }
}

TEST(MidiReader, PlacesNotesAtTheRateAsked) {
  // Half a second in, for a quarter: 96 ticks at the default tempo.
  const Bytes events{0x60, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  for (const std::int32_t rate : {8000, 16000, 22050, 44100, 48000, 96000, 192000}) {
    const MidiScore score = read_midi_bytes(one_track(events), "t.mid", SampleRate{rate});
    EXPECT_THAT(score.notes, ElementsAre(placed(rate / 2, rate / 2, Note::C, 4))) << rate;
    EXPECT_EQ(score.length, rate) << rate;
  }
  // SMPTE: 25 frames of 40 ticks, and 30000/1001 frames of 80, at 16000.
  const Bytes smpte{0x00, 0x90, 0x3C, 0x40, 0x83, 0x67, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_THAT(read_midi_bytes(midi_file(0, 0xE728, {smpte}), "t.mid", SampleRate{16000}).notes,
              ElementsAre(placed(0, 7792, Note::C, 4)));
  EXPECT_THAT(read_midi_bytes(midi_file(0, 0xE350, {smpte}), "t.mid", SampleRate{16000}).notes,
              ElementsAre(placed(0, 3249, Note::C, 4)));
}

TEST(MidiReader, RefusesRatesItDoesNotPlaceAt) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("song.mid");
  testing_support::write_text(path, "MThd");
  for (const std::int32_t rate :
       {0, -44100, 7999, 192001, std::numeric_limits<std::int32_t>::max()}) {
    const std::string outside =
        "sample rate " + std::to_string(rate) + " is outside 8000 to 192000";
    try {
      read_midi_bytes(one_track(end_of_track), "t.mid", SampleRate{rate});
      ADD_FAILURE() << rate;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "read_midi_bytes: " + outside);
    }
    const Bytes empty = one_track(end_of_track);
    EXPECT_THROW(static_cast<void>(try_read_midi_bytes(empty, SampleRate{rate})),
                 std::invalid_argument);
    try {
      read_midi_file(path, SampleRate{rate});
      ADD_FAILURE() << rate;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "read_midi_file: " + outside);
    }
  }
}

RenderSettings settings_at(std::int32_t rate, std::int32_t performance = 0) {
  RenderSettings settings;
  settings.rate = SampleRate{rate};
  settings.performance = performance;
  return settings;
}

// Every field of an origin, to compare whole lists of them.
std::tuple<std::uint32_t, int, int, int, int, std::int64_t> fields(const NoteOrigin& origin) {
  return {origin.track, origin.channel,  origin.program,
          origin.key,   origin.velocity, origin.release};
}

void expect_same_score(const MidiScore& score, const MidiScore& expected, std::int32_t rate) {
  EXPECT_EQ(score.notes, expected.notes) << rate;
  ASSERT_EQ(score.origins.size(), expected.origins.size()) << rate;
  for (std::size_t i = 0; i < score.origins.size(); ++i) {
    EXPECT_EQ(fields(score.origins[i]), fields(expected.origins[i])) << rate << " note " << i;
  }
  EXPECT_EQ(score.length, expected.length) << rate;
  EXPECT_EQ(score.dropped_percussion, expected.dropped_percussion) << rate;
  EXPECT_EQ(score.dropped_out_of_range, expected.dropped_out_of_range) << rate;
  EXPECT_EQ(score.dropped_above_nyquist, 0) << rate;
  EXPECT_EQ(score.ignored.control_changes, expected.ignored.control_changes) << rate;
  EXPECT_EQ(score.ignored.pitch_bends, expected.ignored.pitch_bends) << rate;
  EXPECT_EQ(score.ignored.program_changes, expected.ignored.program_changes) << rate;
}

TEST(MidiReader, SettingsWithoutPerformanceReadAsTheRateAlone) {
  std::ifstream file(MELODY_EXAMPLES_DIR "/ode_to_joy_band.mid", std::ios::binary);
  const Bytes band{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Controllers, a bend, programs, a drum and keys out of range besides.
  const Bytes busy =
      one_track({0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64, 0x00, 0x40, 0x7F, 0x00, 0x90, 0x3C,
                 0x40, 0x10, 0xE0, 0x00, 0x50, 0x00, 0x90, 0x05, 0x30, 0x00, 0x99, 0x24, 0x40,
                 0x10, 0x80, 0x3C, 0x00, 0x00, 0xB0, 0x40, 0x00, 0x20, 0xFF, 0x2F, 0x00});
  const testing_support::TempDir dir;
  const std::string path = dir.file("band.mid");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(band.data()),
              static_cast<std::streamsize>(band.size()));
  }
  for (const std::int32_t rate : {8000, 22050, 44100, 96000, 192000}) {
    RenderSettings settings = settings_at(rate);
    settings.harmonics = 0;  // the readers read the rate and the switch alone
    settings.channels = 7;
    for (const Bytes& bytes : {band, busy}) {
      const MidiScore expected = read_midi_bytes(bytes, "t.mid", SampleRate{rate});
      expect_same_score(read_midi_bytes(bytes, "t.mid", settings), expected, rate);
      const auto tried = try_read_midi_bytes(bytes, settings);
      ASSERT_TRUE(std::holds_alternative<MidiScore>(tried));
      expect_same_score(std::get<MidiScore>(tried), expected, rate);
    }
    expect_same_score(read_midi_file(path, settings), read_midi_file(path, SampleRate{rate}), rate);
  }
  // A refused file is refused in the same words.
  const Bytes broken = one_track({0x00, 0x90, 0x3C});
  const auto tried = try_read_midi_bytes(broken, settings_at(44100, 1));
  ASSERT_TRUE(std::holds_alternative<MidiFileFault>(tried));
  EXPECT_EQ(std::get<MidiFileFault>(tried).reason, "truncated track");
  EXPECT_EQ(std::get<MidiFileFault>(tried).offset, 22U);
  EXPECT_THROW(read_midi_bytes(broken, "t.mid", settings_at(44100, 1)), std::runtime_error);
}

TEST(MidiReader, RefusesSettingsItDoesNotRead) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("song.mid");
  testing_support::write_text(path, "MThd");
  const Bytes empty = one_track(end_of_track);
  struct Refused {
    RenderSettings settings;
    std::string why;
  };
  std::vector<Refused> cases;
  for (const std::int32_t rate :
       {0, -44100, 7999, 192001, std::numeric_limits<std::int32_t>::min()}) {
    // The rate is named first, whatever the switch says.
    cases.push_back({settings_at(rate, 5),
                     "sample rate " + std::to_string(rate) + " is outside 8000 to 192000"});
  }
  for (const std::int32_t performance : {-1, 2, std::numeric_limits<std::int32_t>::max(),
                                         std::numeric_limits<std::int32_t>::min()}) {
    cases.push_back({settings_at(16000, performance),
                     "performance " + std::to_string(performance) + " is outside 0 to 1"});
  }
  for (const std::int32_t instruments : {-1, 2, std::numeric_limits<std::int32_t>::min()}) {
    // Performance is named before instruments.
    RenderSettings settings = settings_at(16000, 0);
    settings.instruments = instruments;
    cases.push_back(
        {settings, "instruments " + std::to_string(instruments) + " is outside 0 to 1"});
    settings.performance = 3;
    cases.push_back({settings, "performance 3 is outside 0 to 1"});
  }
  for (const Refused& refused : cases) {
    const auto message_of = [](const auto& call) -> std::string {
      try {
        call();
      } catch (const std::invalid_argument& error) {
        return error.what();
      }
      return "no error";
    };
    EXPECT_EQ(message_of([&] { read_midi_bytes(empty, "t.mid", refused.settings); }),
              "read_midi_bytes: " + refused.why);
    EXPECT_EQ(message_of([&] { static_cast<void>(try_read_midi_bytes(empty, refused.settings)); }),
              "try_read_midi_bytes: " + refused.why);
    // Before the file is opened or read.
    EXPECT_EQ(message_of([&] { read_midi_file(path, refused.settings); }),
              "read_midi_file: " + refused.why);
    EXPECT_EQ(message_of([&] { read_midi_file(dir.file("missing.mid"), refused.settings); }),
              "read_midi_file: " + refused.why);
  }
}

// Key, velocity and release of every note, with the switch and without:
// the release is the note-off's sample (also a note-on of velocity 0) or
// the track's end, so start + length where nothing holds the note.
TEST(MidiReader, OriginsGiveTheKeyVelocityAndRelease) {
  const Bytes first{0x00, 0x90, 0x3C, 0x21,          // tick 0: C4, ended by a note-off
                    0x00, 0x91, 0x7F, 0x7F,          // tick 0: key 127, velocity 127, to the end
                    0x10, 0x90, 0x0C, 0x01,          // tick 16: key 12, velocity 1
                    0x10, 0x80, 0x3C, 0x50,          // tick 32: ends C4 (its velocity unread)
                    0x08, 0x90, 0x0C, 0x00,          // tick 40: ends key 12
                    0x20, 0xFF, 0x2F, 0x00};         // tick 72
  const Bytes second{0x18, 0x92, 0x40, 0x44,         // tick 24: E4 on channel 3
                     0x81, 0x00, 0xFF, 0x2F, 0x00};  // tick 152: the end
  const Bytes bytes = midi_file(1, 96, {first, second});
  using Fields = std::tuple<std::uint32_t, int, int, int, int, std::int64_t>;
  for (const std::int32_t performance : {0, 1}) {
    for (const std::int32_t rate : {8000, 48000}) {
      const MidiScore score = read_midi_bytes(bytes, "t.mid", settings_at(rate, performance));
      // A tick is rate / 192 samples.
      const auto at = [rate](std::int64_t tick) { return tick * rate / 192; };
      std::vector<Fields> expected{Fields{0U, 0, 0, 0x3C, 0x21, at(32)}};
      if (performance == 1 && rate == 48000) {  // at height 9; at 8000 above half the rate
        expected.push_back(Fields{0U, 1, 0, 0x7F, 0x7F, at(72)});
      }
      expected.push_back(Fields{0U, 0, 0, 0x0C, 0x01, at(40)});
      expected.push_back(Fields{1U, 2, 0, 0x40, 0x44, at(152)});
      std::vector<Fields> origins;
      for (std::size_t i = 0; i < score.origins.size(); ++i) {
        origins.push_back(fields(score.origins[i]));
        EXPECT_EQ(score.origins[i].release, score.notes[i].start + score.notes[i].length);
      }
      EXPECT_EQ(origins, expected) << performance << " " << rate;
    }
  }
}

TEST(MidiReader, ReadsTheBundledOdeToJoy) {
  const MidiScore score = read_midi_file(MELODY_EXAMPLES_DIR "/ode_to_joy_band.mid");
  ASSERT_EQ(score.notes.size(), 62U + 16U);
  // One step (an eighth note) is 0.25 s until the last bar, which is played
  // at 750000 microseconds a quarter from 30 s on.
  EXPECT_EQ(score.notes[0], placed(0, 22050, Note::E, 4, 96));  // melody
  EXPECT_EQ(score.notes[1], placed(0, 88200, Note::C, 3, 64));  // bass
  EXPECT_EQ(score.notes[2], placed(22050, 22050, Note::E, 4, 96));
  EXPECT_EQ(score.notes[score.notes.size() - 4], placed(1323000, 49612, Note::D, 4, 96));
  EXPECT_EQ(score.notes[score.notes.size() - 3], placed(1323000, 132300, Note::C, 3, 64));
  EXPECT_EQ(score.notes[score.notes.size() - 2], placed(1372612, 16538, Note::C, 4, 96));
  EXPECT_EQ(score.notes.back(), placed(1389150, 66150, Note::C, 4, 96));
  EXPECT_EQ(score.length, 33 * 44100);
  EXPECT_EQ(score.dropped_percussion, 0);
  EXPECT_EQ(score.dropped_out_of_range, 0);
}

}  // namespace
}  // namespace melody::detail
