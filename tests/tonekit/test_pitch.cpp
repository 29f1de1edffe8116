/*
 * Checks the step from a note and a height to a frequency in hertz: the semitone offsets,
 * base_frequency over its usual range, its overflow at great heights, and the test for a valid
 * note. Notes enter either as enumerators or as the integers 0 to 11 cast to Note, so the loops
 * and the table columns rely on C being 0, A being 9 and B being 11. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "synthesis/pitch.h"

namespace melody::detail {
namespace {

// Offsets count semitones from A, which has index 9: C at 0 gives -9, A gives 0 and B at 11 gives
// 2.
TEST(Pitch, SemitoneOffsetIsNoteValueMinusNine) {
  for (std::int32_t value = 0; value < 12; ++value) {
    EXPECT_EQ(semitone_offsets[static_cast<std::size_t>(value)], value - 9);
  }
}

TEST(Pitch, ATunesToExactPowersOfTwoTimes27Point5) {
  // Doubling a float is exact, so expected gathers no rounding error on its way from 27.5 through
  // 440 at height 4 to 28160 at height 10, and plain equality is fair.
  float expected = 27.5F;
  for (std::uint8_t height = 0; height <= 10; ++height) {
    EXPECT_EQ(base_frequency(Note::A, height), expected) << "height " << int{height};
    expected *= 2.0F;
  }
}

struct FrequencyCase {
  Note note;
  std::uint8_t height;
  float hz;
};

// EXPECT_FLOAT_EQ allows 4 units in the last place, which leaves room for the decimal literals.
// The height changes between B and C, so B at height 0 is 30.87 Hz while C at the same height is
// 16.35 Hz.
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
    EXPECT_FLOAT_EQ(base_frequency(c.note, c.height), c.hz)
        << "note " << static_cast<int>(c.note) << " height " << int{c.height};
  }
}

// A row can't be had by doubling the one before, since k / 12 is itself rounded: E is
// 0x1.49a0aap+4 at height 0 but 0x1.49a0a6p+5 at height 1.
TEST(Pitch, EveryFrequencyOfHeights0To8IsExactToTheBit) {
  // exp2f correctly rounded (MPFR, 24 bits, to nearest) of float(k) / 12.0F,
  // times 440.0F in single precision; one row per height, C to B.
  const float expected[9][12] = {
      {0x1.05a024p+4F, 0x1.152ec2p+4F, 0x1.25aa2cp+4F, 0x1.372082p+4F, 0x1.49a0aap+4F,
       0x1.5d3a6cp+4F, 0x1.71fe92p+4F, 0x1.87fed8p+4F, 0x1.9f4dfcp+4F, 0x1.b8p+4F, 0x1.d229eap+4F,
       0x1.ede224p+4F},  // height 0
      {0x1.05a024p+5F, 0x1.152ecp+5F, 0x1.25aa3p+5F, 0x1.372082p+5F, 0x1.49a0a6p+5F, 0x1.5d3a6ep+5F,
       0x1.71fe92p+5F, 0x1.87fed2p+5F, 0x1.9f4e02p+5F, 0x1.b8p+5F, 0x1.d229eap+5F,
       0x1.ede224p+5F},  // height 1
      {0x1.05a024p+6F, 0x1.152ecp+6F, 0x1.25aa3p+6F, 0x1.372082p+6F, 0x1.49a0a6p+6F, 0x1.5d3a6ep+6F,
       0x1.71fe92p+6F, 0x1.87fed2p+6F, 0x1.9f4e02p+6F, 0x1.b8p+6F, 0x1.d229eep+6F,
       0x1.ede22p+6F},  // height 2
      {0x1.05a024p+7F, 0x1.152ec2p+7F, 0x1.25aa2ep+7F, 0x1.372082p+7F, 0x1.49a0a8p+7F,
       0x1.5d3a6ep+7F, 0x1.71fe92p+7F, 0x1.87fed6p+7F, 0x1.9f4ep+7F, 0x1.b8p+7F, 0x1.d229eap+7F,
       0x1.ede22p+7F},  // height 3
      {0x1.05a024p+8F, 0x1.152ec2p+8F, 0x1.25aa2ep+8F, 0x1.372082p+8F, 0x1.49a0a8p+8F,
       0x1.5d3a6ep+8F, 0x1.71fe92p+8F, 0x1.87fed4p+8F, 0x1.9f4ep+8F, 0x1.b8p+8F, 0x1.d229eep+8F,
       0x1.ede22p+8F},  // height 4
      {0x1.05a024p+9F, 0x1.152ec2p+9F, 0x1.25aa2ep+9F, 0x1.372082p+9F, 0x1.49a0a8p+9F,
       0x1.5d3a6ep+9F, 0x1.71fe92p+9F, 0x1.87fed4p+9F, 0x1.9f4ep+9F, 0x1.b8p+9F, 0x1.d229eep+9F,
       0x1.ede22p+9F},  // height 5
      {0x1.05a024p+10F, 0x1.152ec2p+10F, 0x1.25aa2ep+10F, 0x1.372082p+10F, 0x1.49a0a8p+10F,
       0x1.5d3a6ep+10F, 0x1.71fe92p+10F, 0x1.87fed6p+10F, 0x1.9f4ep+10F, 0x1.b8p+10F,
       0x1.d229eap+10F, 0x1.ede224p+10F},  // height 6
      {0x1.05a024p+11F, 0x1.152ecp+11F, 0x1.25aa3p+11F, 0x1.372082p+11F, 0x1.49a0a6p+11F,
       0x1.5d3a6ep+11F, 0x1.71fe92p+11F, 0x1.87fed2p+11F, 0x1.9f4e02p+11F, 0x1.b8p+11F,
       0x1.d229eap+11F, 0x1.ede224p+11F},  // height 7
      {0x1.05a024p+12F, 0x1.152ecp+12F, 0x1.25aa3p+12F, 0x1.372082p+12F, 0x1.49a0a6p+12F,
       0x1.5d3a6ep+12F, 0x1.71fe92p+12F, 0x1.87fed2p+12F, 0x1.9f4e02p+12F, 0x1.b8p+12F,
       0x1.d229f2p+12F, 0x1.ede21cp+12F},  // height 8
  };
  for (std::uint8_t height = 0; height <= 8; ++height) {
    for (std::int32_t value = 0; value < 12; ++value) {
      const float hz = base_frequency(static_cast<Note>(value), height);
      // Positive and finite, so equality is equality of the bits.
      EXPECT_EQ(hz, expected[height][value])
          << "note " << value << " height " << int{height} << ": " << hz;
    }
  }
}

// C at height 124 is about 1.02 * 2^128, just past the largest float, and the higher notes lie
// further out. B at height 123 is about 1.93 * 2^127 and still fits.
TEST(Pitch, OverflowsToInfinityFromHeight124ForEveryNote) {
  for (std::int32_t value = 0; value < 12; ++value) {
    const auto note = static_cast<Note>(value);
    EXPECT_TRUE(std::isfinite(base_frequency(note, 123)));
    EXPECT_EQ(base_frequency(note, 124), INFINITY);
    EXPECT_EQ(base_frequency(note, 255), INFINITY);
  }
}

// Tests both sides of each end. INT32_MIN has a low byte of 0, so a check that narrowed the value
// to 8 bits would take it for C.
TEST(Pitch, OnlyTheTwelveEnumeratorsAreValid) {
  EXPECT_TRUE(is_valid_note(Note::C));
  EXPECT_TRUE(is_valid_note(Note::B));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(-1)));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(12)));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(INT32_MIN)));
  EXPECT_FALSE(is_valid_note(static_cast<Note>(INT32_MAX)));
}

}  // namespace
}  // namespace melody::detail
