#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "math/correct_rounding.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"

namespace {

using melody::SineKernel;

// create_note of A at height 4 for one second with 16 partials, on each
// sine kernel.
void BM_CreateNoteByKernel(benchmark::State& state, SineKernel kernel) {
  if (kernel == SineKernel::avx2 && !melody::cpu_has_avx2()) {
    state.SkipWithError("no AVX2");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::render_note(melody::Note::A, 4, 1.0F, 16, kernel));
  }
  state.counters["per_partial_sample"] =
      benchmark::Counter(44100.0 * 16 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, platform_sinf, SineKernel::platform)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, scalar, SineKernel::scalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CreateNoteByKernel, avx2, SineKernel::avx2)->Unit(benchmark::kMillisecond);

// The phases of that note, for the raw sine throughput.
std::vector<float> note_phases() {
  const float f0 = melody::base_frequency(melody::Note::A, 4);
  std::vector<float> phases;
  for (int h = 1; h <= 16; ++h) {
    const float w = (f0 * static_cast<float>(h)) * melody::two_pi;
    for (int j = 0; j < 44100; ++j) {
      phases.push_back(melody::partial_phase(static_cast<std::size_t>(j), w));
    }
  }
  return phases;
}

void BM_SinePlatform(benchmark::State& state) {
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
      out[i] = melody::sine(in[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_SineScalar)->Unit(benchmark::kMillisecond);

void BM_SineAvx2(benchmark::State& state) {
  if (!melody::cpu_has_avx2()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const std::vector<float> in = note_phases();
  std::vector<float> out(in.size());
  for (auto _ : state) {
    melody::sine_avx2(in.data(), out.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_SineAvx2)->Unit(benchmark::kMillisecond);

}  // namespace
