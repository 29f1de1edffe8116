#include "synthesis/partial_scalar.h"

#include "math/sine.h"
#include "synthesis/partial_phase.h"

namespace melody::detail {

void add_partial_scalar(float* block, std::size_t first_index, std::size_t length, float angular_hz,
                        float amplitude) {
  for (std::size_t k = 0; k < length; ++k) {
    block[k] = sine(partial_phase(first_index + k, angular_hz)) * amplitude + block[k];
  }
}

}  // namespace melody::detail
