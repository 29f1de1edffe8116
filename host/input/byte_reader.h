// Where an input's bytes come from: a file, standard input or memory.
#ifndef MELODY_HOST_INPUT_BYTE_READER_H
#define MELODY_HOST_INPUT_BYTE_READER_H

#include <cstddef>

namespace melody::host {

// What one read gave: `count` bytes (0 at the end), or the errno value of
// the read that failed in `reason`.
struct ReadResult {
  std::size_t count = 0;
  int reason = 0;
};

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `capacity` bytes into `buffer`.
  virtual ReadResult read(char* buffer, std::size_t capacity) = 0;
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_BYTE_READER_H
