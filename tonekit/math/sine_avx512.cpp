// Domain: every float. Method: the scalar sine's quick try on eight doubles
// per instruction over stretches of 1024 (sine_stretch_avx512.h); the lanes
// it cannot decide, or whose inputs lie outside its range, by sine().
// Result: sine()'s, bit for bit, so correctly rounded.
#include "math/sine_avx512.h"

#include <algorithm>

#include "math/sine.h"
#include "math/sine_stretch_avx512.h"
#include "math/x86_kernels.h"

namespace melody::detail {

#if TONEKIT_X86_64_KERNELS

TONEKIT_AVX512 void sine_avx512(const float* in, float* out, std::size_t count) {
  const std::size_t vector_count = count / 16 * 16;
  for (std::size_t start = 0; start < vector_count; start += avx512::stretch_length) {
    const std::size_t length = std::min(avx512::stretch_length, vector_count - start);
    const float* stretch_in = in + start;
    float* stretch_out = out + start;
    avx512::sine_stretch<avx512::Inputs::any>(
        length,
        [stretch_in](std::size_t i) TONEKIT_AVX512 { return _mm512_loadu_ps(stretch_in + i); },
        [stretch_in](std::size_t i) { return stretch_in[i]; }, stretch_out,
        [stretch_out](std::size_t i, __m512 sines)
            TONEKIT_AVX512 { _mm512_storeu_ps(stretch_out + i, sines); });
  }
  for (std::size_t i = vector_count; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

#else

void sine_avx512(const float* in, float* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = sine(in[i]);
  }
}

#endif

}  // namespace melody::detail
