/*
 * Times parse_music_file and read_score_file on a generated text of a million lines. Each
 * benchmark writes the file before its timed loop and removes it afterwards, so neither needs the
 * other to have run. The reported rate counts lines, blank and comment lines included, not notes.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "melody.h"

namespace {

constexpr int line_count = 1000000;

std::string write_music_file() {
  const std::string path = "/tmp/melody-bench-" + std::to_string(getpid()) + ".txt";
  const char* lines[] = {"C 4 1\n", "  F# 3 2 # sharp\n", "Bb 5 4\n", "# comment\n",
                         "\n",      "G\t4\t8\n"};
  std::ofstream out(path, std::ios::binary);
  // Four of the six patterns are notes. 1000000 = 6 * 166666 + 4, so the file holds 4 * 166666 + 3
  // = 666667 notes.
  for (int i = 0; i < line_count; ++i) {
    out << lines[i % 6];
  }
  // The stream is flushed and closed as the function returns, before the caller opens the path.
  return path;
}

void BM_ParseMusicFile(benchmark::State& state) {
  const std::string path = write_music_file();
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  for (auto _ : state) {
    melody::parse_music_file(path, notes, heights, durations);
    benchmark::DoNotOptimize(notes.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * line_count);
}
BENCHMARK(BM_ParseMusicFile)->Unit(benchmark::kMillisecond);

// The same file through the score reader, which keeps a list of pitches
// per event.
void BM_ReadScoreFile(benchmark::State& state) {
  const std::string path = write_music_file();
  for (auto _ : state) {
    const std::vector<melody::ScoreEvent> events = melody::read_score_file(path);
    benchmark::DoNotOptimize(events.data());
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * line_count);
}
BENCHMARK(BM_ReadScoreFile)->Unit(benchmark::kMillisecond);

}  // namespace
