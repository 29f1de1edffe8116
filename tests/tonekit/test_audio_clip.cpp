/*
 * Pins down the defaults of an AudioClip and how assign_channels replaces its channel list. The
 * first entry fixes the length for every channel: longer entries are cut to it, and a shorter one
 * makes the call return false with the clip unchanged. Copied and moved entries must give the same
 * result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/audio_clip.h"

namespace melody::detail {
namespace {

using testing::ElementsAre;

TEST(AudioClip, StartsWithOneEmptyChannelAtCdSettings) {
  const AudioClip clip;
  ASSERT_EQ(clip.channels.size(), 1U);
  EXPECT_TRUE(clip.channels[0].empty());
  EXPECT_TRUE(clip.text_chunk.empty());
  EXPECT_EQ(clip.sample_rate, 44100U);
  EXPECT_EQ(clip.bit_depth, 16);
  EXPECT_TRUE(clip.report_errors);
}

TEST(AssignChannels, EmptyListIsRefusedAndLeavesTheClip) {
  AudioClip clip;
  clip.channels = {{1.0F}};
  EXPECT_FALSE(assign_channels(clip, {}));
  EXPECT_THAT(clip.channels, ElementsAre(ElementsAre(1.0F)));
}

TEST(AssignChannels, ResizesTheChannelListToTheEntries) {
  AudioClip clip;
  EXPECT_TRUE(assign_channels(clip, {{1.0F, 2.0F}, {3.0F, 4.0F}}));
  EXPECT_THAT(clip.channels, ElementsAre(ElementsAre(1.0F, 2.0F), ElementsAre(3.0F, 4.0F)));

  // Grows the clip from two channels to three, so the one-entry call below has to drop channels as
  // well as overwrite samples.
  clip.channels.resize(3, {9.0F});
  EXPECT_TRUE(assign_channels(clip, {{5.0F}}));
  EXPECT_THAT(clip.channels, ElementsAre(ElementsAre(5.0F)));
}

TEST(AssignChannels, FirstEntrySetsTheLengthOfEveryChannel) {
  AudioClip clip;
  clip.channels = {{1.0F, 1.0F}, {2.0F, 2.0F}};
  // An empty first entry is accepted and sets length zero, so the 7.0 is dropped; only an empty
  // list is refused.
  EXPECT_TRUE(assign_channels(clip, {{}, {7.0F}}));
  EXPECT_THAT(clip.channels, ElementsAre(ElementsAre(), ElementsAre()));

  EXPECT_TRUE(assign_channels(clip, {{1.0F}, {2.0F, 3.0F, 4.0F}}));
  EXPECT_THAT(clip.channels, ElementsAre(ElementsAre(1.0F), ElementsAre(2.0F)));
}

TEST(AssignChannels, LaterEntryShorterThanTheFirstIsRefusedBeforeAnyChange) {
  AudioClip clip;
  clip.channels = {{8.0F}};
  EXPECT_FALSE(assign_channels(clip, {{1.0F, 2.0F}, {3.0F}}));
  EXPECT_THAT(clip.channels, ElementsAre(ElementsAre(8.0F)));
}

TEST(AssignChannels, TakingTheEntriesGivesTheSameChannelsAsCopyingThem) {
  const std::vector<SampleBuffer> cases[] = {
      {{1.0F, 2.0F}, {3.0F, 4.0F, 5.0F}},
      {{}, {7.0F}},
      {{1.0F, 2.0F}, {3.0F}},
      {},
  };
  for (const std::vector<SampleBuffer>& entries : cases) {
    AudioClip copied;
    AudioClip taken;
    // Moving from a separate copy keeps entries intact for the copying call, whichever argument is
    // evaluated first.
    std::vector<SampleBuffer> moved = entries;
    EXPECT_EQ(assign_channels(taken, std::move(moved)), assign_channels(copied, entries));
    EXPECT_EQ(taken.channels, copied.channels);
  }
}

}  // namespace
}  // namespace melody::detail
