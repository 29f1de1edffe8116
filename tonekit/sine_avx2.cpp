#include "sine_avx2.h"

#include "correct_rounding.h"

namespace melody {

#if defined(__x86_64__)

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

MELODY_AVX2 void sine_avx2(const float* in, float* out, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(out + i, avx2::sine8(_mm256_loadu_ps(in + i)));
  }
  for (; i < count; ++i) {
    out[i] = sine(in[i]);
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
