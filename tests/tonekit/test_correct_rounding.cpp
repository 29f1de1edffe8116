/*
 * Compares sine() and base2_exponential() with correctly rounded reference results, then holds the
 * vector kernels to the scalar sine(). The two steps build on each other: sine() is first measured
 * against the reference and then serves as the expected value for the portable, AVX2 and AVX-512
 * paths. Shared builders supply random bit patterns, phases of notes and tables of hard cases.
 * Further tests look inside the kernels, at argument reduction, the quick estimate and the
 * decision whether an estimate can be rounded. Kernels that the build or the processor lacks are
 * passed over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>   // std::memcpy, std::memcmp
#include <iterator>  // std::size
#include <limits>
#include <random>
#include <vector>

#include "math/base2_exponential.h"
#include "math/cpu_features.h"
#include "math/rounding_cases.h"
#include "math/sine.h"
#include "math/sine_avx2.h"
#include "math/sine_avx512.h"
#include "math/sine_lanes_avx2.h"
#include "math/sine_lanes_avx512.h"
#include "math/sine_lanes_portable.h"
#include "math/sine_portable.h"
#include "mpfr_reference.h"
#include "synthesis/partial_phase.h"
#include "synthesis/pitch.h"

namespace melody::detail {
namespace {

using reference::bits_float;
using reference::correctly_rounded;
using reference::float_bits;
using reference::Function;
using reference::same_result;

constexpr float infinity = std::numeric_limits<float>::infinity();

// Bit patterns spread over every exponent and both signs.
std::vector<float> random_inputs(std::size_t count) {
  // The fixed seed gives the same inputs on each run, and the C++ standard fixes the output of
  // mt19937, so a failure seen on one platform can be repeated on another.
  std::mt19937 generator(20261222);
  std::vector<float> inputs(count);
  for (float& x : inputs) {
    // Drawing bits rather than values gives each of the 256 exponent fields an equal chance, about
    // 3900 of a million inputs. Infinities, NaNs and subnormals turn up as well, so callers must
    // cope with them.
    x = bits_float(static_cast<std::uint32_t>(generator()));
  }
  return inputs;
}

// Every phase create_note forms for each note of heights 0 to 8 with up to
// 16 partials over one second, a sample in 97.
std::vector<float> note_phases() {
  // 12 notes, 9 heights, 16 partials and 455 samples make 786240 phases.
  std::vector<float> phases;
  for (std::int32_t value = 0; value < 12; ++value) {
    for (std::uint8_t height = 0; height <= 8; ++height) {
      const float f0 = base_frequency(static_cast<Note>(value), height);
      for (int h = 1; h <= 16; ++h) {
        // The grouping matters: float products round at each step, so another order of the factors
        // could change the last bit and yield other phases.
        const float w = (f0 * static_cast<float>(h)) * two_pi;
        for (int j = 0; j < 44100; j += 97) {
          phases.push_back((static_cast<float>(j) * w) / sample_rate_hz);
        }
      }
    }
  }
  return phases;
}

// Phases of long notes, where the vector kernels take their wide
// reduction: partials 1 to 512 of the lowest and highest notes, runs of
// 2000 consecutive samples from 2^24 to the last a WAV file holds, at 44100
// and at the lowest rate, where the phases reach 2^43.
std::vector<float> long_note_phases() {
  std::vector<float> phases;
  for (const float rate : {sample_rate_hz, static_cast<float>(min_sample_rate)}) {
    for (const std::uint8_t height : {std::uint8_t{0}, std::uint8_t{8}}) {
      const float f0 = base_frequency(Note::B, height);
      for (const int h : {1, 7, 64, 300, 512}) {
        const float w = (f0 * static_cast<float>(h)) * two_pi;
        // The start grows by half each turn, 16777216, 25165824, 37748736 and so on, so a few runs
        // span the whole length. The 64-bit type leaves room for start * 3.
        for (std::int64_t start = std::int64_t{1} << 24U; start < max_wav_samples;
             start = start * 3 / 2) {
          // Pulls back a start that lies within 2000 samples of the limit, so that the run stays
          // below max_wav_samples and keeps its full length.
          const std::int64_t first = std::min<std::int64_t>(start, max_wav_samples - 2000);
          for (std::int64_t j = first; j < first + 2000; ++j) {
            phases.push_back(partial_phase(static_cast<std::size_t>(j), w, rate));
          }
        }
      }
    }
  }
  return phases;
}

template <std::size_t Size>
std::vector<float> table_inputs(const std::array<RoundingCase, Size>& cases) {
  std::vector<float> inputs;
  for (const RoundingCase& c : cases) {
    // Only the input pattern of a case is used; the callers get the expected result from
    // correctly_rounded.
    inputs.push_back(bits_float(c.input));
  }
  return inputs;
}

// Returns the number of mismatches, at most 11: the loop gives up at the eleventh so that a broken
// sine() does not flood the log. Inputs are printed as hexadecimal floats, which show their exact
// value.
std::size_t sine_mismatches(const std::vector<float>& inputs) {
  std::size_t mismatches = 0;
  for (const float x : inputs) {
    if (!same_result(sine(x), correctly_rounded(Function::sine, x))) {
      ADD_FAILURE() << "sine(" << std::hexfloat << x << ") = " << sine(x);
      if (++mismatches > 10) break;
    }
  }
  return mismatches;
}

TEST(Sine, SpecialValues) {
  // Compared as bits because 0.0F == -0.0F holds: a lost sign would pass an ordinary comparison.
  EXPECT_EQ(float_bits(sine(0.0F)), float_bits(0.0F));
  EXPECT_EQ(float_bits(sine(-0.0F)), float_bits(-0.0F));
  EXPECT_TRUE(std::isnan(sine(infinity)));
  EXPECT_TRUE(std::isnan(sine(-infinity)));
  EXPECT_TRUE(std::isnan(sine(std::numeric_limits<float>::quiet_NaN())));
  // For tiny x the sine is close to x - x^3/6, and the cubic term lies far below half a unit in
  // the last place, so the rounded result is x itself, even for the smallest subnormal.
  EXPECT_EQ(sine(0x1p-149F), 0x1p-149F);
  EXPECT_EQ(sine(-0x1p-126F), -0x1p-126F);
}

TEST(Sine, CorrectlyRoundedOnRandomInputsOfEveryExponent) {
  EXPECT_EQ(sine_mismatches(random_inputs(1000000)), 0U);
}

TEST(Sine, CorrectlyRoundedOnThePhasesOfNotes) { EXPECT_EQ(sine_mismatches(note_phases()), 0U); }

TEST(Sine, CorrectlyRoundedOnTheHardestCases) {
  EXPECT_EQ(sine_mismatches(table_inputs(sine_rounding_cases)), 0U);
}

TEST(Sine, QuickEstimateIsTheSameWithOrWithoutTheFmaInstruction) {
  std::size_t differences = 0;
  for (const float x : random_inputs(200000)) {
    // Also drops NaN, for which the comparison is false.
    if (std::fabs(x) < sine_vector_range) {
      const double with = sine_quick_estimate(x);
      const double without = portable_sine_quick_estimate(x);
      // memcmp asks for identical bits, which is stricter than ==, where 0.0 and -0.0 are equal.
      differences += std::memcmp(&with, &without, sizeof with) == 0 ? 0 : 1;
    }
  }
  EXPECT_EQ(differences, 0U);
}

TEST(Sine, VectorPathMatchesScalarPathBitForBit) {
  std::vector<float> inputs = random_inputs(300000);
  const std::vector<float> phases = note_phases();
  inputs.insert(inputs.end(), phases.begin(), phases.end());
  const std::vector<float> long_phases = long_note_phases();
  inputs.insert(inputs.end(), long_phases.begin(), long_phases.end());
  // Adds zeros, infinities, the smallest subnormal (1e-45F rounds to 0x1p-149F) and values on and
  // beside 2^24 and 2^44, where the treatment of an input changes.
  for (const float x : {0.0F, -0.0F, infinity, -infinity, 0x1p24F, -0x1.fffffep23F, 1e-45F,
                        0x1.fffffep43F, -0x1p44F, 0x1.000002p44F}) {
    inputs.push_back(x);
  }
  const struct {
    const char* name;
    bool runs;
    void (*vector_sine)(const float*, float*, std::size_t);
  } kernels[] = {{"portable", true, sine_portable},
                 {"portable, the other quick try", true, sine_portable_other_kind},
                 {"avx2", cpu_has_avx2(), sine_avx2},
                 {"avx512", cpu_has_avx512(), sine_avx512}};
  for (const auto& kernel : kernels) {
    // Checked before the call, since executing instructions the processor lacks would end the
    // whole test program.
    if (!kernel.runs) {
      continue;
    }
    std::vector<float> vector_results(inputs.size());
    // One call takes the whole array, so neighbouring random patterns of very different size, NaN
    // among them, share a register.
    kernel.vector_sine(inputs.data(), vector_results.data(), inputs.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Raw bits are compared, so the sign of a zero and the payload of a NaN must agree with
      // sine() too.
      differences += float_bits(vector_results[i]) == float_bits(sine(inputs[i])) ? 0U : 1U;
    }
    EXPECT_EQ(differences, 0U) << kernel.name;
  }
}

#if TONEKIT_PORTABLE_KERNEL
// The wide reduction's estimates, of both kinds, lie within the error the
// rounding test allows, on the phases of long notes and the edges of its
// range.
TEST(Sine, WideReductionStaysWithinTheQuickErrorBound) {
  std::vector<float> inputs = long_note_phases();
  for (const float x : {0x1p24F, 0x1.000002p24F, 0x1.fffffep43F, 0x1.5p40F, 0x1.921fb6p30F}) {
    inputs.push_back(x);
    inputs.push_back(-x);
  }
  double largest_fused = 0.0;
  double largest_plain = 0.0;
  for (const float x : inputs) {
    // splat fills the lanes with the same x, so reading lane 0 of the result is enough.
    const portable::Doubles xs = portable::splat(static_cast<double>(x));
    const double accurate = sine_estimate(x);
    const double fused = portable::sin_polynomial<portable::Fused::yes>(
        portable::reduce_any<portable::Fused::yes>(xs))[0];
    const double plain = portable::sin_polynomial<portable::Fused::no>(
        portable::reduce_any<portable::Fused::no>(xs))[0];
    // The error is relative to the accurate estimate, and the largest over the inputs is kept.
    largest_fused = std::max(largest_fused, std::fabs(fused - accurate) / std::fabs(accurate));
    largest_plain = std::max(largest_plain, std::fabs(plain - accurate) / std::fabs(accurate));
  }
  // The quick estimates were measured against sine_estimate, not the exact sine, so the error
  // allowed to that yardstick is added before comparing with the bound.
  EXPECT_LT(largest_fused + accurate_error, quick_error);
  EXPECT_LT(largest_plain + accurate_error, quick_error);
}
#endif

#if TONEKIT_X86_64_KERNELS && TONEKIT_PORTABLE_KERNEL
// Reduces four doubles. Plain pointers keep 256-bit values out of the test body, which lacks the
// TONEKIT_AVX2 mark; the unaligned load and store accept any double array. Call it only after
// cpu_has_avx2() has returned true.
TONEKIT_AVX2 void reduce_any_avx2(const double* x, double* reduced) {
  _mm256_storeu_pd(reduced, avx2::reduce_any4(_mm256_loadu_pd(x)));
}

// The same for eight doubles, to be called only after cpu_has_avx512().
TONEKIT_AVX512 void reduce_any_avx512(const double* x, double* reduced) {
  _mm512_storeu_pd(reduced, avx512::reduce_any8(_mm512_loadu_pd(x)));
}

// The x86-64 kernels' reductions are the portable fused one's operations,
// lane for lane, for narrow and wide inputs mixed in one register.
TEST(Sine, X86ReductionsAreThePortableFusedOnes) {
  const std::vector<float> phases = long_note_phases();
  std::vector<double> inputs;
  for (std::size_t i = 0; i < phases.size(); i += 101) {
    inputs.push_back(phases[i]);
    // Follows each phase with a small value between -1.0 and 1.22, for example 0.11 at i = 101, so
    // that a register can hold both ranges.
    inputs.push_back(static_cast<double>(i % 7) * 0.37 - 1.0);
  }
  // Rounds the count down to a multiple of 8, since the loop below reads eight inputs a turn.
  inputs.resize(inputs.size() / 8 * 8);
  std::size_t differences = 0;
  for (std::size_t i = 0; i < inputs.size(); i += 8) {
    double expected[8];
    for (std::size_t pair = 0; pair < 8; pair += 2) {
      portable::store(expected + pair, portable::reduce_any<portable::Fused::yes>(
                                           portable::load(inputs.data() + i + pair)));
    }
    double got[8];
    if (cpu_has_avx2()) {
      reduce_any_avx2(inputs.data() + i, got);
      // The AVX2 kernel needs two calls for the eight lanes that AVX-512 reduces in one.
      reduce_any_avx2(inputs.data() + i + 4, got + 4);
      differences += std::memcmp(got, expected, sizeof got) == 0 ? 0U : 1U;
    }
    if (cpu_has_avx512()) {
      reduce_any_avx512(inputs.data() + i, got);
      differences += std::memcmp(got, expected, sizeof got) == 0 ? 0U : 1U;
    }
  }
  EXPECT_EQ(differences, 0U);
}
#endif

#if TONEKIT_X86_64_KERNELS
// Tests eight estimates. The kernel's mask comes out in shuffled order, and in_lane_order puts it
// back so that bit i stands for estimates[i], as the expected mask is built.
TONEKIT_AVX2 std::uint32_t undecided_avx2(const double* estimates) {
  const int shuffled =
      avx2::undecided8_shuffled(_mm256_loadu_pd(estimates), _mm256_loadu_pd(estimates + 4));
  return static_cast<std::uint32_t>(avx2::in_lane_order(shuffled));
}

TONEKIT_AVX512 std::uint32_t undecided_avx512(const double* estimates) {
  return avx512::undecided16(_mm512_loadu_pd(estimates), _mm512_loadu_pd(estimates + 8));
}
#endif

// Estimates whose 29 dropped bits lie at the edges of the undecided span
// around the halfway pattern 2^28, and far from it: every kernel's test
// takes exactly the patterns 2^28 - quick_margin .. 2^28 + quick_margin - 1
// as undecided.
TEST(Sine, EveryKernelsRoundingTestLeavesTheSameSpanUndecided) {
  // A double has 52 fraction bits and a float 23, hence 29 dropped bits. Near their halfway
  // pattern a small error in the estimate could tip the rounding either way, so such estimates
  // must stay undecided.
  const std::uint64_t halfway = 0x10000000;
  const struct {
    std::uint64_t dropped;
    bool undecided;
  } cases[] = {
      {halfway - quick_margin - 1, false}, {halfway - quick_margin, true},  {halfway, true},
      {halfway + quick_margin - 1, true},  {halfway + quick_margin, false}, {0, false},
  };
  // The cases in lanes 0 to 5 and again in lanes 8 to 13; 0.0 in the
  // others, whose dropped bits are 0: decided.
  double estimates[16] = {};
  std::uint32_t expected = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (const std::size_t lane : {i, i + 8}) {
      // 0.75 and -0.3 in turn: the test looks at the dropped bits alone.
      const std::uint64_t high_bits = lane % 3 == 0 ? 0x3FE8000000000000U : 0xBFD3333300000000U;
      // Clears the dropped bits and sets the case's own pattern there; sign, exponent and the
      // upper fraction bits stay.
      const std::uint64_t bits = (high_bits & ~dropped_bits_mask) | cases[i].dropped;
      std::memcpy(&estimates[lane], &bits, sizeof bits);
      float rounded = 0.0F;
      EXPECT_EQ(quick_rounding_is_decided(estimates[lane], rounded), !cases[i].undecided) << lane;
      // Cases 1, 2 and 3 are undecided, so bits 1 to 3 and 9 to 11 are set and expected ends as
      // 0x0E0E.
      expected |= cases[i].undecided ? 1U << lane : 0U;
    }
  }
#if TONEKIT_PORTABLE_KERNEL
  std::uint32_t portable_undecided = 0;
  for (unsigned pair = 0; pair < 8; ++pair) {
    // Each pair yields a two-bit mask, moved to its lanes: pair 5 covers lanes 10 and 11, so both
    // undecided gives 3 << 10 = 0xC00.
    portable_undecided |= portable::undecided(portable::load(estimates + 2 * pair)) << (2 * pair);
  }
  EXPECT_EQ(portable_undecided, expected);
#endif
#if TONEKIT_X86_64_KERNELS
  if (cpu_has_avx2()) {
    // The AVX2 test sees eight lanes at a time, so the halves of expected are checked apart, 0x0E
    // each.
    EXPECT_EQ(undecided_avx2(estimates), expected & 0xFFU);
    EXPECT_EQ(undecided_avx2(estimates + 8), expected >> 8U);
  }
  if (cpu_has_avx512()) {
    EXPECT_EQ(undecided_avx512(estimates), expected);
  }
#endif
}

#if TONEKIT_PORTABLE_KERNEL
// The portable kernel leaves to sine() exactly the inputs outside the vector
// range: the edges of the range on either side, both signs, zeros,
// subnormals, infinities and NaN.
TEST(Sine, PortableRangeTestTakesExactlyTheVectorRange) {
  const float edges[] = {0.0F,
                         0x1p-149F,
                         0x1.fffffep-101F,
                         quick_sine_smallest,
                         0x1.000002p-100F,
                         1.0F,
                         0x1.fffffep23F,
                         sine_vector_range,
                         0x1.000002p24F,
                         0x1.fffffep43F,
                         wide_sine_range,
                         0x1.000002p44F,
                         std::numeric_limits<float>::max(),
                         infinity,
                         std::numeric_limits<float>::quiet_NaN()};
  for (const float edge : edges) {
    for (const float x : {edge, -edge}) {
      // x sits in lanes 0 and 2 beside in-range neighbours, so an outside x must give 0x5, binary
      // 0101, which also shows that lanes do not affect one another.
      const unsigned lanes = portable::outside(portable::Floats{x, 1.0F, x, -1.0F});
      const unsigned expected = in_wide_sine_range(x) ? 0U : 0x5U;
      EXPECT_EQ(lanes, expected) << std::hexfloat << x;
    }
  }
}
#endif

TEST(Base2Exponential, SpecialValuesAndLimits) {
  EXPECT_EQ(base2_exponential(0.0F), 1.0F);
  EXPECT_EQ(base2_exponential(-0.0F), 1.0F);
  EXPECT_EQ(base2_exponential(127.0F), 0x1p127F);
  EXPECT_EQ(base2_exponential(128.0F), infinity);
  EXPECT_EQ(base2_exponential(infinity), infinity);
  EXPECT_EQ(base2_exponential(-149.0F), 0x1p-149F);
  // 2^-150 lies exactly halfway between 0 and the smallest subnormal 2^-149; the tie goes to the
  // even pattern, zero.
  EXPECT_EQ(float_bits(base2_exponential(-150.0F)), float_bits(0.0F));
  EXPECT_EQ(float_bits(base2_exponential(-infinity)), float_bits(0.0F));
  EXPECT_TRUE(std::isnan(base2_exponential(std::numeric_limits<float>::quiet_NaN())));
  // These 277 powers of two are exact floats, the subnormal ones included, so ldexp gives the
  // expected value without rounding.
  for (int k = -149; k <= 127; ++k) {
    EXPECT_EQ(base2_exponential(static_cast<float>(k)), std::ldexp(1.0F, k)) << k;
  }
}

TEST(Base2Exponential, CorrectlyRoundedOnRandomInputsAndTheHardestCases) {
  std::vector<float> inputs = random_inputs(1000000);
  // Many random patterns are easy: from 256 up the result is infinity, from -256 down zero, and
  // for tiny x it is 1. The table adds inputs where rounding is hard.
  const std::vector<float> hardest = table_inputs(base2_exponential_rounding_cases);
  inputs.insert(inputs.end(), hardest.begin(), hardest.end());
  std::size_t mismatches = 0;
  for (const float x : inputs) {
    if (!same_result(base2_exponential(x), correctly_rounded(Function::base2_exponential, x))) {
      ADD_FAILURE() << "base2_exponential(" << std::hexfloat << x << ")";
      if (++mismatches > 10) break;
    }
  }
  EXPECT_EQ(mismatches, 0U);
}

}  // namespace
}  // namespace melody::detail
