// Checks tonekit's sine and base-2 exponential against MPFR on every float
// input (or a range of bit patterns), on all cores, and the AVX2 sine
// against the scalar one. Prints the mismatches and, as table lines, every
// input whose double estimate cannot decide the rounding.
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

#include "correct_rounding.h"
#include "mpfr_reference.h"

namespace {

using melody::reference::bits_float;
using melody::reference::correctly_rounded;
using melody::reference::float_bits;
using melody::reference::Function;
using melody::reference::same_result;

struct Findings {
  std::atomic<std::uint64_t> sine_mismatches{0};
  std::atomic<std::uint64_t> exp2_mismatches{0};
  std::atomic<std::uint64_t> avx2_mismatches{0};
  std::mutex mutex;
  std::vector<std::string> lines;

  void report(const char* what, std::uint32_t input, float ours, float expected) {
    const std::lock_guard<std::mutex> lock(mutex);
    char line[160];
    std::snprintf(line, sizeof line, "%s 0x%08" PRIX32 " (%a): got %a, expected %a", what, input,
                  static_cast<double>(bits_float(input)), static_cast<double>(ours),
                  static_cast<double>(expected));
    lines.emplace_back(line);
  }
};

bool undecided(double estimate) {
  float ignored = 0.0F;
  return !melody::rounding_is_decided(estimate, melody::accurate_error, ignored);
}

void check_chunk(std::uint64_t first, std::uint64_t count, bool avx2, Findings& findings) {
  float inputs[8];
  float vector_results[8];
  for (std::uint64_t offset = 0; offset < count; offset += 8) {
    const std::uint64_t lanes = std::min<std::uint64_t>(8, count - offset);
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
      inputs[lane] = bits_float(static_cast<std::uint32_t>(first + offset + lane));
    }
    if (avx2) {
      melody::sine_avx2(inputs, vector_results, lanes);
    }
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
      const float x = inputs[lane];
      const std::uint32_t bits = float_bits(x);
      const float ours = melody::sine(x);
      const float expected = correctly_rounded(Function::sine, x);
      if (!same_result(ours, expected)) {
        ++findings.sine_mismatches;
        findings.report("sine mismatch", bits, ours, expected);
      }
      if (avx2 && float_bits(vector_results[lane]) != float_bits(ours)) {
        ++findings.avx2_mismatches;
        findings.report("avx2 differs", bits, vector_results[lane], ours);
      }
      if (std::isfinite(x) && x != 0.0F && undecided(melody::sine_estimate(x))) {
        findings.report("sine table", bits, ours, expected);
      }
      const float ours_exp2 = melody::base2_exponential(x);
      const float expected_exp2 = correctly_rounded(Function::base2_exponential, x);
      if (!same_result(ours_exp2, expected_exp2)) {
        ++findings.exp2_mismatches;
        findings.report("exp2 mismatch", bits, ours_exp2, expected_exp2);
      }
      if (x > -150.0F && x < 128.0F && undecided(melody::base2_exponential_estimate(x))) {
        findings.report("exp2 table", bits, ours_exp2, expected_exp2);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t first = 0;
  std::uint64_t count = std::uint64_t{1} << 32U;
  if (argc == 3) {
    first = std::strtoull(argv[1], nullptr, 0);
    count = std::strtoull(argv[2], nullptr, 0);
  }
  const bool avx2 = melody::cpu_has_avx2();
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  constexpr std::uint64_t chunk = std::uint64_t{1} << 20U;
  std::atomic<std::uint64_t> next{0};
  Findings findings;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::uint64_t at = next.fetch_add(chunk); at < count; at = next.fetch_add(chunk)) {
        check_chunk(first + at, std::min(chunk, count - at), avx2, findings);
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(findings.lines.begin(), findings.lines.end());
  for (const std::string& line : findings.lines) {
    std::printf("%s\n", line.c_str());
  }
  std::printf("inputs %" PRIu64 " from 0x%08" PRIX64 ", %u threads, %.1f s, avx2 %s\n", count,
              first, threads, seconds, avx2 ? "checked" : "not available");
  std::printf("sine mismatches %" PRIu64 ", exp2 mismatches %" PRIu64 ", avx2 mismatches %" PRIu64
              "\n",
              findings.sine_mismatches.load(), findings.exp2_mismatches.load(),
              findings.avx2_mismatches.load());
  const bool clean = findings.sine_mismatches == 0 && findings.exp2_mismatches == 0 &&
                     findings.avx2_mismatches == 0;
  return clean ? 0 : 1;
}
