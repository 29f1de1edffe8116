#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

// One second of A4 with 8 partials at a rate: the cost follows the samples,
// so 16000 costs about 16000/44100 of 44100 (16000 per second of sound
// against 44100), the same on every kernel.
void BM_CreateNoteAtRate(benchmark::State& state) {
  const melody::SampleRate rate{static_cast<std::int32_t>(state.range(0))};
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::create_note(melody::Note::A, 4, 1.0F, 8, rate));
  }
  state.counters["samples_per_second"] =
      benchmark::Counter(static_cast<double>(rate.hz) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateNoteAtRate)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(22050)
    ->Arg(44100)
    ->Arg(48000)
    ->Unit(benchmark::kMillisecond);

// A score at a rate: 62 notes of one to three quarter-second steps,
// scheduled and mixed with 8 partials.
void BM_RenderScoreAtRate(benchmark::State& state) {
  const melody::SampleRate rate{static_cast<std::int32_t>(state.range(0))};
  std::vector<melody::ScoreEvent> events;
  for (int i = 0; i < 62; ++i) {
    events.push_back({{{static_cast<melody::Note>(i % 12), 4}}, 1 + i % 3});
  }
  const melody::Schedule schedule = melody::schedule_score(events, 0.25, rate);
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::render_score(schedule.notes, schedule.length, 8, rate));
  }
}
BENCHMARK(BM_RenderScoreAtRate)->Arg(16000)->Arg(44100)->Unit(benchmark::kMillisecond);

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
