// Which share of a corpus one of several runs renders.
#ifndef MELODY_PROGRAM_JOB_SHARD_H
#define MELODY_PROGRAM_JOB_SHARD_H

#include <cstdint>
#include <string_view>

namespace melody::program {

// Shard `index` of `count`: the inputs whose path hashes to it.
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t count = 1;
};

// 64-bit FNV-1a of the bytes: simple to compute anywhere, so that a user
// can tell from a path alone which shard renders it.
std::uint64_t fnv1a_64(std::string_view bytes);

// Whether `path`, as it was given, falls in `shard`: fnv1a_64(path) modulo
// the count is the index. Each path lands in exactly one shard of a count,
// whatever the order or the company it comes in.
bool in_shard(std::string_view path, const Shard& shard);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SHARD_H
