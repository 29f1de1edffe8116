/*
 * Routes the peak search and the division to the implementation that the caller's Kernel names,
 * with the scalar one as the default. The processor is not checked here, so the kernel must be one
 * that it runs. normalise() takes the peak as given, so find_peak() has to come first.
 */
#include "synthesis/normalise.h"

#include "synthesis/normalise_avx2.h"
#include "synthesis/normalise_avx512.h"
#include "synthesis/normalise_portable.h"
#include "synthesis/normalise_scalar.h"

namespace melody::detail {

float find_peak(const float* samples, std::size_t count, Kernel kernel) {
  switch (kernel) {
    case Kernel::avx512:
      return find_peak_avx512(samples, count);
    case Kernel::avx2:
      return find_peak_avx2(samples, count);
    case Kernel::portable:
      return find_peak_portable(samples, count);
    default:
      return find_peak_scalar(samples, count);
  }
}

float find_peak(const SampleBuffer& samples, Kernel kernel) {
  return find_peak(samples.data(), samples.size(), kernel);
}

void divide_by_peak(float* samples, std::size_t count, float peak, Kernel kernel) {
  switch (kernel) {
    case Kernel::avx512:
      divide_by_peak_avx512(samples, count, peak);
      break;
    case Kernel::avx2:
      divide_by_peak_avx2(samples, count, peak);
      break;
    case Kernel::portable:
      divide_by_peak_portable(samples, count, peak);
      break;
    default:
      divide_by_peak_scalar(samples, count, peak);
  }
}

void normalise(SampleBuffer& samples, float peak, Kernel kernel) {
  // The test fails for a NaN peak as well as for zero, so silence does not become NaN through 0 /
  // 0.
  if (peak > 0.0F) {
    divide_by_peak(samples.data(), samples.size(), peak, kernel);
  }
}

}  // namespace melody::detail
