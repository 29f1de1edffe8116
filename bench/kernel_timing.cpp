// Nanoseconds per partial-sample of each kernel this processor runs: A at
// height 4 for one second with 16 partials, rendered again and again for
// at least half a second a kernel, the best of five such rounds. Builds
// for any target without Google Benchmark, so it runs natively, under
// qemu-user and under Node.js alike (an emulator's times mean nothing).
//
//   kernel_timing
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/note_synthesis.h"

namespace {

using melody::detail::Kernel;

constexpr std::int32_t harmonics = 16;

double nanoseconds_per_partial_sample(Kernel kernel) {
  double best = 0.0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    std::int64_t notes = 0;
    float sink = 0.0F;
    while (elapsed < 0.5) {
      const melody::SampleBuffer samples = melody::detail::render_note_samples(
          melody::Note::A, 4, melody::sample_rate, harmonics, kernel);
      sink += samples[1000];
      ++notes;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double per =
        elapsed * 1e9 / (static_cast<double>(notes) * melody::sample_rate * harmonics);
    best = round == 0 || per < best ? per : best;
    if (sink == 12345.0F) {
      std::printf(" ");  // keeps the renders from being optimised away
    }
  }
  return best;
}

}  // namespace

int main() {
  const struct {
    const char* name;
    Kernel kernel;
  } kernels[] = {{"scalar", Kernel::scalar},
                 {"portable", Kernel::portable},
                 {"avx2", Kernel::avx2},
                 {"avx512", Kernel::avx512}};
  for (const auto& k : kernels) {
    if (melody::detail::runs_here(k.kernel)) {
      std::printf("%s %.3f ns per partial-sample\n", k.name,
                  nanoseconds_per_partial_sample(k.kernel));
    }
  }
  return 0;
}
