// The drums' noise: a 32-bit xorshift generator, integers only, so that a
// drum note's noise is the same sequence on every target.
#ifndef TONEKIT_SYNTHESIS_NOISE_H
#define TONEKIT_SYNTHESIS_NOISE_H

#include <cstdint>

namespace melody::detail {

class NoiseGenerator {
 public:
  // Seeded from a drum key: (key + 1) * 0x9E3779B9 modulo 2^32, which is
  // never 0 for a key below 2^32 - 1 (the multiplier is odd).
  explicit NoiseGenerator(std::uint32_t key) : state_((key + 1U) * 0x9E3779B9U) {}

  // The next state: x ^= x << 13, x ^= x >> 17, x ^= x << 5.
  std::uint32_t next_state() {
    state_ ^= state_ << 13U;
    state_ ^= state_ >> 17U;
    state_ ^= state_ << 5U;
    return state_;
  }

  // The next value: the state's top 24 bits less 2^23, -2^23 .. 2^23 - 1.
  std::int32_t next() { return static_cast<std::int32_t>(next_state() >> 8U) - 0x800000; }

 private:
  std::uint32_t state_;
};

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NOISE_H
