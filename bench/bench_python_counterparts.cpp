// The C++ counterparts of what bench/python_bench.py times through the
// Python package: the same renders, without Python in between.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "melody.h"

namespace {

// One short note: 441 samples at 8 partials, where the call costs more
// than the synthesis.
void BM_OneShortNote(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::create_note(melody::Note::A, 4, 0.01F, 8));
  }
}
BENCHMARK(BM_OneShortNote)->Unit(benchmark::kMicrosecond);

// A score of that one note, read, placed and rendered as render_text does.
void BM_OneNoteScore(benchmark::State& state) {
  const std::string text = "A 4 1\n";
  for (auto _ : state) {
    const melody::Schedule schedule = melody::schedule_score(melody::read_score_text(text), 0.01);
    benchmark::DoNotOptimize(melody::render_score(schedule.notes, schedule.length, 8));
  }
}
BENCHMARK(BM_OneNoteScore)->Unit(benchmark::kMicrosecond);

// The bundled Ode to Joy four times over (128 s of sound) at 8 partials:
// read, placed and rendered on one thread, no file.
void BM_OdeToJoyFourTimes(benchmark::State& state) {
  std::ifstream file(MELODY_EXAMPLES_DIR "/ode_to_joy.txt", std::ios::binary);
  const std::string once{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string text = once + once + once + once;
  for (auto _ : state) {
    const melody::Schedule schedule = melody::schedule_score(melody::read_score_text(text), 0.25);
    benchmark::DoNotOptimize(melody::render_score(schedule.notes, schedule.length, 8));
  }
}
BENCHMARK(BM_OdeToJoyFourTimes)->Unit(benchmark::kMillisecond);

}  // namespace
