/*
 * Checks the mapping from a note and height to a frequency in hertz, and which note values are
 * accepted. Heights act as octaves, so exact doublings, tabulated pitches and the overflow limit
 * all exercise the same base_frequency function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "synthesis/pitch.h"

namespace melody {
namespace {

TEST(Pitch, SemitoneOffsetIsNoteValueMinusNine) {
  for (std::int32_t value = 0; value < 12; ++value) {
    EXPECT_EQ(semitone_offsets[static_cast<std::size_t>(value)], value - 9);
  }
}

TEST(Pitch, ATunesToExactPowersOfTwoTimes27Point5) {
  float expected = 27.5F;
  for (std::uint8_t height = 0; height <= 10; ++height) {
    // Exact equality is fair here: doubling a float changes only its exponent, so 27.5 reaches
    // 28160 at height 10 without rounding.
    EXPECT_EQ(base_frequency(Note::A, height), expected) << "height " << int{height};
    expected *= 2.0F;
  }
}

struct FrequencyCase {
  Note note;
  std::uint8_t height;
  float hz;
};

TEST(Pitch, TemperedFrequenciesMatchTheTable) {
  const FrequencyCase cases[] = {
      {Note::C, 4, 261.62555F},       {Note::C_sharp, 4, 277.18265F},
      {Note::D, 4, 293.66476F},       {Note::D_sharp, 4, 311.12698F},
      {Note::E, 4, 329.62756F},       {Note::F, 4, 349.22824F},
      {Note::F_sharp, 4, 369.99442F}, {Note::G, 4, 391.99542F},
      {Note::G_sharp, 4, 415.30469F}, {Note::A_sharp, 4, 466.16379F},
      {Note::B, 4, 493.8833F},        {Note::C, 0, 16.351597F},
      {Note::C, 8, 4186.0088F},       {Note::B, 8, 7902.1318F},
      {Note::B, 0, 30.86771F},
  };
  for (const FrequencyCase& c : cases) {
    // Tempered ratios are irrational, so this comparison allows four units in the last place.
    EXPECT_FLOAT_EQ(base_frequency(c.note, c.height), c.hz)
        << "note " << static_cast<int>(c.note) << " height " << int{c.height};
  }
}

// The limit is the same for all twelve notes: B at 123 is about 3.28e38, just under the float
// maximum of 3.40e38, while C at 124 is already about 3.48e38.
TEST(Pitch, OverflowsToInfinityFromHeight124ForEveryNote) {
  for (std::int32_t value = 0; value < 12; ++value) {
    const auto note = static_cast<Note>(value);
    EXPECT_TRUE(std::isfinite(base_frequency(note, 123)));
    EXPECT_EQ(base_frequency(note, 124), INFINITY);
    EXPECT_EQ(base_frequency(note, 255), INFINITY);
  }
}

TEST(Pitch, OnlyTheTwelveEnumeratorsAreValid) {
  EXPECT_TRUE(is_valid_note(Note::C));
  EXPECT_TRUE(is_valid_note(Note::B));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(-1)));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(12)));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(INT32_MIN)));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(INT32_MAX)));
}

}  // namespace
}  // namespace melody
