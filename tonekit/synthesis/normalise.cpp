#include "synthesis/normalise.h"

#include "synthesis/normalise_avx2.h"
#include "synthesis/normalise_scalar.h"

namespace melody {

float find_peak(const SampleBuffer& samples, Kernel kernel) {
  return kernel == Kernel::avx2 ? find_peak_avx2(samples.data(), samples.size())
                                : find_peak_scalar(samples.data(), samples.size());
}

void normalise(SampleBuffer& samples, float peak, Kernel kernel) {
  if (!(peak > 0.0F)) {
    return;
  }
  if (kernel == Kernel::avx2) {
    divide_by_peak_avx2(samples.data(), samples.size(), peak);
  } else {
    divide_by_peak_scalar(samples.data(), samples.size(), peak);
  }
}

}  // namespace melody
