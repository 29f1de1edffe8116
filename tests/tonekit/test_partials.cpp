// The partial loop gives the same samples on the scalar and each vector
// kernel, including the lanes the vector sine leaves to the scalar one, and
// the peak it takes in the last partial's pass is find_peak()'s.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcmp
#include <limits>
#include <vector>

#include "math/cpu_features.h"
#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/normalise.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"

namespace melody::detail {
namespace {

// The vector kernels this processor runs.
std::vector<Kernel> vector_kernels() {
  std::vector<Kernel> kernels;
  for (const Kernel kernel : {Kernel::portable, Kernel::avx2, Kernel::avx512}) {
    if (runs_here(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

TEST(Partials, SameSamplesOnEveryKernel) {
  if (vector_kernels().empty()) {
    GTEST_SKIP() << "no vector kernel in this build";
  }
  for (const Kernel kernel : vector_kernels()) {
    for (const std::size_t length : {1U, 3U, 4U, 7U, 8U, 17U, 4099U, 9000U}) {
      SampleBuffer scalar(length, 0.0F);
      SampleBuffer vector(length, 0.0F);
      add_partials(scalar, base_frequency(Note::F_sharp, 6), 9, Kernel::scalar);
      add_partials(vector, base_frequency(Note::F_sharp, 6), 9, kernel);
      EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), length * sizeof(float)), 0)
          << length << " on kernel " << static_cast<int>(kernel);
    }
  }
}

// Partials whose phases fall outside the vector sine's range: subnormal
// ones (where the vector loop's division differs from the true one), ones
// beyond 2^24 or crossing it, the last indices a note can have, and a
// negative frequency.
TEST(Partials, SameSamplesOnEveryKernelForExtremePhases) {
  if (vector_kernels().empty()) {
    GTEST_SKIP() << "no vector kernel in this build";
  }
  struct Partial {
    std::size_t first_index;
    float angular_hz;
  };
  for (const Kernel kernel : vector_kernels()) {
    for (const Partial p :
         {Partial{0, 1e-38F}, Partial{0, 0x1.0266p-133F}, Partial{1U << 30U, 5e4F},
          Partial{14797000, 5e4F}, Partial{(1U << 31U) - 1000U, 2764.6F}, Partial{77, 2764.6F},
          Partial{77, -2764.6F}}) {
      SampleBuffer scalar(1000, 0.0F);
      SampleBuffer vector(1000, 0.0F);
      add_partial(scalar.data(), p.first_index, scalar.size(), p.angular_hz, 0.5F, Kernel::scalar);
      add_partial(vector.data(), p.first_index, vector.size(), p.angular_hz, 0.5F, kernel);
      EXPECT_EQ(std::memcmp(scalar.data(), vector.data(), scalar.size() * sizeof(float)), 0)
          << p.first_index << " " << p.angular_hz << " on kernel " << static_cast<int>(kernel);
    }
  }
}

// The peak of the last partial's pass, on every kernel: notes and pieces of
// a note of one and several blocks with a tail, none, one and many
// partials, and a note whose samples are all NaN (an infinite frequency),
// which has none.
TEST(Partials, PeakOfTheLastPassIsThePeakOfTheSamples) {
  std::vector<Kernel> kernels = vector_kernels();
  kernels.push_back(Kernel::scalar);
  const struct {
    std::size_t length;
    float base_hz;
    std::int32_t harmonics;
  } cases[] = {
      {9001, 440.0F, 1}, {9001, 261.6F, 7},
      {4096, 30.0F, 3},  {23, 440.0F, 2},
      {100, 440.0F, 0},  {5, 440.0F, 1},
      {0, 440.0F, 4},    {300, std::numeric_limits<float>::infinity(), 2},
  };
  for (const Kernel kernel : kernels) {
    for (const auto& c : cases) {
      SampleBuffer samples(c.length, 0.0F);
      const float peak = add_partials(samples, c.base_hz, c.harmonics, kernel);
      EXPECT_EQ(peak, find_peak(samples, Kernel::scalar))
          << c.length << " " << c.harmonics << " on kernel " << static_cast<int>(kernel);
      // A piece of a long note, from sample 100003 on.
      SampleBuffer piece(c.length, 0.0F);
      const float piece_peak =
          add_partials(piece.data(), 100003, piece.size(), c.base_hz, c.harmonics, kernel);
      EXPECT_EQ(piece_peak, find_peak(piece, Kernel::scalar))
          << c.length << " " << c.harmonics << " on kernel " << static_cast<int>(kernel);
    }
  }
}

}  // namespace
}  // namespace melody::detail
