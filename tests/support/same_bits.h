// Whether two sample buffers hold the same floats, bit for bit: -0.0 and
// 0.0 differ, and a NaN equals a NaN of the same bits.
#ifndef MELODY_TESTS_SAME_BITS_H
#define MELODY_TESTS_SAME_BITS_H

#include <cstring>  // std::memcmp

#include "melody.h"

namespace melody::testing_support {

inline bool same_bits(const SampleBuffer& a, const SampleBuffer& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_SAME_BITS_H
