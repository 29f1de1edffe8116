// SHA-256 (FIPS 180-4), for the digests a manifest gives of each output.
#ifndef MELODY_HOST_RUNTIME_SHA256_H
#define MELODY_HOST_RUNTIME_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace melody::host {

// Hashes bytes fed in pieces of any size; digest() ends it. The x86 SHA
// extensions compress where the processor has them, unless the plain path
// is asked for; both give the same digest.
class Sha256 {
 public:
  enum class Kernel { fastest, plain };
  explicit Sha256(Kernel kernel = Kernel::fastest);
  void update(const std::uint8_t* data, std::size_t size);
  std::array<std::uint8_t, 32> digest();

 private:
  void compress(const std::uint8_t* blocks, std::size_t count);
  void compress_plain(const std::uint8_t* block);

  bool sha_extensions_;
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;  // bytes waiting in block_
  std::uint64_t total_bytes_ = 0;
};

// 64 lower-case hexadecimal digits.
std::string hex_digest(const std::array<std::uint8_t, 32>& digest);

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_SHA256_H
