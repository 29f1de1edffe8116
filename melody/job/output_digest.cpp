/*
 * Feeds one running hash the header and then each encoded piece in file order, which gives the
 * digest of all those bytes joined.
 */
#include "job/output_digest.h"

#include <algorithm>
#include <vector>

#include "runtime/sha256.h"

namespace melody::program {

namespace {

// Samples encoded at a time: 128 KiB of bytes, well within the caches.
constexpr std::size_t piece_samples = std::size_t{1} << 16;

}  // namespace

std::string wav_sha256(const std::array<std::uint8_t, 44>& header, const SampleBuffer& samples) {
  host::Sha256 hash;
  hash.update(header.data(), header.size());
  std::vector<std::uint8_t> encoded(2 * std::min(piece_samples, samples.size()));
  for (std::size_t done = 0; done < samples.size(); done += piece_samples) {
    // The last piece may be short: 70000 samples go as 65536 and then 4464.
    const std::size_t count = std::min(piece_samples, samples.size() - done);
    encode_pcm16(samples.data() + done, count, encoded.data());
    hash.update(encoded.data(), 2 * count);
  }
  return host::hex_digest(hash.digest());
}

}  // namespace melody::program
