// An input held in memory, read as a file is read.
#ifndef MELODY_HOST_INPUT_MEMORY_READER_H
#define MELODY_HOST_INPUT_MEMORY_READER_H

#include <algorithm>  // std::min
#include <cstddef>
#include <cstring>  // std::memcpy

#include "input/byte_reader.h"

namespace melody::host {

// Hands out `size` bytes at `bytes`, which must outlive it; never fails.
class MemoryReader final : public ByteReader {
 public:
  MemoryReader(const void* bytes, std::size_t size)
      : bytes_(static_cast<const unsigned char*>(bytes)), size_(size) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    const std::size_t count = std::min(capacity, size_ - served_);
    if (count > 0) {
      std::memcpy(buffer, bytes_ + served_, count);
    }
    served_ += count;
    return {count, 0};
  }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
  std::size_t served_ = 0;
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_MEMORY_READER_H
