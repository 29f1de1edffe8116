// Checks tonekit's sine and base-2 exponential against MPFR on every float
// input (or a range of bit patterns), on all cores, and the AVX2 and AVX-512
// sines against the scalar one. Prints the mismatches and, as table lines,
// every input whose double estimate cannot decide the rounding. Also
// measures the quick sine estimate's largest error, which must stay below
// the bound its rounding test assumes, and checks that the vector partial
// loops' division by the sample rate gives the quotient wherever the vector
// sine uses it.
//
//   check_correct_rounding [FIRST_BITS COUNT]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "math/base2_exponential.h"
#include "math/cpu_features.h"
#include "math/rounding_decision.h"
#include "math/sine.h"
#include "math/sine_avx2.h"
#include "math/sine_avx512.h"
#include "math/x86_kernels.h"
#include "mpfr_reference.h"
#include "synthesis/partial_phase.h"
#include "synthesis/phase_avx2.h"
#include "synthesis/phase_avx512.h"

namespace {

using melody::reference::bits_float;
using melody::reference::correctly_rounded;
using melody::reference::float_bits;
using melody::reference::Function;
using melody::reference::same_result;

// One instance is shared by all the worker threads. The counters are atomic, so a worker bumps
// them without the lock, while the lines and the largest error with its input are written only
// under the mutex. main reads them without it, after the workers have been joined.
struct Findings {
  std::atomic<std::uint64_t> sine_mismatches{0};
  std::atomic<std::uint64_t> exp2_mismatches{0};
  std::atomic<std::uint64_t> avx2_mismatches{0};
  std::atomic<std::uint64_t> avx512_mismatches{0};
  std::atomic<std::uint64_t> phase_mismatches{0};
  std::mutex mutex;
  std::vector<std::string> lines;
  double largest_quick_error = 0.0;
  std::uint32_t largest_quick_error_input = 0;

  // The error and its input change together under one lock, so the pair always belongs to the same
  // input. The strict comparison makes the 0.0 of a chunk without any quick-range input change
  // nothing.
  void note_quick_error(double error, std::uint32_t input) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (error > largest_quick_error) {
      largest_quick_error = error;
      largest_quick_error_input = input;
    }
  }

  // %a prints the floats exactly, in hexadecimal, so a difference in the last bit shows. The bit
  // pattern is padded to eight digits, which lets the sort in main order the lines of one kind by
  // input.
  void report(const char* what, std::uint32_t input, float ours, float expected) {
    const std::lock_guard<std::mutex> lock(mutex);
    char line[160];
    std::snprintf(line, sizeof line, "%s 0x%08" PRIX32 " (%a): got %a, expected %a", what, input,
                  static_cast<double>(bits_float(input)), static_cast<double>(ours),
                  static_cast<double>(expected));
    lines.emplace_back(line);
  }
};

// The quick estimate's relative error, bounded through the accurate one.
double quick_estimate_error(float x) {
  // The true sine is not at hand in double, so the distance to the accurate estimate is measured
  // and that estimate's own error bound added on top. The division needs a non-zero estimate;
  // check_chunk calls this only for inputs in the quick range.
  const double accurate = melody::detail::sine_estimate(x);
  return std::fabs(melody::detail::sine_quick_estimate(x) - accurate) / std::fabs(accurate) +
         melody::detail::accurate_error;
}

// The vector kernels' quotients of sixteen lanes.
#if TONEKIT_X86_64_KERNELS
TONEKIT_AVX2 void divide_by_rate_avx2(const float* in, float* out) {
  // Two steps of eight lanes give this the same sixteen-lane interface as the AVX-512 form. The
  // loads and stores are the unaligned ones because plain float arrays promise no 32-byte
  // alignment.
  for (int half = 0; half < 16; half += 8) {
    _mm256_storeu_ps(out + half, melody::detail::avx2::divide_by_rate8(
                                     _mm256_loadu_ps(in + half), melody::detail::sample_rate_hz));
  }
}

TONEKIT_AVX512 void divide_by_rate_avx512(const float* in, float* out) {
  _mm512_storeu_ps(out, melody::detail::avx512::divide_by_rate16(_mm512_loadu_ps(in),
                                                                 melody::detail::sample_rate_hz));
}
#endif

// Which vector kernels this processor runs.
struct VectorKernels {
  bool avx2;
  bool avx512;
};

// Whether the vector quotient of lane x is wrong where the vector sine uses
// it: where it or the true quotient lies in the vector range.
bool phase_mismatch(float x, float vector_quotient) {
  // The scalar division is the reference. Testing the range of both quotients also catches one
  // that the vector division moved across the range's edge; where both lie outside, a difference
  // is let pass.
  const float quotient = x / melody::detail::sample_rate_hz;
  return (melody::detail::in_wide_sine_range(vector_quotient) ||
          melody::detail::in_wide_sine_range(quotient)) &&
         float_bits(vector_quotient) != float_bits(quotient);
}

// Only the decision matters here, so the rounded value delivered through the last argument is
// dropped.
bool undecided(double estimate) {
  float ignored = 0.0F;
  return !melody::detail::rounding_is_decided(estimate, melody::detail::accurate_error, ignored);
}

// Works through the chunk in groups: fill the inputs, run the available vector kernels over the
// whole group, then compare lane by lane. The exponential has only its scalar form checked.
void check_chunk(std::uint64_t first, std::uint64_t count, VectorKernels vector,
                 Findings& findings) {
  // Sixteen floats fill one AVX-512 register or two AVX2 ones, the amount the division helpers
  // handle per call.
  constexpr std::uint64_t group = 16;
  float inputs[group];
  float avx2_results[group];
  float avx512_results[group];
  float avx2_quotients[group] = {};
  float avx512_quotients[group] = {};
  // The maximum is kept locally and handed over once per chunk, so the lock is not taken for each
  // input.
  double largest_quick_error = 0.0;
  std::uint32_t largest_quick_error_input = 0;
  for (std::uint64_t offset = 0; offset < count; offset += group) {
    const std::uint64_t lanes = std::min<std::uint64_t>(group, count - offset);
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
      // The cast keeps the low 32 bits, so a range that runs past 0xFFFFFFFF goes on from pattern
      // 0.
      inputs[lane] = bits_float(static_cast<std::uint32_t>(first + offset + lane));
    }
    // The division helpers read and write all sixteen lanes, whereas the sines take a lane count.
    // A count of 20 gives groups of 16 and 4, and the group of 4 skips the division check.
    const bool whole_group = lanes == group;
    if (vector.avx2) {
      melody::detail::sine_avx2(inputs, avx2_results, lanes);
    }
    if (vector.avx512) {
      melody::detail::sine_avx512(inputs, avx512_results, lanes);
    }
#if TONEKIT_X86_64_KERNELS
    if (whole_group && vector.avx2) {
      divide_by_rate_avx2(inputs, avx2_quotients);
    }
    if (whole_group && vector.avx512) {
      divide_by_rate_avx512(inputs, avx512_quotients);
    }
#endif
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
      const float x = inputs[lane];
      const std::uint32_t bits = float_bits(x);
      const float ours = melody::detail::sine(x);
      const float expected = correctly_rounded(Function::sine, x);
      if (!same_result(ours, expected)) {
        ++findings.sine_mismatches;
        findings.report("sine mismatch", bits, ours, expected);
      }
      // The vector sines are held to the scalar result, not to MPFR, and by raw bits, so even the
      // sign of a zero must agree.
      if (vector.avx2 && float_bits(avx2_results[lane]) != float_bits(ours)) {
        ++findings.avx2_mismatches;
        findings.report("avx2 differs", bits, avx2_results[lane], ours);
      }
      if (vector.avx512 && float_bits(avx512_results[lane]) != float_bits(ours)) {
        ++findings.avx512_mismatches;
        findings.report("avx512 differs", bits, avx512_results[lane], ours);
      }
      if (whole_group && vector.avx2 && phase_mismatch(x, avx2_quotients[lane])) {
        ++findings.phase_mismatches;
        findings.report("avx2 phase differs", bits, avx2_quotients[lane],
                        x / melody::detail::sample_rate_hz);
      }
      if (whole_group && vector.avx512 && phase_mismatch(x, avx512_quotients[lane])) {
        ++findings.phase_mismatches;
        findings.report("avx512 phase differs", bits, avx512_quotients[lane],
                        x / melody::detail::sample_rate_hz);
      }
      if (melody::detail::in_quick_sine_range(x)) {
        const double error = quick_estimate_error(x);
        if (error > largest_quick_error) {
          largest_quick_error = error;
          largest_quick_error_input = bits;
        }
      }
      // Zero, the infinities and NaNs are left out, as they have no non-zero finite sine to round.
      // A table line is not a mismatch: it raises no counter and leaves the exit status alone.
      if (std::isfinite(x) && x != 0.0F && undecided(melody::detail::sine_estimate(x))) {
        findings.report("sine table", bits, ours, expected);
      }
      const float ours_exp2 = melody::detail::base2_exponential(x);
      const float expected_exp2 = correctly_rounded(Function::base2_exponential, x);
      if (!same_result(ours_exp2, expected_exp2)) {
        ++findings.exp2_mismatches;
        findings.report("exp2 mismatch", bits, ours_exp2, expected_exp2);
      }
      // Outside these limits the result needs no estimate: 2^-150 is half the smallest subnormal,
      // 2^-149, and 2^128 lies above the largest finite float. A NaN fails both comparisons.
      if (x > -150.0F && x < 128.0F && undecided(melody::detail::base2_exponential_estimate(x))) {
        findings.report("exp2 table", bits, ours_exp2, expected_exp2);
      }
    }
  }
  findings.note_quick_error(largest_quick_error, largest_quick_error_input);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t first = 0;
  std::uint64_t count = std::uint64_t{1} << 32U;
  // The range is taken only when both arguments are given; otherwise every pattern is checked.
  // Base 0 accepts decimal as well as 0x notation.
  if (argc == 3) {
    first = std::strtoull(argv[1], nullptr, 0);
    count = std::strtoull(argv[2], nullptr, 0);
  }
  const VectorKernels vector{melody::detail::cpu_has_avx2(), melody::detail::cpu_has_avx512()};
  // MELODY_CHECK_THREADS caps the threads on a shared machine.
  const char* cap = std::getenv("MELODY_CHECK_THREADS");
  const unsigned wanted =
      cap != nullptr ? static_cast<unsigned>(std::strtoul(cap, nullptr, 10)) : 0U;
  // An unset, zero or non-numeric variable gives 0 and so selects the processor count, which may
  // itself be reported as 0; at least one thread must run.
  const unsigned threads = std::max(1U, wanted != 0 ? wanted : std::thread::hardware_concurrency());
  constexpr std::uint64_t chunk = std::uint64_t{1} << 20U;
  std::atomic<std::uint64_t> next{0};
  Findings findings;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // Each fetch_add hands out a distinct offset from first, so no chunk is done twice and quick
      // workers simply take more. With count 0x180000, offset 0 gets 0x100000 inputs, offset
      // 0x100000 gets the remaining 0x80000, and 0x200000 ends the loop.
      for (std::uint64_t at = next.fetch_add(chunk); at < count; at = next.fetch_add(chunk)) {
        check_chunk(first + at, std::min(chunk, count - at), vector, findings);
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Lines arrive in whatever order the threads ran; sorting makes the output the same from run to
  // run.
  std::sort(findings.lines.begin(), findings.lines.end());
  for (const std::string& line : findings.lines) {
    std::printf("%s\n", line.c_str());
  }
  std::printf("inputs %" PRIu64 " from 0x%08" PRIX64 ", %u threads, %.1f s, avx2 %s, avx512 %s\n",
              count, first, threads, seconds, vector.avx2 ? "checked" : "not available",
              vector.avx512 ? "checked" : "not available");
  std::printf("sine mismatches %" PRIu64 ", exp2 mismatches %" PRIu64 ", avx2 mismatches %" PRIu64
              ", avx512 mismatches %" PRIu64 ", phase mismatches %" PRIu64 "\n",
              findings.sine_mismatches.load(), findings.exp2_mismatches.load(),
              findings.avx2_mismatches.load(), findings.avx512_mismatches.load(),
              findings.phase_mismatches.load());
  // An error equal to the bound already fails. If the range held no quick-range input, the largest
  // error stays 0, passes, and prints as 2^-inf.
  const bool within_bound = findings.largest_quick_error < melody::detail::quick_error;
  std::printf("largest quick sine error 2^%.2f at 0x%08" PRIX32 " (bound 2^%.0f)%s\n",
              std::log2(findings.largest_quick_error), findings.largest_quick_error_input,
              std::log2(melody::detail::quick_error), within_bound ? "" : ": ABOVE THE BOUND");
  const bool clean = findings.sine_mismatches == 0 && findings.exp2_mismatches == 0 &&
                     findings.avx2_mismatches == 0 && findings.avx512_mismatches == 0 &&
                     findings.phase_mismatches == 0 && within_bound;
  return clean ? 0 : 1;
}
