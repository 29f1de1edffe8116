#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "melody.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using testing_support::fail_each_allocation;

// A copy of `original` with no spare capacity, so that growing it must
// move to new storage.
SampleBuffer full_copy(const SampleBuffer& original) {
  SampleBuffer copy = original;
  copy.shrink_to_fit();
  return copy;
}

// Runs `grow` on a full copy of `original`; when it throws, the copy must
// still equal `original`.
template <typename Grow>
void expect_unchanged_on_failure(const SampleBuffer& original, Grow grow) {
  SampleBuffer target = full_copy(original);
  try {
    grow(target);
  } catch (...) {
    EXPECT_EQ(target, original);
    throw;
  }
}

const SampleBuffer quarter_samples(100, 0.25F);

TEST(AllocationFailure, AppendNoteLeavesTheTargetUnchanged) {
  const auto count = fail_each_allocation(
      [] {
        expect_unchanged_on_failure(quarter_samples, [](SampleBuffer& target) {
          append_note(target, Note::A, 4, 0.01F, 4);
        });
      },
      [] {});
  EXPECT_GE(count, 3);  // the copy, the note, the grown target
}

TEST(AllocationFailure, ConcatenateSoundsLeavesTheTargetUnchanged) {
  const SampleBuffer source(32, -0.5F);
  fail_each_allocation(
      [&] {
        expect_unchanged_on_failure(
            quarter_samples, [&](SampleBuffer& target) { concatenate_sounds(target, source); });
      },
      [] {});
  fail_each_allocation(
      [] {
        expect_unchanged_on_failure(
            quarter_samples, [](SampleBuffer& target) { concatenate_sounds(target, target); });
      },
      [] {});
}

TEST(AllocationFailure, SaveAudioLeavesTheCallerBufferUnchanged) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("out.wav");
  const SampleBuffer samples(1000, 0.5F);
  const SampleBuffer original = samples;
  const auto count = fail_each_allocation([&] { save_audio(path, samples); },
                                          [&] { EXPECT_EQ(samples, original); });
  EXPECT_GE(count, 3);  // the channel list, the clip's channel, the bytes
}

TEST(AllocationCount, SaveAudioCopiesTheSamplesOnceBesideTheEncodedBytes) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("out.wav");
  constexpr std::int64_t count = 1000000;
  const SampleBuffer samples(count, 0.5F);
  testing_support::arm_allocation_failure(0);
  save_audio(path, samples);
  testing_support::disarm_allocation_failure();
  const std::int64_t float_copy = count * static_cast<std::int64_t>(sizeof(float));
  const std::int64_t encoded = 44 + 2 * count;
  // The clip's copy and the byte list must be there; a second copy of the
  // samples would add 4 MB, far beyond the file stream's buffers and the
  // clip's small lists.
  EXPECT_GE(testing_support::allocated_bytes(), float_copy + encoded);
  EXPECT_LE(testing_support::allocated_bytes(), float_copy + encoded + 65536);
}

TEST(AllocationCount, EncodeWavFileAllocatesOnlyTheEncodedBytes) {
  constexpr std::int64_t count = 100000;
  const SampleBuffer samples(count, 0.5F);
  testing_support::arm_allocation_failure(0);
  const std::vector<std::uint8_t> bytes = encode_wav_file(samples);
  EXPECT_EQ(testing_support::disarm_allocation_failure(), 1);
  EXPECT_EQ(testing_support::allocated_bytes(), 44 + 2 * count);
}

TEST(AllocationFailure, RenderScoreThrowsBadAllocAndLeaksNothing) {
  const std::vector<PlacedNote> notes = {
      {0, 300, Note::A, 4, 0.5F}, {100, 300, Note::C, 4, 0.5F}, {350, 100, Note::E, 5, 2.0F}};
  const SampleBuffer expected = render_score(notes, 400, 3);
  const auto count =
      fail_each_allocation([&] { EXPECT_EQ(render_score(notes, 400, 3), expected); }, [] {});
  EXPECT_GE(count, 4);  // the output and the three notes
}

TEST(AllocationFailure, ParserListsHoldWholeEntriesOnly) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("tune.txt");
  std::string content;
  for (int i = 0; i < 40; ++i) {
    content += "E 3 2 # comment\n";
  }
  testing_support::write_text(path, content);
  fail_each_allocation(
      [&] {
        std::vector<Note> notes;
        std::vector<std::int32_t> heights;
        std::vector<std::int32_t> durations;
        try {
          parse_music_file(path, notes, heights, durations);
        } catch (...) {
          EXPECT_EQ(notes.size(), heights.size());
          EXPECT_EQ(notes.size(), durations.size());
          EXPECT_EQ(notes, std::vector<Note>(notes.size(), Note::E));
          throw;
        }
        EXPECT_EQ(notes.size(), 40U);
      },
      [] {});
}

TEST(AllocationFailure, MidiReaderThrowsBadAllocAndLeaksNothing) {
  // Two tracks whose notes interleave, so that ordering them allocates too.
  const std::vector<std::uint8_t> track_head{'M', 'T', 'r', 'k', 0, 0, 0, 17};
  const std::vector<std::uint8_t> events{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x10, 0x3C,
                                         0x00, 0x10, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<std::uint8_t> bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
  for (int track = 0; track < 2; ++track) {
    bytes.insert(bytes.end(), track_head.begin(), track_head.end());
    bytes.insert(bytes.end(), events.begin(), events.end());
  }
  bytes[bytes.size() - events.size()] = 0x08;  // the second track starts later
  const testing_support::TempDir dir;
  const std::string path = dir.file("tune.mid");
  testing_support::write_text(path, std::string(bytes.begin(), bytes.end()));
  const auto count = fail_each_allocation(
      [&] {
        const MidiScore score = read_midi_file(path);
        EXPECT_EQ(score.notes.size(), 4U);
      },
      [] {});
  EXPECT_GE(count, 6);  // bytes, chunks, tempo changes, queues, notes, order
}

TEST(AllocationFailure, ScoreReaderReleasesEverythingItBuilt) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("score.txt");
  std::string content;
  for (int i = 0; i < 20; ++i) {
    content += "E 3 2 # comment\nR 1\nC+E+G3 4 2\n";
  }
  testing_support::write_text(path, content);
  const auto count =
      fail_each_allocation([&] { EXPECT_EQ(read_score_file(path).size(), 60U); }, [] {});
  EXPECT_GE(count, 40);  // at least one list of pitches per note and per chord
  fail_each_allocation([&] { EXPECT_EQ(read_score_text(content).size(), 60U); }, [] {});
}

}  // namespace
}  // namespace melody::detail
