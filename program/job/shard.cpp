/*
 * Picks a path's shard from its bytes alone, with no state kept between calls.
 */
#include "job/shard.h"

namespace melody::program {

namespace {

constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325;
constexpr std::uint64_t fnv_prime = 0x100000001b3;

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = fnv_offset_basis;
  for (const char byte : bytes) {
    // Where char is signed, bytes from 0x80 up would otherwise sign-extend into the high bits.
    hash ^= static_cast<unsigned char>(byte);
    hash *= fnv_prime;  // unsigned: wraps modulo 2^64 by definition
  }
  return hash;
}

bool in_shard(std::string_view path, const Shard& shard) {
  // The count must not be zero.
  return fnv1a_64(path) % shard.count == shard.index;
}

}  // namespace melody::program
