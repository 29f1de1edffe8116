/*
 * Turns a stream of bytes into a SHA-256 digest by folding 64-byte blocks into eight 32-bit words.
 * update() compresses whole blocks where they lie in the caller's memory and keeps a partial one
 * in block_ until later bytes fill it; digest() pads that remainder and compresses it too. Both go
 * through compress(), which takes the x86 routine or the plain loop by a flag set at construction.
 * digest() changes the state and does not reset it, so it is called once, after the last update().
 */
#include "runtime/sha256.h"

#include <algorithm>
#include <cstring>  // std::memcpy

#include "runtime/sha256_x86.h"

namespace melody::host {

namespace {

// The fractional parts of the cube roots of the first 64 primes.
constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The fractional parts of the square roots of the first 8 primes.
constexpr std::array<std::uint32_t, 8> initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `bits` must lie in 1 to 31: 0 would shift left by 32, which is undefined. The callers pass
// constants from 2 to 25.
constexpr std::uint32_t rotate_right(std::uint32_t x, int bits) {
  return (x >> bits) | (x << (32 - bits));
}

// Works for any host byte order and alignment: bytes 61 62 63 80 give 0x61626380.
std::uint32_t load_big_endian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

// Kernel::plain short-circuits the test, so the processor is not asked.
Sha256::Sha256(Kernel kernel)
    : sha_extensions_(kernel == Kernel::fastest && cpu_has_sha_extensions()),
      state_(initial_state) {}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
  if (sha_extensions_) {
    sha256_blocks_x86(state_.data(), blocks, count, round_constants);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    compress_plain(blocks + 64 * i);
  }
}

void Sha256::compress_plain(const std::uint8_t* block) {
  std::uint32_t schedule[64];
  for (int i = 0; i < 16; ++i) {
    schedule[i] = load_big_endian(block + 4 * i);
  }
  // Each word needs those 2, 7, 15 and 16 places back, so they are filled in ascending order. Sums
  // wrap modulo 2^32, as the unsigned type does.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotate_right(schedule[i - 15], 7) ^
                             rotate_right(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
    const std::uint32_t s1 = rotate_right(schedule[i - 2], 17) ^ rotate_right(schedule[i - 2], 19) ^
                             (schedule[i - 2] >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    // Each bit of e picks the bit of f where it is 1 and of g where it is 0.
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + sum1 + choice + round_constants[i] + schedule[i];
    const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = sum0 + majority;
    // From h down to a, so that each variable takes its neighbour's value before that is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::update(const std::uint8_t* data, std::size_t size) {
  total_bytes_ += size;
  while (size > 0) {
    // Only with block_ empty, as waiting bytes come first. With 10 waiting and 200 arriving, 54
    // complete the block, 128 go straight through and 18 wait.
    if (filled_ == 0 && size >= block_.size()) {
      const std::size_t whole = size / block_.size();  // straight from the caller's bytes
      compress(data, whole);
      data += whole * block_.size();
      size -= whole * block_.size();
      continue;
    }
    const std::size_t taken = std::min(size, block_.size() - filled_);
    std::memcpy(block_.data() + filled_, data, taken);
    filled_ += taken;
    data += taken;
    size -= taken;
    // Emptied as soon as it is full, so filled_ stays below 64 between calls and digest() has room
    // for its 0x80.
    if (filled_ == block_.size()) {
      compress(block_.data(), 1);
      filled_ = 0;
    }
  }
}

std::array<std::uint8_t, 32> Sha256::digest() {
  const std::uint64_t bits = total_bytes_ * 8;
  // A 1 bit, zeros up to 8 bytes short of a block's end, then the length
  // in bits, big-endian.
  block_[filled_++] = 0x80;
  // After 55 waiting bytes filled_ is 56 and the length still fits; after 56 it is 57, and the
  // padding runs into a second block.
  if (filled_ > block_.size() - 8) {
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.end(), 0);
    compress(block_.data(), 1);
    filled_ = 0;
  }
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.end() - 8, 0);
  for (int i = 0; i < 8; ++i) {
    block_[block_.size() - 1 - static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(bits >> (8 * i));
  }
  compress(block_.data(), 1);
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      digest[4 * i + byte] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * byte));
    }
  }
  return digest;
}

std::string hex_digest(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    // High half first, and leading zeros stay: 0x0a gives "0a".
    text += hex_digits[byte >> 4];
    text += hex_digits[byte & 0xf];
  }
  return text;
}

}  // namespace melody::host
