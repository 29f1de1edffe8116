#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcmp
#include <string>
#include <vector>

#include "melody.h"
#include "support/failing_allocator.h"
#include "support/task_runners.h"
#include "support/temp_dir.h"
#include "synthesis/score_renderer.h"
#include "synthesis/stream_renderer.h"

namespace melody::detail {
namespace {

using testing_support::fail_each_allocation;
using testing_support::run_in_order;
using testing_support::run_in_reverse;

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

const TaskRunner run_on_four_threads = testing_support::threads_runner(4);

// `count` notes at once, each `length` samples less its number (so that no
// two share a rendering), or every one of `distinct` shapes again and again.
std::vector<PlacedNote> notes_at_once(int count, std::int64_t length, int distinct) {
  std::vector<PlacedNote> notes;
  for (int i = 0; i < count; ++i) {
    const int shape = distinct == 0 ? i : i % distinct;
    notes.push_back({i % 3, length - shape, static_cast<Note>(shape % 12), 4, 0.01F});
  }
  return notes;
}

TEST(AllocationFailure, RenderScoreOnThreadsWithSharedNotesLeaksNothing) {
  const std::vector<PlacedNote> notes = notes_at_once(12, 400, 3);
  const MixLayout layout{
      .stretch = 128, .window_bytes = 2000, .window_notes = 4, .kept_bytes = 1600};
  const SampleBuffer expected = render_score(notes, 500, 2);
  fail_each_allocation(
      [&] {
        EXPECT_EQ(render_score_in_layout(notes, 500, 2, run_on_four_threads, layout), expected);
      },
      [] {});
}

TEST(AllocationCount, RenderScoreHoldsTheOutputAndItsWindowsWhateverThePolyphony) {
  constexpr std::int64_t length = 20000;
  constexpr std::int64_t output_bytes = length * 4;
  const MixLayout layout{.window_bytes = 256 * 1024, .kept_bytes = 128 * 1024};
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
  } cases[] = {
      // 32 MB if every note were held at once
      {"400 different notes", notes_at_once(400, length, 0)},
      // 100 shapes of 80 KB each, 8 MB, again and again
      {"100 notes again and again", notes_at_once(2000, length, 100)},
  };
  // Beside the renderings: the lists of the work, a few dozen bytes a note.
  constexpr std::int64_t bookkeeping = 256 * 1024;
  for (const auto& c : cases) {
    for (const TaskRunner& runner : {TaskRunner(run_in_order), TaskRunner(run_on_four_threads)}) {
      const std::int64_t before = testing_support::live_bytes();
      testing_support::reset_peak_live_bytes();
      const SampleBuffer out = render_score_in_layout(c.notes, length, 1, runner, layout);
      const std::int64_t peak = testing_support::peak_live_bytes() - before;
      EXPECT_GE(peak, output_bytes) << c.name;
      EXPECT_LE(peak, output_bytes + 2 * layout.window_bytes + layout.kept_bytes + bookkeeping)
          << c.name;
    }
  }
}

TEST(AllocationCount, RenderScoreHoldsALongNoteOnceAndNotAtAllWhenItIsAlone) {
  constexpr std::int64_t length = 300000;
  constexpr std::int64_t bytes = length * 4;
  const MixLayout layout{.piece = 1 << 14};
  const PlacedNote long_note{0, length, Note::C, 4, 1.0F};
  const PlacedNote short_note{1000, 500, Note::E, 4, 0.5F};
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
    std::int64_t least;
    std::int64_t most;
  } cases[] = {
      // written straight into the output
      {"alone", {long_note}, bytes, bytes + 64 * 1024},
      // in a buffer of its own, mixed like any other
      {"under another note", {long_note, short_note}, 2 * bytes, 2 * bytes + 64 * 1024},
  };
  for (const auto& c : cases) {
    const std::int64_t before = testing_support::live_bytes();
    testing_support::reset_peak_live_bytes();
    const SampleBuffer out =
        render_score_in_layout(c.notes, length, 2, run_on_four_threads, layout);
    const std::int64_t peak = testing_support::peak_live_bytes() - before;
    EXPECT_GE(peak, c.least) << c.name;
    EXPECT_LE(peak, c.most) << c.name;
  }
}

TEST(AllocationCount, RenderScoreTakesANoteThatStartsWhereAnotherEndsAsNotUnderIt) {
  constexpr std::int64_t length = 300000;
  const std::vector<PlacedNote> notes = {{0, length, Note::C, 4, 1.0F},
                                         {length, 500, Note::E, 4, 0.5F}};
  constexpr std::int64_t output_bytes = (length + 500) * 4;
  const std::int64_t before = testing_support::live_bytes();
  testing_support::reset_peak_live_bytes();
  const SampleBuffer out = render_score_in_layout(notes, length + 500, 2, run_on_four_threads,
                                                  MixLayout{.piece = 1 << 14});
  const std::int64_t peak = testing_support::peak_live_bytes() - before;
  EXPECT_GE(peak, output_bytes);
  EXPECT_LE(peak, output_bytes + 64 * 1024);  // the long note needs no buffer of its own
}

// A note larger than a window, after windows of other notes, is rendered
// only once the window before it is mixed.
TEST(AllocationCount, RenderScoreHoldsANoteLargerThanAWindowAfterOthersWithinTheBound) {
  constexpr std::int64_t length = 200000;
  constexpr std::int64_t output_bytes = length * 4;
  const MixLayout layout{.window_bytes = 256 * 1024, .kept_bytes = 0};
  std::vector<PlacedNote> notes;
  for (int i = 0; i < 120; ++i) {  // 4 KB each, no two alike: two windows and more
    notes.push_back({i * 500, 1000 - i, static_cast<Note>(i % 12), 4, 0.01F});
  }
  const std::int64_t big_start = 60000;
  notes.push_back({big_start, 100000, Note::C, 3, 0.5F});  // 400 KB
  notes.push_back({big_start + 10, 1000, Note::G, 5, 0.5F});
  constexpr std::int64_t bookkeeping = 64 * 1024;
  for (const TaskRunner& runner : {TaskRunner(run_in_order), TaskRunner(run_on_four_threads)}) {
    const std::int64_t before = testing_support::live_bytes();
    testing_support::reset_peak_live_bytes();
    const SampleBuffer out = render_score_in_layout(notes, length, 1, runner, layout);
    const std::int64_t peak = testing_support::peak_live_bytes() - before;
    EXPECT_GE(peak, output_bytes + 400000);
    EXPECT_LE(peak, output_bytes + 2 * layout.window_bytes + layout.kept_bytes + bookkeeping);
  }
}

// A sink that compares what it is handed with the expected samples as they
// come, holding nothing of them.
struct Comparing {
  const SampleBuffer& expected;
  std::size_t at = 0;
  bool same = true;
  SampleSink sink() {
    return [this](const float* samples, std::size_t count) {
      same = same && at + count <= expected.size() &&
             std::memcmp(samples, expected.data() + at, count * sizeof(float)) == 0;
      at += count;
    };
  }
};

// The peak of what a streamed render holds, beside what was live before.
std::int64_t stream_peak(const std::vector<PlacedNote>& notes, std::int64_t length,
                         const TaskRunner& runner, const StreamLayout& layout) {
  const SampleBuffer expected = render_score(notes, length, 1);
  Comparing compared{expected};
  const SampleSink sink = compared.sink();
  const std::int64_t before = testing_support::live_bytes();
  testing_support::reset_peak_live_bytes();
  stream_score_in_layout("test", notes, length, 1, runner, sink, 1.0F, layout);
  const std::int64_t peak = testing_support::peak_live_bytes() - before;
  EXPECT_TRUE(compared.same && compared.at == expected.size());
  return peak;
}

// A stream holds its two windows of new renderings, the notes that sound
// at once, its two rounds of output and the kept notes, however many
// notes come: here 6.4 MB of them, each heard once, eight at a time.
TEST(AllocationCount, StreamScoreHoldsItsWindowsAndTheNotesThatSoundWhateverTheLength) {
  std::vector<PlacedNote> notes;
  for (int i = 0; i < 400; ++i) {
    notes.push_back({500 * i, 4000 + i / 108, static_cast<Note>(i % 12),
                     static_cast<std::uint8_t>(i / 12 % 9), 0.1F});
  }
  const std::int64_t length = 500 * 400 + 4000;
  const StreamLayout layout{.stretch = 1000,
                            .piece = 1000,
                            .round_stretches = 16,
                            .window_bytes = 64 * 1024,
                            .kept_bytes = 0};
  const std::int64_t sounding = 9 * 4010 * 4;
  const std::int64_t rounds = 2 * layout.round_stretches * layout.stretch * 4;
  constexpr std::int64_t bookkeeping = 256 * 1024;  // a few hundred bytes a note at most
  // Threads start anew for each of the many rounds: tasks in both orders
  // stand for them.
  for (const TaskRunner& runner : {TaskRunner(run_in_order), TaskRunner(run_in_reverse)}) {
    const std::int64_t peak = stream_peak(notes, length, runner, layout);
    EXPECT_LE(peak, 2 * layout.window_bytes + sounding + rounds + bookkeeping);
  }
}

// A note larger than a window is never held where the budget for held
// notes cannot take it, even where the kept notes could: its samples are
// made again for each stretch that hears it.
TEST(AllocationCount, StreamScoreNeverHoldsANoteLargerThanAWindow) {
  const std::vector<PlacedNote> notes = {{0, 100000, Note::C, 3, 0.5F},
                                         {1000, 500, Note::G, 4, 0.5F}};
  const StreamLayout layout{.stretch = 1000,
                            .piece = 1000,
                            .round_stretches = 8,
                            .window_bytes = 64 * 1024,
                            .kept_bytes = 1024 * 1024,
                            .hold_bytes = 300 * 1024};
  const std::int64_t rounds = 2 * layout.round_stretches * layout.stretch * 4;
  constexpr std::int64_t pieces = 4 * 1000 * 4;  // one for each thread at most
  constexpr std::int64_t bookkeeping = 64 * 1024;
  for (const TaskRunner& runner : {TaskRunner(run_in_order), TaskRunner(run_on_four_threads)}) {
    const std::int64_t peak = stream_peak(notes, 100000, runner, layout);
    EXPECT_LE(peak, rounds + pieces + 500 * 4 + bookkeeping);  // far below the note's 400 KB
  }
}

// Where the budget takes it, the same note is held, rendered once, and
// what the render holds is the note beside its rounds.
TEST(AllocationCount, StreamScoreHoldsANoteLargerThanAWindowWithinItsBudget) {
  const std::vector<PlacedNote> notes = {{0, 100000, Note::C, 3, 0.5F},
                                         {1000, 500, Note::G, 4, 0.5F}};
  const StreamLayout layout{.stretch = 1000,
                            .piece = 1000,
                            .round_stretches = 8,
                            .window_bytes = 64 * 1024,
                            .kept_bytes = 1024 * 1024,
                            .hold_bytes = 500 * 1024};
  const std::int64_t note_bytes = 100000 * 4;
  const std::int64_t rounds = 2 * layout.round_stretches * layout.stretch * 4;
  constexpr std::int64_t bookkeeping = 64 * 1024;
  for (const TaskRunner& runner : {TaskRunner(run_in_order), TaskRunner(run_in_reverse)}) {
    const std::int64_t peak = stream_peak(notes, 100000, runner, layout);
    EXPECT_GE(peak, note_bytes);
    EXPECT_LE(peak, note_bytes + rounds + 500 * 4 + bookkeeping);
  }
}

TEST(AllocationFailure, RenderScoreStopsAtTheFirstNoteThatFindsNoMemory) {
  // Every note needs 120 KB, which is refused; the output needs 4 KB.
  const std::vector<PlacedNote> notes = notes_at_once(500, 30000, 0);
  const struct {
    const char* name;
    TaskRunner runner;
    std::int64_t most_refused;  // one per thread at most
  } cases[] = {{"one thread", run_in_order, 1}, {"four threads", run_on_four_threads, 4}};
  for (const auto& c : cases) {
    testing_support::refuse_allocations_from(100000);
    EXPECT_THROW(render_score(notes, 1000, 1, c.runner), std::bad_alloc) << c.name;
    const std::int64_t refused = testing_support::refused_allocations();
    testing_support::refuse_allocations_from(0);
    EXPECT_GE(refused, 1) << c.name;
    EXPECT_LE(refused, c.most_refused) << c.name;
  }
}

TEST(AllocationFailure, RenderScoreTakesTheLongestWavFileAndNoLonger) {
  // The longest output passes the checks and only then finds no memory; one
  // sample more is refused before anything is allocated.
  // A 32-bit target cannot even ask for that much.
  if (sizeof(std::size_t) < sizeof(std::int64_t)) {
    GTEST_SKIP() << "an 8 GB buffer is past this target's addresses";
  }
  testing_support::refuse_allocations_from(std::int64_t{1} << 30);
  EXPECT_THROW(render_score({}, max_wav_samples, 1), std::bad_alloc);
  EXPECT_EQ(testing_support::refused_allocations(), 1);
  EXPECT_THROW(render_score({}, max_wav_samples + 1, 1), std::length_error);
  EXPECT_EQ(testing_support::refused_allocations(), 1);
  testing_support::refuse_allocations_from(0);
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
