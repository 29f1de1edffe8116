#include "synthesis/normalise.h"

#include "synthesis/normalise_avx2.h"
#include "synthesis/normalise_scalar.h"

namespace melody::detail {

float find_peak(const float* samples, std::size_t count, Kernel kernel) {
  return kernel == Kernel::avx2 ? find_peak_avx2(samples, count) : find_peak_scalar(samples, count);
}

float find_peak(const SampleBuffer& samples, Kernel kernel) {
  return find_peak(samples.data(), samples.size(), kernel);
}

void divide_by_peak(float* samples, std::size_t count, float peak, Kernel kernel) {
  if (kernel == Kernel::avx2) {
    divide_by_peak_avx2(samples, count, peak);
  } else {
    divide_by_peak_scalar(samples, count, peak);
  }
}

void normalise(SampleBuffer& samples, float peak, Kernel kernel) {
  if (peak > 0.0F) {
    divide_by_peak(samples.data(), samples.size(), peak, kernel);
  }
}

}  // namespace melody::detail
