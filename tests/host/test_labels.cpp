// The labels written beside an output: their path, their lines for a MIDI
// file's notes and a score's, and the file written whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>  // mkdir
#include <unistd.h>    // rmdir, unlink

#include <cstdint>
#include <cstdlib>  // mkdtemp
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "melody.h"
#include "output/labels.h"
#include "runtime/sha256.h"

namespace melody::host {
namespace {

TEST(Labels, SitBesideTheOutputUnderItsNameWithoutTheExtension) {
  const struct {
    const char* output;
    const char* labels;
  } cases[] = {
      {"song.wav", "song.notes.csv"},         {"out/song.flac", "out/song.notes.csv"},
      {"a.b/song", "a.b/song.notes.csv"},  // a dot in a folder is no extension
      {"out/.wav", "out/.wav.notes.csv"},  // nor one that starts the name
      {"song.tar.wav", "song.tar.notes.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(labels_path(c.output), c.labels) << c.output;
  }
}

const RenderSettings at_22050 = [] {
  RenderSettings settings;
  settings.rate = SampleRate{22050};
  return settings;
}();

TEST(Labels, GiveEachNoteItsSamplesKeyAndOriginInOrder) {
  // A MIDI file's notes: the second sustained past its release, the third
  // an octave below C 0 (key 0, bent down) with a gain whose shortest text
  // has every digit.
  const std::vector<PlacedNote> notes = {
      {0, 100, Note::C, 4, 0.5F},
      {50, 300, Note::A, 4, 0.25F},
      {7, 11, Note::C, 0, 1.0F / 3.0F, bend_of_cents(-1200)},
  };
  const std::vector<NoteOrigin> origins = {
      {1, 0, 0, 60, 64, 100},
      {2, 15, 127, 69, 127, 120},
      {0, 3, 5, 0, 1, 18},
  };
  EXPECT_EQ(labels_csv(notes, origins, at_22050, 1000),
            "onset,release,end,sound_end,key,velocity,gain,channel,track,program\n"
            "0,100,100,100,60,64,0.5,1,1,0\n"
            "50,120,350,350,69,127,0.25,16,2,127\n"
            "7,18,18,18,0,1,0.33333334,4,0,5\n");
  // A score's notes: the key of the pitch, no velocity, no origin; the
  // last is cut at the output's end.
  EXPECT_EQ(labels_csv(
                {{0, 10, Note::C, 4, 1.0F}, {10, 5, Note::B, 8, 0.75F}, {15, 10, Note::C, 0, 0.5F}},
                {}, at_22050, 20),
            "onset,release,end,sound_end,key,velocity,gain,channel,track,program\n"
            "0,10,10,10,60,0,1,,,\n"
            "10,15,15,15,119,0,0.75,,,\n"
            "15,25,25,20,12,0,0.5,,,\n");
  EXPECT_EQ(labels_csv({}, {}, at_22050, 0), labels_header);
}

// The sound_end of the one labels line of `note` in a render of `length`.
std::int64_t sound_end_label(const PlacedNote& note, const RenderSettings& settings,
                             std::int64_t length) {
  const std::string text = labels_csv({note}, {}, settings, length);
  std::size_t field = text.find('\n') + 1;
  for (int comma = 0; comma < 3; ++comma) {
    field = text.find(',', field) + 1;
  }
  return std::stoll(text.substr(field, text.find(',', field) - field));
}

TEST(Labels, SayWhereEachNoteSoundsToInTheRender) {
  // Notes of the one timbre, of instruments (their release after the
  // length) and drums (their own length, whatever the note's), at two
  // rates: rendered alone into room to spare, the last sample that is not
  // silence is the one before sound_end, and the render cut short ends
  // the sound with it.
  const struct {
    const char* what;
    PlacedNote note;
  } cases[] = {
      {"one timbre", {30, 2000, Note::A, 4, 1.0F}},
      {"piano", {30, 2000, Note::A, 4, 1.0F, 0, 0, 1}},
      {"strings", {30, 2000, Note::E, 3, 0.5F, 0, 0, 1 + 5}},
      {"synth pad", {30, 500, Note::C, 5, 1.0F, 0, 0, 1 + 11}},
      {"kick (key 36)", {30, 10, Note::C, 2, 1.0F, 0, 0, drum_kit_timbre}},
      {"snare (key 38)", {30, 100000, Note::D, 2, 1.0F, 0, 0, drum_kit_timbre}},
      {"closed hi-hat (key 42)", {30, 1, Note::F_sharp, 2, 1.0F, 0, 0, drum_kit_timbre}},
  };
  for (const std::int32_t hz : {22050, 44100}) {
    RenderSettings settings;
    settings.harmonics = 4;
    settings.rate = SampleRate{hz};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(hz));
      const std::int64_t room = c.note.start + 4 * std::int64_t{hz} + c.note.length;
      const std::int64_t end = sound_end_label(c.note, settings, room);
      ASSERT_LT(end, room);
      EXPECT_GE(end,
                c.note.timbre == drum_kit_timbre ? c.note.start + 1 : c.note.start + c.note.length);
      if (c.note.timbre != 0 && c.note.timbre != drum_kit_timbre) {
        EXPECT_GT(end, c.note.start + c.note.length);  // the release sounds after it
      }
      const SampleBuffer samples = render_score({c.note}, room, settings);
      std::int64_t last = -1;
      double energy = 0.0;  // of the note's last few samples
      for (std::int64_t i = 0; i < room; ++i) {
        if (samples[static_cast<std::size_t>(i)] != 0.0F) {
          last = i;
        }
        if (i >= end - 64 && i < end) {
          energy += double{samples[static_cast<std::size_t>(i)]} *
                    double{samples[static_cast<std::size_t>(i)]};
        }
      }
      EXPECT_EQ(last, end - 1);
      EXPECT_GT(energy, 0.0);
      const std::int64_t cut = c.note.start + (end - c.note.start) / 2;
      EXPECT_EQ(sound_end_label(c.note, settings, cut), cut);
    }
  }
}

class LabelsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "labels_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    ::unlink((dir_ + "song.notes.csv").c_str());
    ::rmdir((dir_ + "missing").c_str());
    ::rmdir(dir_.c_str());
  }

  static std::string text_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

TEST_F(LabelsFile, IsWrittenWholeInPiecesWithItsDigest) {
  // Enough notes that the file goes out in several pieces.
  std::vector<PlacedNote> notes;
  std::vector<NoteOrigin> origins;
  for (std::int64_t i = 0; i < 5000; ++i) {
    notes.push_back({i * 1000, 2000, Note::E, 3, 0.125F});
    origins.push_back({static_cast<std::uint32_t>(i % 3), 2, 40, 52, 80, i * 1000 + 1500});
  }
  const std::string path = dir_ + "song.notes.csv";
  std::ofstream(path) << "an older file, replaced whole\n";
  const WrittenLabels written =
      write_labels(path, notes, origins, at_22050, 5'000'000, SyncMode::each_file(), nullptr);
  ASSERT_FALSE(written.failure.has_value());
  const std::string text = text_of(path);
  EXPECT_EQ(text, labels_csv(notes, origins, at_22050, 5'000'000));
  EXPECT_GT(text.size(), std::size_t{2} << 16);
  Sha256 hash;
  hash.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(written.sha256, hex_digest(hash.digest()));
}

TEST_F(LabelsFile, ThatCannotBeWrittenIsAFailureAndLeavesNothing) {
  const std::string path = dir_ + "missing/song.notes.csv";
  const WrittenLabels written = write_labels(path, {{0, 1, Note::C, 4, 1.0F}}, {}, at_22050, 1,
                                             SyncMode::each_file(), nullptr);
  ASSERT_TRUE(written.failure.has_value());
  EXPECT_EQ(written.failure->path, path);
  EXPECT_TRUE(written.sha256.empty());
  struct stat file {};
  EXPECT_NE(::stat(path.c_str(), &file), 0);
}

}  // namespace
}  // namespace melody::host
