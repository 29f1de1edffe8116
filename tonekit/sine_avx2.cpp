#include "sine_avx2.h"

#include <algorithm>
#include <cstdint>

#include "correct_rounding.h"

namespace melody {

#if defined(__x86_64__)

// Every AVX2 processor has FMA too, but the kernels need both.
bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

namespace {

// Lanes per stretch: the quick pass notes each group of eight it could not
// finish, and sine() completes them after the pass, so the vector loop
// holds no call and keeps its constants in registers.
constexpr std::size_t stretch_length = 512;

struct Unfinished {
  std::uint16_t offset;
  std::uint8_t lanes;  // a bit per lane that needs sine()
};

MELODY_AVX2 void sine_stretch(const float* in, float* out, std::size_t count) {
  Unfinished unfinished[stretch_length / 8];
  std::size_t unfinished_count = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const int lanes = avx2::quick_sine8(in + i, out + i);
    unfinished[unfinished_count] = {static_cast<std::uint16_t>(i),
                                    static_cast<std::uint8_t>(lanes)};
    unfinished_count += lanes != 0 ? 1 : 0;
  }
  for (std::size_t n = 0; n < unfinished_count; ++n) {
    const std::size_t offset = unfinished[n].offset;
    for (std::size_t lane = 0; lane < 8; ++lane) {
      if ((unfinished[n].lanes & (1U << lane)) != 0) {
        out[offset + lane] = sine(in[offset + lane]);
      }
    }
  }
  for (; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

}  // namespace

void sine_avx2(const float* in, float* out, std::size_t count) {
  for (std::size_t start = 0; start < count; start += stretch_length) {
    sine_stretch(in + start, out + start, std::min(stretch_length, count - start));
  }
}

#else

bool cpu_has_avx2() { return false; }

void sine_avx2(const float* in, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

#endif

}  // namespace melody
