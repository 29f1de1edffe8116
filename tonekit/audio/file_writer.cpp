#include "audio/file_writer.h"

#include <fstream>

namespace melody::detail {

bool write_file_bytes(const ByteList& bytes, const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file.is_open()) {
    return false;
  }
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A full disk may only show when the buffered tail is flushed on close.
  file.close();
  return !file.fail();
}

}  // namespace melody::detail
