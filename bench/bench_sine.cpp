/*
 * Measures the sine at two levels: inside the rendering of a whole note, and alone over the
 * precomputed phases of such a note. At both levels the library's kernels run beside the
 * platform's sinf on the same work, so their figures can be compared directly. The note benchmarks
 * report time per partial-sample through count_partial_samples, the raw ones items per second.
 * Benchmarks that take a kernel ask runs_here first and skip themselves where the processor lacks
 * it.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>  // sinf
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/cpu_features.h"
#include "math/sine.h"
#include "math/sine_avx2.h"
#include "math/sine_avx512.h"
#include "math/sine_portable.h"
#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/normalise.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/partial_phase.h"
#include "synthesis/pitch.h"

namespace {

using melody::detail::Kernel;

// What create_note would cost with the C library's sinf, whose last bits
// differ between C libraries: the library's partial loop (blocks of 4096
// samples, all partials of a block in turn) with sinf in place of the
// correctly rounded sine, then the library's peak, normalisation and fade.
melody::SampleBuffer note_with_platform_sinf(melody::Note note, std::uint8_t height,
                                             std::int32_t sample_count, std::int32_t harmonics) {
  constexpr std::size_t block_length = 4096;
  // The buffer must start at zero because every partial is added to what is already there.
  melody::SampleBuffer samples(static_cast<std::size_t>(sample_count), 0.0F);
  const float base_hz = melody::detail::base_frequency(note, height);
  // The last block may be shorter: 44100 samples make ten blocks of 4096 and one of 3140.
  for (std::size_t start = 0; start < samples.size(); start += block_length) {
    const std::size_t length = std::min(block_length, samples.size() - start);
    float* block = samples.data() + start;
    for (std::int32_t h = 1; h <= harmonics; ++h) {
      const float partial = static_cast<float>(h);
      // The partial h has h times the base frequency and 1/h of the amplitude, so the third sounds
      // at 3 * base_hz with amplitude 1/3.
      const float angular_hz = (base_hz * partial) * melody::detail::two_pi;
      const float amplitude = 1.0F / partial;
      for (std::size_t k = 0; k < length; ++k) {
        // The phase comes from the index in the whole note, start + k, not from the index in the
        // block. With k alone each block would restart the wave at phase zero.
        block[k] =
            sinf(melody::detail::partial_phase(start + k, angular_hz)) * amplitude + block[k];
      }
    }
  }
  // The passes after the partial loop use the fastest kernel, so a comparison with that kernel's
  // own benchmark shows the cost of the sine loop.
  const Kernel kernel = melody::detail::fastest_kernel();
  // The peak can only be taken once all blocks hold their full sum, since the division applies to
  // the whole note.
  melody::detail::normalise_and_fade_out(samples, melody::detail::find_peak(samples, kernel),
                                         kernel);
  return samples;
}

// kIsRate divides the count by the elapsed time and kInvert turns the result over, giving seconds
// per partial-sample. The harmonics passed here must equal the number rendered, or the figure is
// off by their ratio; the default of 16 matches the sinf benchmark below.
void count_partial_samples(benchmark::State& state, std::int32_t harmonics = 16) {
  state.counters["per_partial_sample"] =
      benchmark::Counter(melody::sample_rate * static_cast<double>(harmonics) *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// create_note of A at height 4 for one second with 16 partials, on each
// sine kernel, and with one partial, where the passes after the partial
// loop (peak, division, fade) weigh most.
void BM_CreateNoteByKernel(benchmark::State& state, Kernel kernel, std::int32_t harmonics) {
  // Running a kernel the processor lacks could stop the whole program with an illegal instruction,
  // so the check comes before any render. The return keeps the timed loop from being entered after
  // the skip.
  if (!melody::detail::runs_here(kernel)) {
    state.SkipWithError("kernel not supported by this processor");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::detail::render_note_samples(
        melody::Note::A, 4, melody::sample_rate, harmonics, kernel));
  }
  count_partial_samples(state, harmonics);
}
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, scalar, Kernel::scalar, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, portable, Kernel::portable, 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, avx2, Kernel::avx2, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, avx512, Kernel::avx512, 16)->Unit(benchmark::kMillisecond);
// With one partial the whole note takes far less time, hence microseconds here.
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, avx2_1_partial, Kernel::avx2, 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, avx512_1_partial, Kernel::avx512, 1)
    ->Unit(benchmark::kMicrosecond);

void BM_CreateNoteByKernelPlatformSinf(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(note_with_platform_sinf(melody::Note::A, 4, melody::sample_rate, 16));
  }
  count_partial_samples(state);
}
BENCHMARK(BM_CreateNoteByKernelPlatformSinf)->Unit(benchmark::kMillisecond);

// The phases of that note, for the raw sine throughput.
std::vector<float> note_phases() {
  const float f0 = melody::detail::base_frequency(melody::Note::A, 4);
  std::vector<float> phases;
  // The phases lie partial after partial, each a full second long, so the list has 16 *
  // sample_rate entries. The frequency is formed in the same order of float operations as in
  // note_with_platform_sinf, which keeps the rounding the same.
  for (int h = 1; h <= 16; ++h) {
    const float w = (f0 * static_cast<float>(h)) * melody::detail::two_pi;
    for (int j = 0; j < melody::sample_rate; ++j) {
      phases.push_back(melody::detail::partial_phase(static_cast<std::size_t>(j), w));
    }
  }
  return phases;
}

void BM_SinePlatform(benchmark::State& state) {
  // Both lists are made before the timed loop, so neither the phases nor the allocation counts
  // towards the result.
  const std::vector<float> in = note_phases();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      out[i] = sinf(in[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_SinePlatform)->Unit(benchmark::kMillisecond);

void BM_SineScalar(benchmark::State& state) {
  const std::vector<float> in = note_phases();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      // One call per value, to be set against the vector versions below, which take the whole
      // array in one call.
      out[i] = melody::detail::sine(in[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_SineScalar)->Unit(benchmark::kMillisecond);

// The vector sine over the note's phases on one kernel.
void BM_SineVector(benchmark::State& state, Kernel kernel,
                   void (*vector_sine)(const float*, float*, std::size_t)) {
  if (!melody::detail::runs_here(kernel)) {
    state.SkipWithError("kernel not supported by this processor");
    return;
  }
  const std::vector<float> in = note_phases();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    vector_sine(in.data(), out.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
// The kernel and the function must belong together: runs_here tests only the kernel, while the
// loop calls whatever function is given.
BENCHMARK_CAPTURE(BM_SineVector, portable, Kernel::portable, melody::detail::sine_portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SineVector, avx2, Kernel::avx2, melody::detail::sine_avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SineVector, avx512, Kernel::avx512, melody::detail::sine_avx512)
    ->Unit(benchmark::kMillisecond);

}  // namespace
