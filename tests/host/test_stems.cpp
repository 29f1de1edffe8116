// The stems of a render: how a MIDI file's notes are grouped, in which
// order, and where each stem goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "melody.h"
#include "output/stems.h"

namespace melody::host {
namespace {

TEST(Stems, SitInTheirFolderUnderTheOutputsNameAndGroup) {
  const struct {
    const char* dir;
    const char* output;
    AudioContainer container;
    const char* path;
  } cases[] = {
      {"stems", "song.wav", AudioContainer::wav, "stems/song.channel-10.wav"},
      {"stems/", "out/song.flac", AudioContainer::flac, "stems/song.channel-10.flac"},
      {"/tmp/s", "a.b/song", AudioContainer::wav, "/tmp/s/song.channel-10.wav"},  // no extension
      {"s", "out/.wav", AudioContainer::wav, "s/.wav.channel-10.wav"},  // a dot starts the name
      {"s", "song.tar.wav", AudioContainer::wav, "s/song.tar.channel-10.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stem_path(c.dir, c.output, "channel-10", c.container), c.path) << c.output;
  }
}

TEST(Stems, GroupTheNotesInListOrderByNumberFromOne) {
  // Notes told apart by their start; origins of track, channel, program.
  std::vector<PlacedNote> notes;
  std::vector<NoteOrigin> origins;
  const struct {
    std::uint32_t track;
    std::uint8_t channel;
    std::uint8_t program;
  } placed[] = {{1, 2, 40}, {0, 0, 0}, {1, 9, 40}, {2, 2, 0}, {0, 15, 127}, {1, 2, 40}};
  for (const auto& p : placed) {
    notes.push_back({static_cast<std::int64_t>(notes.size()), 10, Note::C, 4, 0.5F});
    origins.push_back({p.track, p.channel, p.program, 60, 100, 10});
  }
  const struct {
    StemBy by;
    std::vector<std::string> names;
    std::vector<std::vector<std::int64_t>> starts;
  } cases[] = {
      {StemBy::channel,
       {"channel-1", "channel-3", "channel-10", "channel-16"},
       {{1}, {0, 3, 5}, {2}, {4}}},
      // Channel 10's drums keep apart from its program's other notes.
      {StemBy::program,
       {"program-1", "program-41", "program-128", "drums"},
       {{1, 3}, {0, 5}, {4}, {2}}},
      {StemBy::track, {"track-1", "track-2", "track-3"}, {{1, 4}, {0, 2, 5}, {3}}},
  };
  for (const auto& c : cases) {
    const std::vector<StemGroup> groups = stem_groups(notes, origins, c.by);
    ASSERT_EQ(groups.size(), c.names.size()) << stem_by_name(c.by);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(groups[g].name, c.names[g]);
      std::vector<std::int64_t> starts;
      for (std::size_t i = 0; i < groups[g].notes.size(); ++i) {
        starts.push_back(groups[g].notes[i].start);
        // Each note keeps its own origin beside it, for its labels.
        EXPECT_EQ(groups[g].origins[i].track, placed[groups[g].notes[i].start].track);
      }
      EXPECT_EQ(starts, c.starts[g]) << c.names[g];
    }
  }
}

}  // namespace
}  // namespace melody::host
