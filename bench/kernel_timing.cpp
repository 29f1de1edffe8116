// Nanoseconds per partial-sample of each kernel this processor runs, in
// two figures: A at height 4 for one second with 16 partials (the whole
// note: partial loop, peak and normalisation), and the partial loop alone
// on one block of 4096 samples in cache (16 partials of A4 from 1 s on),
// each rendered again and again for at least half a second of this
// thread's processor time, the best of five such rounds. Processor time
// rather than wall time, so that on a shared machine the time other
// programs hold the core is left out.
//
// On x86-64 it also measures the clock (a chain of dependent integer
// additions, one a cycle) and, where AVX-512 runs, how many 512-bit fused
// multiply-adds a cycle the core completes, and prints each vector
// kernel's partial loop in cycles beside the bound of its instruction mix:
// per 16 partial-samples, 20 vector fused multiply-adds and 7
// multiplications (the phase: 2 and 2 on floats; the reduction: 6 and 0;
// the polynomial: 12 and 4; the amplitude: 0 and 1), 27 instructions for
// AVX-512 and 54 for AVX2, at 2 a cycle: 13.5 and 27 cycles.
//
// Builds for any target without Google Benchmark, so it runs natively,
// under qemu-user and under Node.js alike (an emulator's times mean
// nothing).
//
//   kernel_timing [KERNEL...]   (scalar, portable, avx2, avx512; default all)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "math/x86_kernels.h"
#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/partial_phase.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"

namespace {

using melody::detail::Kernel;

constexpr std::int32_t harmonics = 16;
constexpr std::size_t block_length = 4096;

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The best of five rounds of at least half a second each of `work`, which
// returns the partial-samples it did, in nanoseconds per partial-sample.
template <typename Work>
double best_of_rounds(Work work) {
  double best = 0.0;
  for (int round = 0; round < 5; ++round) {
    const double start = processor_seconds();
    double elapsed = 0.0;
    double partial_samples = 0.0;
    while (elapsed < 0.5) {
      partial_samples += work();
      elapsed = processor_seconds() - start;
    }
    const double per = elapsed * 1e9 / partial_samples;
    best = round == 0 || per < best ? per : best;
  }
  return best;
}

float sink = 0.0F;  // keeps the renders from being optimised away

double note_nanoseconds(Kernel kernel) {
  return best_of_rounds([kernel] {
    const melody::SampleBuffer samples = melody::detail::render_note_samples(
        melody::Note::A, 4, melody::sample_rate, harmonics, kernel);
    sink += samples[1000];
    return static_cast<double>(melody::sample_rate) * harmonics;
  });
}

double partial_loop_nanoseconds(Kernel kernel) {
  std::vector<float> block(block_length, 0.0F);
  const float base_hz = melody::detail::base_frequency(melody::Note::A, 4);
  return best_of_rounds([&] {
    for (int h = 1; h <= harmonics; ++h) {
      const auto partial = static_cast<float>(h);
      melody::detail::add_partial(block.data(), melody::sample_rate, block_length,
                                  (base_hz * partial) * melody::detail::two_pi, 1.0F / partial,
                                  kernel, melody::detail::sample_rate_hz);
    }
    sink += block[1000];
    return static_cast<double>(block_length) * harmonics;
  });
}

#if defined(__x86_64__)

// Cycles a second: 8 dependent additions an iteration, each a cycle.
double clock_hz() {
  constexpr std::uint64_t iterations = 50'000'000;
  double best = 0.0;
  for (int round = 0; round < 5; ++round) {
    std::uint64_t x = 0;
    const double start = processor_seconds();
    for (std::uint64_t i = 0; i < iterations; ++i) {
      asm volatile(
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
          : "+r"(x));
    }
    const double hz = static_cast<double>(x) / (processor_seconds() - start);
    best = hz > best ? hz : best;
  }
  return best;
}

#if TONEKIT_X86_64_KERNELS
// 512-bit fused multiply-adds a cycle: twelve independent chains, enough
// to cover each one's latency at any rate up to 3 a cycle.
TONEKIT_AVX512 double fused_multiply_adds_per_cycle(double hz) {
  constexpr std::uint64_t iterations = 20'000'000;
  double best = 0.0;
  for (int round = 0; round < 5; ++round) {
    const double start = processor_seconds();
    for (std::uint64_t i = 0; i < iterations; ++i) {
      asm volatile(
          "vfmadd231pd %%zmm14, %%zmm15, %%zmm0\n\tvfmadd231pd %%zmm14, %%zmm15, %%zmm1\n\t"
          "vfmadd231pd %%zmm14, %%zmm15, %%zmm2\n\tvfmadd231pd %%zmm14, %%zmm15, %%zmm3\n\t"
          "vfmadd231pd %%zmm14, %%zmm15, %%zmm4\n\tvfmadd231pd %%zmm14, %%zmm15, %%zmm5\n\t"
          "vfmadd231pd %%zmm14, %%zmm15, %%zmm6\n\tvfmadd231pd %%zmm14, %%zmm15, %%zmm7\n\t"
          "vfmadd231pd %%zmm14, %%zmm15, %%zmm8\n\tvfmadd231pd %%zmm14, %%zmm15, %%zmm9\n\t"
          "vfmadd231pd %%zmm14, %%zmm15, %%zmm10\n\tvfmadd231pd %%zmm14, %%zmm15, %%zmm11"
          :
          :
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11");
    }
    const double per_cycle =
        12.0 * static_cast<double>(iterations) / ((processor_seconds() - start) * hz);
    best = per_cycle > best ? per_cycle : best;
  }
  return best;
}
#endif

#endif

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Kernel kernel;
    double bound_cycles;  // per partial-sample; 0 where none is worked out
  } kernels[] = {{"scalar", Kernel::scalar, 0.0},
                 {"portable", Kernel::portable, 0.0},
                 {"avx2", Kernel::avx2, 27.0 / 16.0},
                 {"avx512", Kernel::avx512, 13.5 / 16.0}};
  double hz = 0.0;
#if defined(__x86_64__)
  hz = clock_hz();
  std::printf("clock %.2f GHz\n", hz / 1e9);
#if TONEKIT_X86_64_KERNELS
  if (melody::detail::runs_here(Kernel::avx512)) {
    std::printf("512-bit fused multiply-adds %.2f a cycle\n", fused_multiply_adds_per_cycle(hz));
  }
#endif
#endif
  for (const auto& k : kernels) {
    bool named = argc == 1;
    for (int a = 1; a < argc; ++a) {
      named = named || std::strcmp(argv[a], k.name) == 0;
    }
    if (!named || !melody::detail::runs_here(k.kernel)) {
      continue;
    }
    const double note = note_nanoseconds(k.kernel);
    const double loop = partial_loop_nanoseconds(k.kernel);
    std::printf("%s %.3f ns per partial-sample; partial loop %.3f ns", k.name, note, loop);
    if (hz > 0.0 && k.bound_cycles > 0.0) {
      const double cycles = loop * 1e-9 * hz;
      std::printf(", %.3f cycles against a bound of %.3f (%.2f times)", cycles, k.bound_cycles,
                  cycles / k.bound_cycles);
    }
    std::printf("\n");
  }
  if (sink == 12345.0F) {
    std::printf(" ");
  }
  return 0;
}
