// From a score file to samples and WAV bytes, through scorebook's reader
// and tonekit's scheduler and mixer, against today's append_note chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "melody.h"
#include "support/same_bits.h"
#include "support/task_runners.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using testing_support::same_bits;

const std::string examples = MELODY_EXAMPLES_DIR;

// What a host does with parse_music_file: one append_note per entry, the
// duration in seconds formed in double and rounded to float.
SampleBuffer append_note_chain(const std::string& path, double unit, std::int32_t harmonics) {
  std::vector<Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  parse_music_file(path, notes, heights, durations);
  SampleBuffer melody;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto seconds = static_cast<float>(static_cast<double>(durations[i]) * unit);
    append_note(melody, notes[i], static_cast<std::uint8_t>(heights[i]), seconds, harmonics);
  }
  return melody;
}

SampleBuffer render_file(const std::string& path, double unit, std::int32_t harmonics) {
  const Schedule schedule = schedule_score(read_score_file(path), unit);
  return render_score(schedule.notes, schedule.length, harmonics);
}

void expect_renders_like_the_chain(const std::string& path, double unit, std::int32_t harmonics) {
  const SampleBuffer chain = append_note_chain(path, unit, harmonics);
  const SampleBuffer score = render_file(path, unit, harmonics);
  EXPECT_TRUE(same_bits(score, chain)) << path << " at " << unit << " s per step";
  EXPECT_EQ(encode_wav_file(score), encode_wav_file(chain)) << path;
}

// A score with loudness lines and the MIDI file of the same notes and
// velocities: at 480 ticks a quarter and the default tempo a step of 0.25 s
// is 240 ticks, a whole number of samples at these rates, so both place
// the same notes with the same gains and mix the same samples.
const char* const loud_score =
    "velocity 127\n"
    "C 4 2\n"
    "p       # 49\n"
    "E 4 1\n"
    "C+E+G 4 2\n"
    "R 1\n"
    "ff\n"
    "G3+B3 4 1\n"
    "velocity 100\n"
    "A 4 3\n";

std::vector<std::uint8_t> loud_score_as_midi() {
  // Delta, status, key, velocity; a delta below 128 ticks is one byte,
  // 240 and 480 two, 720 two.
  const std::vector<std::uint8_t> track = {
      0x00, 0x90, 60,   127,                              // C4 on
      0x83, 0x60, 0x80, 60,   0,                          // 480: off
      0x00, 0x90, 64,   49,                               // E4
      0x81, 0x70, 0x80, 64,   0,                          // 720
      0x00, 0x90, 60,   49,   0x00, 0x90, 64,   49,       // C4 E4
      0x00, 0x90, 67,   49,                               // G4
      0x83, 0x60, 0x80, 60,   0,    0x00, 0x80, 64, 0,    // 1200
      0x00, 0x80, 67,   0,                                //
      0x81, 0x70, 0x90, 55,   112,  0x00, 0x90, 59, 112,  // 1440: G3 B3
      0x81, 0x70, 0x80, 55,   0,    0x00, 0x80, 59, 0,    // 1680
      0x00, 0x90, 69,   100,                              // A4
      0x85, 0x50, 0x80, 69,   0,                          // 2400
      0x00, 0xFF, 0x2F, 0x00,
  };
  std::vector<std::uint8_t> file = {
      'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
  for (const std::uint8_t byte : track) {
    file.push_back(byte);
  }
  return file;
}

TEST(ScoreRendering, LoudnessLinesRenderLikeAMidiFileOfTheSameVelocities) {
  const std::vector<ScoreEvent> events = read_score_text(loud_score);
  for (const std::int32_t rate : {44100, 8000, 16000, 48000}) {
    const Schedule schedule = schedule_score(events, 0.25, SampleRate{rate});
    const MidiScore midi = read_midi_bytes(loud_score_as_midi(), "loud.mid", SampleRate{rate});
    ASSERT_EQ(midi.notes.size(), 8U);
    ASSERT_EQ(schedule.notes.size(), midi.notes.size());
    EXPECT_EQ(schedule.length, midi.length) << rate;
    for (std::size_t i = 0; i < midi.notes.size(); ++i) {
      EXPECT_EQ(schedule.notes[i].start, midi.notes[i].start) << i << " at " << rate;
      EXPECT_EQ(schedule.notes[i].length, midi.notes[i].length) << i << " at " << rate;
      EXPECT_EQ(schedule.notes[i].note, midi.notes[i].note) << i;
      EXPECT_EQ(schedule.notes[i].height, midi.notes[i].height) << i;
      EXPECT_EQ(schedule.notes[i].gain, midi.notes[i].gain) << i;
    }
    const SampleBuffer from_score =
        render_score(schedule.notes, schedule.length, 8, SampleRate{rate});
    const SampleBuffer from_midi = render_score(midi.notes, midi.length, 8, SampleRate{rate});
    EXPECT_TRUE(same_bits(from_score, from_midi)) << rate;
    EXPECT_EQ(encode_wav_file(from_score, SampleRate{rate}),
              encode_wav_file(from_midi, SampleRate{rate}));
  }
}

TEST(ScoreRendering, BundledMusicFilesRenderLikeTheAppendNoteChain) {
  for (const char* name : {"c_major_scale.txt", "accidentals.txt", "ode_to_joy.txt"}) {
    expect_renders_like_the_chain(examples + "/" + name, 0.25, 8);
  }
  expect_renders_like_the_chain(examples + "/ode_to_joy.txt", 0.1, 3);
}

// Random lines of the music-file format, with comments, blank lines, sharps
// and flats, loose endings and CRLF.
std::string random_music_file(std::mt19937& random) {
  const char* const names[] = {"C",  "C#", "Db", "D",  "D#", "Eb", "E",  "Fb", "F", "F#",
                               "Gb", "G",  "G#", "Ab", "A",  "A#", "Bb", "B",  "Cb"};
  const char* const endings[] = {"\n", "\r\n", " # comment\n", "\t tail\n", "\n\n# c\n"};
  std::string text;
  const auto lines = random() % 30;
  for (std::uint32_t i = 0; i < lines; ++i) {
    text += std::string(random() % 3, ' ') + names[random() % 19] + " " +
            std::to_string(random() % 9) + "\t" + std::to_string(random() % 12 + 1) +
            endings[random() % 5];
  }
  return text;
}

TEST(ScoreRendering, RandomMusicFilesRenderLikeTheAppendNoteChain) {
  const testing_support::TempDir dir;
  std::mt19937 random(2024);
  const double units[] = {0.25, 0.1, 0.013};
  for (int file = 0; file < 12; ++file) {
    const std::string path = dir.file("random" + std::to_string(file) + ".txt");
    testing_support::write_text(path, random_music_file(random));
    expect_renders_like_the_chain(path, units[file % 3], static_cast<std::int32_t>(file % 5));
  }
}

TEST(ScoreRendering, SavedFilesOfTheBothRoadsAreTheSameBytes) {
  const testing_support::TempDir dir;
  const std::string path = examples + "/c_major_scale.txt";
  save_audio(dir.file("chain.wav"), append_note_chain(path, 0.25, 8));
  save_audio(dir.file("score.wav"), render_file(path, 0.25, 8));
  EXPECT_EQ(testing_support::read_bytes(dir.file("score.wav")),
            testing_support::read_bytes(dir.file("chain.wav")));
}

const TaskRunner run_on_threads = testing_support::threads_runner(6);

TEST(ScoreRendering, BundledChordExampleSoundsItsChordsAndRests) {
  const Schedule schedule = schedule_score(read_score_file(examples + "/twinkle_chords.txt"), 0.25);
  const SampleBuffer samples = render_score(schedule.notes, schedule.length, 8);
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(schedule.length));
  EXPECT_TRUE(same_bits(render_score(schedule.notes, schedule.length, 8, run_on_threads), samples));

  // 96 steps of a quarter second, 11025 samples each.
  EXPECT_EQ(schedule.length, 96 * 11025);
  std::vector<bool> sounding(samples.size(), false);
  std::size_t chord_members = 0;
  for (const PlacedNote& note : schedule.notes) {
    for (std::int64_t i = 0; i < note.length; ++i) {
      sounding[static_cast<std::size_t>(note.start + i)] = true;
    }
    chord_members += note.gain < 1.0F ? 1 : 0;
  }
  EXPECT_EQ(chord_members, 23U * 3 + 4);  // 23 three-note chords and one of four
  float peak = 0.0F;
  std::size_t silent = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    peak = std::max(peak, std::fabs(samples[i]));
    if (!sounding[i]) {
      ++silent;
      EXPECT_EQ(samples[i], 0.0F) << i;
    }
  }
  EXPECT_EQ(silent, 5U * 11025);  // five rests of one step
  EXPECT_LE(peak, 1.0F);
  EXPECT_GT(peak, 0.5F);
}

}  // namespace
}  // namespace melody::detail
