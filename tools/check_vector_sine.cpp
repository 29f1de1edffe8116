// Checks the portable vector sine against the scalar sine, bit for bit, on
// every float input, a range of bit patterns or a stratified sample; both
// kinds of its quick try (the target's and the other), so that one build
// checks both. Also measures each quick try's largest error against the
// accurate estimate (below 2^24 and, for the wide reduction, from there on), which must stay below
// the bound its rounding test assumes, and prints a digest of the scalar sines of the inputs
// checked, which must be the same on every target (every NaN taken as one). Needs no MPFR, so it
// runs on any target: under qemu-user, and under Node.js for wasm32.
//
//   check_vector_sine all [FIRST_BITS COUNT]
//   check_vector_sine sample LOG2_COUNT [DIGEST]
//
// With DIGEST (16 hexadecimal digits), also fails unless the digest of
// the sines is that one.
//
// A sample takes one input from each of 2^LOG2_COUNT equal spans of the
// bit patterns, at an offset that varies from span to span, and then the
// special ranges: both signs of the binades of zero and the subnormals,
// the smallest normals, either side of the quick try's limits 2^-100 and
// 2^24 and of the wide reduction's 2^44, the largest finite floats, and
// the infinities and NaNs, each whole from LOG2_COUNT 27 on, else
// 2^(LOG2_COUNT - 4) inputs spread over it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "math/portable_kernel.h"
#include "math/portable_vectors.h"
#include "math/rounding_decision.h"
#include "math/sine.h"
#include "math/sine_lanes_portable.h"
#include "math/sine_portable.h"

namespace {

std::uint32_t float_bits(float x) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

float bits_float(std::uint32_t bits) {
  float x = 0.0F;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The inputs of one task: `count` bit patterns from `first` on, `stride`
// apart, each moved within its stride by a multiplicative hash of its
// stratum's number where `jitter` is set.
struct Span {
  std::uint64_t first;
  std::uint64_t count;
  std::uint64_t stride;
  bool jitter;
};

std::uint32_t input_of(const Span& span, std::uint64_t i) {
  const std::uint64_t start = span.first + i * span.stride;
  if (!span.jitter) {
    return static_cast<std::uint32_t>(start);
  }
  const std::uint64_t stratum = start / span.stride;
  return static_cast<std::uint32_t>(start + ((stratum * 0x9E3779B97F4A7C15U) >> 32U) % span.stride);
}

// One input from each of 2^log2_count equal spans of the bit patterns, in
// tasks of up to 2^16 spans.
std::vector<Span> stratified(unsigned log2_count) {
  const std::uint64_t strata = std::uint64_t{1} << log2_count;
  const std::uint64_t width = (std::uint64_t{1} << 32U) / strata;
  const std::uint64_t per_task = std::min(strata, std::uint64_t{1} << 16U);
  std::vector<Span> spans;
  for (std::uint64_t s = 0; s < strata; s += per_task) {
    spans.push_back({s * width, per_task, width, true});
  }
  return spans;
}

// The special ranges, each binade whole or spread over 2^log2_each inputs.
std::vector<Span> special_ranges(unsigned log2_each) {
  constexpr std::uint32_t exponent_fields[] = {0, 1, 26, 27, 150, 151, 170, 171, 254, 255};
  const std::uint64_t binade = std::uint64_t{1} << 23U;
  const std::uint64_t each = std::min(binade, std::uint64_t{1} << log2_each);
  std::vector<Span> spans;
  for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 31U}) {
    for (const std::uint32_t field : exponent_fields) {
      spans.push_back({sign | (std::uint64_t{field} << 23U), each, binade / each, false});
    }
  }
  return spans;
}

// Splits a range of bit patterns into tasks of 2^20.
std::vector<Span> every_input(std::uint64_t first, std::uint64_t count) {
  constexpr std::uint64_t chunk = std::uint64_t{1} << 20U;
  std::vector<Span> spans;
  for (std::uint64_t at = 0; at < count; at += chunk) {
    spans.push_back({first + at, std::min(chunk, count - at), 1, false});
  }
  return spans;
}

#if TONEKIT_PORTABLE_KERNEL
// A quick try's estimate of sin(x), one lane of the vector path.
template <melody::detail::portable::Fused fused>
double vector_estimate(float x) {
  using namespace melody::detail::portable;
  const Doubles xs = splat(static_cast<double>(x));
  return sin_polynomial<fused>(reduce_any<fused>(xs))[0];
}

// The relative error of an estimate, bounded through the accurate one.
double error_of(double estimate, float x) {
  const double accurate = melody::detail::sine_estimate(x);
  return std::fabs(estimate - accurate) / std::fabs(accurate) + melody::detail::accurate_error;
}
#endif

struct Result {
  std::uint64_t inputs = 0;
  std::uint64_t target_kind_differs = 0;
  std::uint64_t other_kind_differs = 0;
  double largest_fused_error = 0.0;
  std::uint32_t largest_fused_error_input = 0;
  double largest_plain_error = 0.0;
  std::uint32_t largest_plain_error_input = 0;
  double largest_wide_fused_error = 0.0;  // from 2^24 on, the wide reduction's
  std::uint32_t largest_wide_fused_error_input = 0;
  double largest_wide_plain_error = 0.0;
  std::uint32_t largest_wide_plain_error_input = 0;
  std::uint64_t digest = 0xCBF29CE484222325U;  // FNV-1a of the sines' bytes, little-endian
  std::vector<std::string> lines;
};

// NaNs count as one pattern: the NaN that sin(infinity) gives is the
// processor's default NaN, whose sign differs between x86 and Arm.
void add_to_digest(std::uint64_t& digest, float value) {
  const std::uint32_t bits = std::isnan(value) ? 0x7FC00000U : float_bits(value);
  for (unsigned shift = 0; shift < 32; shift += 8) {
    digest = (digest ^ ((bits >> shift) & 0xFFU)) * 0x100000001B3U;
  }
}

void report(Result& result, const char* what, std::uint32_t input, float ours, float expected) {
  char line[160];
  std::snprintf(line, sizeof line, "%s 0x%08" PRIX32 " (%a): got %a, expected %a", what, input,
                static_cast<double>(bits_float(input)), static_cast<double>(ours),
                static_cast<double>(expected));
  result.lines.emplace_back(line);
}

void note_largest(double error, std::uint32_t input, double& largest,
                  std::uint32_t& largest_input) {
  if (error > largest) {
    largest = error;
    largest_input = input;
  }
}

Result check_span(const Span& span) {
  constexpr std::uint64_t group = 256;
  float inputs[group];
  float target_kind[group];
  float other_kind[group];
  Result result;
  for (std::uint64_t done = 0; done < span.count; done += group) {
    const std::uint64_t lanes = std::min(group, span.count - done);
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
      inputs[lane] = bits_float(input_of(span, done + lane));
    }
    melody::detail::sine_portable(inputs, target_kind, static_cast<std::size_t>(lanes));
    melody::detail::sine_portable_other_kind(inputs, other_kind, static_cast<std::size_t>(lanes));
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
      const float x = inputs[lane];
      const std::uint32_t bits = float_bits(x);
      const float expected = melody::detail::sine(x);
      add_to_digest(result.digest, expected);
      if (float_bits(target_kind[lane]) != float_bits(expected)) {
        ++result.target_kind_differs;
        report(result, "portable differs", bits, target_kind[lane], expected);
      }
      if (float_bits(other_kind[lane]) != float_bits(expected)) {
        ++result.other_kind_differs;
        report(result, "portable (other kind) differs", bits, other_kind[lane], expected);
      }
#if TONEKIT_PORTABLE_KERNEL
      if (melody::detail::in_wide_sine_range(x)) {
        using melody::detail::portable::Fused;
        const bool wide = !melody::detail::in_quick_sine_range(x);
        const double fused = error_of(vector_estimate<Fused::yes>(x), x);
        note_largest(
            fused, bits, wide ? result.largest_wide_fused_error : result.largest_fused_error,
            wide ? result.largest_wide_fused_error_input : result.largest_fused_error_input);
        const double plain = error_of(vector_estimate<Fused::no>(x), x);
        note_largest(
            plain, bits, wide ? result.largest_wide_plain_error : result.largest_plain_error,
            wide ? result.largest_wide_plain_error_input : result.largest_plain_error_input);
      }
#endif
    }
  }
  result.inputs = span.count;
  return result;
}

// Folds a task's result into the total; digests chain in task order.
void merge(Result& total, const Result& part) {
  total.inputs += part.inputs;
  total.target_kind_differs += part.target_kind_differs;
  total.other_kind_differs += part.other_kind_differs;
  note_largest(part.largest_fused_error, part.largest_fused_error_input, total.largest_fused_error,
               total.largest_fused_error_input);
  note_largest(part.largest_plain_error, part.largest_plain_error_input, total.largest_plain_error,
               total.largest_plain_error_input);
  note_largest(part.largest_wide_fused_error, part.largest_wide_fused_error_input,
               total.largest_wide_fused_error, total.largest_wide_fused_error_input);
  note_largest(part.largest_wide_plain_error, part.largest_wide_plain_error_input,
               total.largest_wide_plain_error, total.largest_wide_plain_error_input);
  for (unsigned shift = 0; shift < 64; shift += 8) {
    total.digest = (total.digest ^ ((part.digest >> shift) & 0xFFU)) * 0x100000001B3U;
  }
  total.lines.insert(total.lines.end(), part.lines.begin(), part.lines.end());
}

unsigned thread_count() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return 1;  // a wasm32 build without threads: run several processes on ranges
#else
  // MELODY_CHECK_THREADS caps the threads on a shared machine.
  const char* cap = std::getenv("MELODY_CHECK_THREADS");
  const unsigned wanted =
      cap != nullptr ? static_cast<unsigned>(std::strtoul(cap, nullptr, 10)) : 0U;
  return std::max(1U, wanted != 0 ? wanted : std::thread::hardware_concurrency());
#endif
}

std::vector<Result> check_all(const std::vector<Span>& spans) {
  std::vector<Result> results(spans.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < spans.size(); i = next++) {
      results[i] = check_span(spans[i]);
    }
  };
  const unsigned threads = thread_count();
  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
  }
  return results;
}

int usage() {
  std::fprintf(stderr,
               "usage: check_vector_sine all [FIRST_BITS COUNT] | sample LOG2_COUNT [DIGEST]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Span> spans;
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (mode == "all" && (argc == 2 || argc == 4)) {
    const std::uint64_t first = argc == 4 ? std::strtoull(argv[2], nullptr, 0) : 0;
    const std::uint64_t count =
        argc == 4 ? std::strtoull(argv[3], nullptr, 0) : std::uint64_t{1} << 32U;
    if (first + count > std::uint64_t{1} << 32U) {
      return usage();
    }
    spans = every_input(first, count);
  } else if (mode == "sample" && (argc == 3 || argc == 4)) {
    const auto log2_count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
    if (log2_count < 4 || log2_count > 31) {
      return usage();
    }
    spans = stratified(log2_count);
    const std::vector<Span> special = special_ranges(log2_count - 4);
    spans.insert(spans.end(), special.begin(), special.end());
  } else {
    return usage();
  }
  const auto start = std::chrono::steady_clock::now();
  Result total;
  for (const Result& part : check_all(spans)) {
    merge(total, part);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const std::string& line : total.lines) {
    std::printf("%s\n", line.c_str());
  }
  const bool compiled_in = TONEKIT_PORTABLE_KERNEL != 0;
  const char* target_kind = TONEKIT_PORTABLE_FUSED ? "fused" : "plain";
  const char* other_kind = TONEKIT_PORTABLE_FUSED ? "plain" : "fused";
  std::printf("inputs %" PRIu64 ", %u threads, %.1f s, portable kernel %s\n", total.inputs,
              thread_count(), seconds, compiled_in ? "compiled in" : "NOT COMPILED IN");
  std::printf("portable sine (%s quick try) differs %" PRIu64 ", with the %s one %" PRIu64 "\n",
              target_kind, total.target_kind_differs, other_kind, total.other_kind_differs);
  const double bound = melody::detail::quick_error;
  const bool within_bound =
      total.largest_fused_error < bound && total.largest_plain_error < bound &&
      total.largest_wide_fused_error < bound && total.largest_wide_plain_error < bound;
  std::printf("largest quick sine error: fused 2^%.2f at 0x%08" PRIX32
              ", plain 2^%.2f at 0x%08" PRIX32 " (bound 2^%.0f)%s\n",
              std::log2(total.largest_fused_error), total.largest_fused_error_input,
              std::log2(total.largest_plain_error), total.largest_plain_error_input,
              std::log2(bound), within_bound ? "" : ": ABOVE THE BOUND");
  std::printf("largest wide sine error: fused 2^%.2f at 0x%08" PRIX32
              ", plain 2^%.2f at 0x%08" PRIX32 "\n",
              std::log2(total.largest_wide_fused_error), total.largest_wide_fused_error_input,
              std::log2(total.largest_wide_plain_error), total.largest_wide_plain_error_input);
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, total.digest);
  const bool expected_digest = mode != "sample" || argc != 4 || std::string(argv[3]) == digest;
  std::printf("digest of the sines %s%s\n", digest,
              expected_digest ? "" : ": NOT THE EXPECTED ONE");
  const bool clean = compiled_in && total.target_kind_differs == 0 &&
                     total.other_kind_differs == 0 && within_bound && expected_digest;
  return clean ? 0 : 1;
}
