#include <benchmark/benchmark.h>

#include <cstdint>

#include "melody.h"

namespace {

// ns per partial-sample: the cost of one sine term of the additive sum.
void BM_CreateNote(benchmark::State& state) {
  const auto harmonics = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::create_note(melody::Note::A, 4, 1.0F, harmonics));
  }
  const double partial_samples = 44100.0 * harmonics;
  // Seconds per partial-sample, printed with its SI prefix (n = ns).
  state.counters["per_partial_sample"] =
      benchmark::Counter(partial_samples * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateNote)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// A melody of K short notes by K append_note calls: growth is amortised, so
// 2K notes cost about twice K.
void BM_AppendNotes(benchmark::State& state) {
  const auto notes = state.range(0);
  for (auto _ : state) {
    melody::SampleBuffer melody;
    for (std::int64_t i = 0; i < notes; ++i) {
      melody::append_note(melody, melody::Note::C, 4, 0.01F, 1);
    }
    benchmark::DoNotOptimize(melody.data());
  }
  state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_AppendNotes)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
