/*
 * Follows a note from its duration to its finished samples, stage by stage and then whole: the
 * duration becomes a sample count, partials are summed into a zeroed buffer, the peak is found,
 * the samples are divided by it, and the end is faded. The peak is taken before the fade, so the
 * faded tail sits below the normalised level. Expected values come from plain loops, from the
 * scalar kernel or from a reference note, and most comparisons between kernels are of bits, not of
 * nearness. The AVX2 and AVX-512 paths are entered only where the processor has them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "math/cpu_features.h"
#include "math/sine.h"
#include "melody.h"
#include "support/reference_note.h"
#include "support/same_bits.h"
#include "synthesis/kernel.h"
#include "synthesis/normalise.h"
#include "synthesis/normalise_avx2.h"
#include "synthesis/normalise_avx512.h"
#include "synthesis/normalise_portable.h"
#include "synthesis/normalise_scalar.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"

namespace melody::detail {
namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

using testing_support::reference_note;
using testing_support::same_bits;

TEST(SampleCount, TruncatesTheProductWithTheSampleRate) {
  const struct {
    float duration;
    std::int32_t count;
  } cases[] = {
      {0.125F, 5512}, {1.0F, 44100}, {0.1F, 4410},          {0.5F, 22050},
      {0.0F, 0},      {-0.0F, 0},    {-1.0F / 88200.0F, 0}, {48695.7F, 2147480320},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note_sample_count(c.duration), c.count) << c.duration;
  }
}

// A product has no count when it is -1 or less, not finite, or 2^31 and above: 48695.8 s lands
// just past 2^31, where 48695.7 s still fits.
TEST(SampleCount, IsNegativeForProductsWithoutAValidCount) {
  const float durations[] = {
      -1.0F / 44100.0F, -1.0F,     nan_value, -nan_value,
      infinity,         -infinity, 48695.8F,  std::numeric_limits<float>::max()};
  for (const float duration : durations) {
    EXPECT_LT(note_sample_count(duration), 0) << duration;
  }
}

TEST(SampleCount, IsMinusOneExactlyWhereCreateNoteThrowsAndTheCountOnEitherSideOfTheLimits) {
  const struct {
    float duration;
    std::int32_t count;
  } cases[] = {
      {nan_value, -1},
      {infinity, -1},
      {-infinity, -1},
      {-1.0F, -1},
      {-0x1.7c6f8cp-16F, -1},         // -1/44100: the product is -1.0
      {-0x1.7c6f8ap-16F, 0},          // the float above: -0.99999976 truncates to 0
      {0x1.7c6f8ap+15F, 2147483392},  // the largest count, 2^31 - 256
      {0x1.7c6f8cp+15F, -1},          // the next float: the product is 2^31
      {0.125F, 5512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note_sample_count(c.duration), c.count) << std::hexfloat << c.duration;
    // Only the refused durations are tried on create_note: the largest valid count would ask for
    // about 8 GiB of samples.
    if (c.count < 0) {
      EXPECT_THROW((void)create_note(Note::C, 4, c.duration, 1), std::length_error);
    }
  }
}

// The durations give 0, 44, 5512 and 13230 samples, so an empty note and one shorter than the fade
// are covered too.
TEST(RenderNoteSamples, IsCreateNoteForTheCountOfTheDurationOnEveryKernel) {
  for (const float duration : {0.0F, 0.001F, 0.125F, 0.3F}) {
    const SampleBuffer expected = create_note(Note::G_sharp, 5, duration, 12);
    const std::int32_t count = note_sample_count(duration);
    EXPECT_TRUE(same_bits(render_note_samples(Note::G_sharp, 5, count, 12), expected));
    EXPECT_TRUE(
        same_bits(render_note_samples(Note::G_sharp, 5, count, 12, Kernel::scalar), expected));
    for (const Kernel kernel : {Kernel::avx2, Kernel::avx512}) {
      // Running a kernel whose instructions the processor lacks would end the whole test program,
      // so those are passed over.
      if (runs_here(kernel)) {
        EXPECT_TRUE(same_bits(render_note_samples(Note::G_sharp, 5, count, 12, kernel), expected))
            << static_cast<int>(kernel);
      }
    }
  }
}

TEST(CreateNote, RefusesUnrepresentableDurationsWithVectorTooLong) {
  for (const float duration : {-1.0F, nan_value, infinity, -infinity, 1e9F}) {
    try {
      (void)create_note(Note::A, 4, duration, 8);
      ADD_FAILURE() << "no exception for " << duration;
    } catch (const std::length_error& error) {
      EXPECT_STREQ(error.what(), "vector too long");
    }
  }
}

// The NaN duration would by itself raise std::length_error, so catching std::invalid_argument
// shows that the note is checked first. -1 and 12 are the nearest values outside the range 0 to
// 11.
TEST(CreateNote, RefusesNotesOutsideCToBBeforeLookingAtTheDuration) {
  for (const std::int32_t value : {-1, 12, INT32_MIN, INT32_MAX}) {
    try {
      (void)create_note(static_cast<Note>(value), 4, nan_value, 8);
      ADD_FAILURE() << "no exception for " << value;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), "create_note: invalid note " + std::to_string(value));
    }
  }
}

// The 0.005 s note has exactly 220 samples, so the fade covers it from its first sample to its
// last.
TEST(CreateNote, MatchesTheStraightforwardAlgorithmBitForBit) {
  const struct {
    Note note;
    std::uint8_t height;
    float duration;
    std::int32_t harmonics;
  } cases[] = {
      {Note::A, 4, 0.25F, 1},  {Note::A, 4, 0.3F, 16},       {Note::C, 0, 0.125F, 8},
      {Note::B, 8, 0.2F, 5},   {Note::F_sharp, 3, 0.1F, 32}, {Note::D, 10, 0.05F, 3},
      {Note::G, 4, 0.005F, 4},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same_bits(create_note(c.note, c.height, c.duration, c.harmonics),
                          reference_note(c.note, c.height, c.duration, c.harmonics)))
        << "note " << static_cast<int>(c.note) << " height " << int{c.height};
  }
}

TEST(CreateNote, PureSineStartsAtZeroAndPeaksAtExactlyOne) {
  const SampleBuffer note = create_note(Note::A, 4, 0.5F, 1);
  ASSERT_EQ(note.size(), 22050U);
  EXPECT_EQ(note[0], 0.0F);
  float peak = 0.0F;
  // The last 220 samples are left out because the fade has scaled them. The greatest sample before
  // them was divided by itself, which gives exactly 1. Adding 220 to i, instead of subtracting it
  // from the size, cannot wrap around in unsigned arithmetic.
  for (std::size_t i = 0; i + 220 < note.size(); ++i) {
    peak = std::max(peak, std::fabs(note[i]));
  }
  EXPECT_EQ(peak, 1.0F);
}

// With nothing summed the peak is 0, and the samples must then stay undivided: 0 / 0 would turn
// the silence into NaN.
TEST(CreateNote, NoPartialsGiveSilence) {
  for (const std::int32_t harmonics : {0, -1, INT32_MIN}) {
    const SampleBuffer note = create_note(Note::E, 2, 0.01F, harmonics);
    ASSERT_EQ(note.size(), 441U);
    EXPECT_THAT(note, testing::Each(0.0F));
  }
}

TEST(CreateNote, EmptyNoteForZeroDurationEvenWithHugePartialCount) {
  EXPECT_TRUE(create_note(Note::A, 4, 0.0F, INT32_MAX).empty());
}

// Height 124 puts A 120 octaves above 440 Hz, and 440 * 2^120 is beyond the largest float. The NaN
// samples leave the peak at 0, so they pass through normalising undivided.
TEST(CreateNote, InfiniteFrequencyGivesAllNaNSamples) {
  const SampleBuffer note = create_note(Note::A, 124, 0.01F, 2);
  ASSERT_EQ(note.size(), 441U);
  for (const float sample : note) {
    EXPECT_TRUE(std::isnan(sample));
  }
}

TEST(FindPeak, TakesLargestMagnitudeAndNeverNaN) {
  const Kernel kernel = fastest_kernel();
  EXPECT_EQ(find_peak({}, kernel), 0.0F);
  EXPECT_EQ(find_peak({nan_value, -0.5F, 0.25F, nan_value}, kernel), 0.5F);
  EXPECT_EQ(find_peak({nan_value, nan_value}, kernel), 0.0F);
  EXPECT_EQ(find_peak({0.25F, -infinity}, kernel), infinity);
}

TEST(Normalise, DividesByPositivePeakAndLeavesZeroPeakAlone) {
  SampleBuffer samples{0.5F, -0.25F, 0.1F};
  normalise(samples, 0.5F, fastest_kernel());
  EXPECT_THAT(samples, testing::ElementsAre(1.0F, -0.5F, 0.1F / 0.5F));
  SampleBuffer silent{0.0F, -0.0F};
  normalise(silent, 0.0F, fastest_kernel());
  EXPECT_THAT(silent, testing::ElementsAre(0.0F, -0.0F));
}

// Buffers long enough for the vector loops and their tails: the peak is in
// the vector part, in the tail, or a NaN or infinity sits among the samples.
std::vector<SampleBuffer> peak_cases() {
  std::vector<SampleBuffer> cases;
  for (const std::size_t length : {8U, 13U, 64U, 1001U}) {
    SampleBuffer samples(length);
    for (std::size_t i = 0; i < length; ++i) {
      // The values run from -0.5 to 0.499, and sample 0 holds the greatest magnitude, 0.5, so in
      // the unchanged buffer the peak is at the very front.
      samples[i] = static_cast<float>((i * 7919) % 1000) / 1000.0F - 0.5F;
    }
    cases.push_back(samples);
    // The changes add up: the second buffer of each length has the NaN and a peak of 3 in its last
    // sample, the third has both and an infinite peak in its first.
    samples[length / 2] = nan_value;
    samples[length - 1] = -3.0F;
    cases.push_back(samples);
    samples[0] = -infinity;
    cases.push_back(samples);
  }
  return cases;
}

TEST(FindPeak, VectorPathMatchesPlainLoop) {
  for (const SampleBuffer& samples : peak_cases()) {
    float expected = 0.0F;
    for (const float x : samples) {
      // A comparison with NaN is false, so a NaN sample leaves the running peak as it was; the
      // vector versions must do the same in each lane.
      expected = std::fabs(x) > expected ? std::fabs(x) : expected;
    }
    EXPECT_EQ(find_peak(samples, fastest_kernel()), expected) << samples.size();
    EXPECT_EQ(find_peak_scalar(samples.data(), samples.size()), expected) << samples.size();
    EXPECT_EQ(find_peak_portable(samples.data(), samples.size()), expected) << samples.size();
    if (cpu_has_avx2()) {
      EXPECT_EQ(find_peak_avx2(samples.data(), samples.size()), expected) << samples.size();
    }
    if (cpu_has_avx512()) {
      EXPECT_EQ(find_peak_avx512(samples.data(), samples.size()), expected) << samples.size();
    }
  }
}

// Dividing by 0.3 rounds, so a kernel that multiplied by the reciprocal instead could differ in
// the last bit. The bytes are compared because some buffers hold NaN, which is unequal even to
// itself.
TEST(Normalise, VectorPathMatchesPlainLoopBitForBit) {
  for (const SampleBuffer& samples : peak_cases()) {
    SampleBuffer expected = samples;
    for (float& x : expected) {
      x = x / 0.3F;
    }
    SampleBuffer plain = samples;
    divide_by_peak_scalar(plain.data(), plain.size(), 0.3F);
    SampleBuffer normalised = samples;
    normalise(normalised, 0.3F, fastest_kernel());
    EXPECT_EQ(std::memcmp(plain.data(), expected.data(), plain.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(normalised.data(), expected.data(), plain.size() * sizeof(float)), 0);
    for (const Kernel kernel : {Kernel::portable, Kernel::avx2, Kernel::avx512}) {
      if (runs_here(kernel)) {
        SampleBuffer divided = samples;
        divide_by_peak(divided.data(), divided.size(), 0.3F, kernel);
        EXPECT_EQ(std::memcmp(divided.data(), expected.data(), plain.size() * sizeof(float)), 0)
            << static_cast<int>(kernel);
      }
    }
  }
}

// The one pass gives what normalise() then fade_out() give, bit for bit: a
// long note, one just over and one under the fade's length, an empty one,
// a zero peak (left undivided) and a NaN sample.
TEST(NormaliseAndFadeOut, IsNormaliseThenFadeOut) {
  std::vector<SampleBuffer> cases = peak_cases();
  cases.push_back(SampleBuffer(221, 0.7F));
  cases.push_back(SampleBuffer(37, -0.7F));
  cases.push_back(SampleBuffer{});
  for (const SampleBuffer& samples : cases) {
    // The peak is passed in, not measured, so it need not be the buffer's own: 0.7 / 0.3 ends
    // above 1, and both routes must still agree.
    for (const float peak : {0.3F, 3.0F, 0.0F}) {
      SampleBuffer expected = samples;
      normalise(expected, peak, Kernel::scalar);
      fade_out(expected);
      SampleBuffer one_pass = samples;
      normalise_and_fade_out(one_pass, peak, fastest_kernel());
      EXPECT_TRUE(same_bits(one_pass, expected)) << samples.size() << " " << peak;
    }
  }
}

TEST(FadeOut, KeepsFirstSampleHalvesTheMiddleAndEndsAtOne220th) {
  SampleBuffer samples(1000, 0.75F);
  fade_out(samples);
  EXPECT_EQ(samples[779], 0.75F);  // before the fade
  EXPECT_EQ(samples[780], 0.75F);  // m = 0, factor exactly 1
  EXPECT_EQ(samples[781], 0.75F * 0.99545455F);
  EXPECT_EQ(samples[890], 0.375F);  // m = 110, factor exactly 0.5
  // m = 219, the last step: the factor is near 1/220 and not 0. The constant is the
  // single-precision result of 219 / -220 + 1, which differs slightly from 1/220 rounded directly.
  EXPECT_EQ(samples[999], 0.75F * 0.0045454502F);
}

// The fade is aligned to the end of the note, so five samples get its steps 215 to 219, and even
// the first is scaled to about 5/220.
TEST(FadeOut, ShortNoteGetsTheTailOfTheSameFade) {
  SampleBuffer samples(5, 1.0F);
  fade_out(samples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto m = static_cast<float>(215 + i);
    EXPECT_EQ(samples[i], m / -220.0F + 1.0F);
  }
  SampleBuffer empty;
  fade_out(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(CreateNote, FadeEndsTheNoteAtOne220thOfItsNormalisedLevel) {
  // The same note built by hand from its stages without the fade: 0.125 s is 5512 samples, and the
  // fade starts at sample 5292 with a factor of 1, so that sample must match unchanged.
  SampleBuffer unfaded(5512, 0.0F);
  add_partials(unfaded, base_frequency(Note::C, 4), 8, fastest_kernel());
  normalise(unfaded, find_peak(unfaded, fastest_kernel()), fastest_kernel());
  const SampleBuffer note = create_note(Note::C, 4, 0.125F, 8);
  ASSERT_EQ(note.size(), 5512U);
  EXPECT_EQ(note[5512 - 220], unfaded[5512 - 220]);
  EXPECT_EQ(note[5512 - 110], unfaded[5512 - 110] * 0.5F);
  EXPECT_EQ(note[5511], unfaded[5511] * 0.0045454502F);
}

}  // namespace
}  // namespace melody::detail
