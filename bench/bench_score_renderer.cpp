// render_score of long scores of chords against the synthesis of the same
// notes alone: the difference is the mixing, which grows with the output.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "melody.h"
#include "synthesis/note_synthesis.h"

namespace {

constexpr std::int32_t harmonics = 4;

// Half-second three-note chords, I-IV-V-I, for `minutes` minutes.
melody::Schedule chord_score(std::int64_t minutes) {
  using melody::Note;
  const std::vector<melody::Pitch> chords[] = {
      {{Note::C, 4}, {Note::E, 4}, {Note::G, 4}},
      {{Note::F, 3}, {Note::A, 3}, {Note::C, 4}},
      {{Note::G, 3}, {Note::B, 3}, {Note::D, 4}},
      {{Note::C, 4}, {Note::E, 4}, {Note::G, 4}},
  };
  std::vector<melody::ScoreEvent> events;
  for (std::int64_t i = 0; i < minutes * 120; ++i) {
    events.push_back({chords[i % 4], 2});
  }
  return melody::schedule_score(events, 0.25);
}

void count_output(benchmark::State& state, const melody::Schedule& score) {
  state.counters["output_s"] = static_cast<double>(score.length) / melody::sample_rate;
  state.counters["notes"] = static_cast<double>(score.notes.size());
  state.SetItemsProcessed(state.iterations() * score.length);
}

void BM_RenderScoreOfChords(benchmark::State& state) {
  const melody::Schedule score = chord_score(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::render_score(score.notes, score.length, harmonics).data());
  }
  count_output(state, score);
}
BENCHMARK(BM_RenderScoreOfChords)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

// The synthesis of the same notes and nothing else.
void BM_SynthesiseNotesOfChords(benchmark::State& state) {
  const melody::Schedule score = chord_score(state.range(0));
  for (auto _ : state) {
    for (const melody::PlacedNote& note : score.notes) {
      benchmark::DoNotOptimize(melody::detail::render_note_samples(note.note, note.height,
                                                           static_cast<std::int32_t>(note.length),
                                                           harmonics)
                                   .data());
    }
  }
  count_output(state, score);
}
BENCHMARK(BM_SynthesiseNotesOfChords)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

// The part of the difference that is no mixing at all: a zeroed output
// buffer of the score's length, made and freed.
void BM_ZeroedOutputOfChords(benchmark::State& state) {
  const melody::Schedule score = chord_score(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        melody::SampleBuffer(static_cast<std::size_t>(score.length), 0.0F).data());
  }
  count_output(state, score);
}
BENCHMARK(BM_ZeroedOutputOfChords)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

// The one-hour score on a host's pool of N threads.
void BM_RenderScoreOfChordsOnThreads(benchmark::State& state) {
  const melody::Schedule score = chord_score(60);
  const auto threads = static_cast<unsigned>(state.range(0));
  const melody::TaskRunner pool = [&](std::size_t count,
                                      const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < count; i = next++) {
          task(i);
        }
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        melody::render_score(score.notes, score.length, harmonics, pool).data());
  }
  count_output(state, score);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_RenderScoreOfChordsOnThreads)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
