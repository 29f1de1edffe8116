/*
 * Covers building one sample buffer out of pieces: append_note renders a note onto the end,
 * concatenate_sounds appends an existing buffer, and fits_after decides whether a combined length
 * stays within a maximum. Failed appends must leave the target unchanged, and a buffer may be
 * appended to itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <stdexcept>

#include "melody.h"
#include "synthesis/buffer_assembly.h"

namespace melody::detail {
namespace {

using testing::ElementsAre;

TEST(AppendNote, OnEmptyTargetEqualsCreateNote) {
  SampleBuffer target;
  append_note(target, Note::G, 3, 0.05F, 6);
  EXPECT_EQ(target, create_note(Note::G, 3, 0.05F, 6));
}

TEST(AppendNote, TwoNotesFollowEachOtherWithoutGapOrOverlap) {
  SampleBuffer target;
  append_note(target, Note::C, 4, 0.02F, 3);
  append_note(target, Note::E, 4, 0.03F, 3);
  SampleBuffer expected = create_note(Note::C, 4, 0.02F, 3);
  const SampleBuffer second = create_note(Note::E, 4, 0.03F, 3);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(target, expected);
}

TEST(AppendNote, FailureLeavesTargetAsItWas) {
  const float bad_durations[] = {-1.0F, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity()};
  for (const float duration : bad_durations) {
    SampleBuffer target{0.5F, -0.5F};
    EXPECT_THROW(append_note(target, Note::A, 4, duration, 4), std::length_error);
    EXPECT_THAT(target, ElementsAre(0.5F, -0.5F));
  }
  SampleBuffer target{0.5F};
  // Value 12 is one past the last note, and is reported with a different exception type from a bad
  // duration.
  EXPECT_THROW(append_note(target, static_cast<Note>(12), 4, 0.1F, 4), std::invalid_argument);
  EXPECT_THAT(target, ElementsAre(0.5F));
}

TEST(ConcatenateSounds, AppendsSourceAndLeavesItUnchanged) {
  SampleBuffer target{1.0F, 2.0F};
  const SampleBuffer source{3.0F, 4.0F};
  concatenate_sounds(target, source);
  EXPECT_THAT(target, ElementsAre(1.0F, 2.0F, 3.0F, 4.0F));
  EXPECT_THAT(source, ElementsAre(3.0F, 4.0F));
}

TEST(ConcatenateSounds, EmptySourceLeavesTargetUntouched) {
  SampleBuffer target{1.0F, 2.0F, 3.0F};
  const float* storage = target.data();
  const std::size_t capacity = target.capacity();
  concatenate_sounds(target, SampleBuffer{});
  EXPECT_THAT(target, ElementsAre(1.0F, 2.0F, 3.0F));
  // An unchanged pointer and capacity show that nothing was reallocated, so pointers into the
  // target stay valid.
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(target.capacity(), capacity);
}

TEST(ConcatenateSounds, BufferAppendedToItselfDoublesWithoutSpareCapacity) {
  SampleBuffer target{1.0F, 2.0F, 3.0F};
  target.shrink_to_fit();
  // shrink_to_fit is only a request, so the capacity is asserted. Six samples cannot fit in three,
  // which forces a reallocation while the source is that same storage.
  ASSERT_EQ(target.capacity(), 3U);
  concatenate_sounds(target, target);
  EXPECT_THAT(target, ElementsAre(1.0F, 2.0F, 3.0F, 1.0F, 2.0F, 3.0F));
}

TEST(ConcatenateSounds, BufferAppendedToItselfDoublesWithSpareCapacity) {
  SampleBuffer target{1.0F, 2.0F, 3.0F};
  // Room for 16 samples holds the doubled six, so this takes the path without reallocation, where
  // the source's own end moves as the target grows.
  target.reserve(16);
  const float* storage = target.data();
  concatenate_sounds(target, target);
  EXPECT_THAT(target, ElementsAre(1.0F, 2.0F, 3.0F, 1.0F, 2.0F, 3.0F));
  EXPECT_EQ(target.data(), storage);
}

TEST(FitsAfter, RefusesCombinedLengthsBeyondTheMaximum) {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max() / 4;
  EXPECT_TRUE(fits_after(0, 0, max));
  EXPECT_TRUE(fits_after(0, max, max));
  EXPECT_TRUE(fits_after(max - 5, 5, max));
  EXPECT_FALSE(fits_after(max - 5, 6, max));
  EXPECT_FALSE(fits_after(max, 1, max));
  // The sum 1 + SIZE_MAX wraps to 0, so a check that added the lengths before comparing would
  // accept this pair.
  EXPECT_FALSE(fits_after(1, std::numeric_limits<std::size_t>::max(), max));
}

}  // namespace
}  // namespace melody::detail
