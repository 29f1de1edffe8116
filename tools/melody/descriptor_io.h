// Whole reads and writes on file descriptors, retried where the system
// does part of the work or is interrupted.
#ifndef MELODY_PROGRAM_DESCRIPTOR_IO_H
#define MELODY_PROGRAM_DESCRIPTOR_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melody::program {

// Writes all `size` bytes at `data` to `fd`; false with errno set.
bool write_all(int fd, const void* data, std::size_t size);

inline bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

// Reads `fd` to its end into `bytes`; false with errno set.
bool read_all(int fd, std::string& bytes);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_DESCRIPTOR_IO_H
