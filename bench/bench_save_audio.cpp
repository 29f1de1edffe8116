/*
 * Times save_audio on a minute of constant samples beside a bare write of as many bytes, so the
 * gap between them is what the library adds to the system call. Both use one path per process and
 * remove the file only after the timed loop.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "melody.h"

namespace {

constexpr std::size_t sixty_seconds = 60 * 44100;

std::string bench_path() { return "/tmp/melody-bench-" + std::to_string(getpid()) + ".wav"; }

void BM_SaveAudio(benchmark::State& state) {
  const melody::SampleBuffer samples(sixty_seconds, 0.5F);
  const std::string path = bench_path();
  for (auto _ : state) {
    melody::save_audio(path, samples);
  }
  std::remove(path.c_str());
  // 44 header bytes plus 2 bytes a sample: 44 + 2 * 2646000 = 5292044 bytes an iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(44 + 2 * sixty_seconds));
}
BENCHMARK(BM_SaveAudio)->Unit(benchmark::kMillisecond);

// The floor: the same number of bytes written with one write(2).
void BM_RawWrite(benchmark::State& state) {
  const std::vector<char> bytes(44 + 2 * sixty_seconds, 'x');
  const std::string path = bench_path();
  for (auto _ : state) {
    // O_TRUNC empties the file left by the previous iteration.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);

}  // namespace
