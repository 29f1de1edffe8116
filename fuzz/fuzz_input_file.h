// Writes fuzzer input to a private temporary file that the parser opens.
#ifndef MELODY_FUZZ_INPUT_FILE_H
#define MELODY_FUZZ_INPUT_FILE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace melody::fuzzing {

// The file is created on the first call and its name reused for the rest of the process. mkstemp
// writes the chosen name into pattern, which is why the string must be modifiable.
inline const std::string& input_path() {
  static const std::string path = [] {
    std::string pattern = "/tmp/melody-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      std::abort();
    }
    close(fd);
    return pattern;
  }();
  return path;
}

inline const std::string& write_input(const std::uint8_t* data, std::size_t size) {
  const std::string& path = input_path();
  FILE* file = std::fopen(path.c_str(), "wb");
  // fclose is checked too, because buffered bytes may only reach the file there. Empty input
  // passes, as fwrite then returns 0, equal to size.
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::abort();
  }
  return path;
}

}  // namespace melody::fuzzing

#endif  // MELODY_FUZZ_INPUT_FILE_H
