// Writing an encoded file to disk.
#ifndef TONEKIT_AUDIO_FILE_WRITER_H
#define TONEKIT_AUDIO_FILE_WRITER_H

#include <string>

#include "audio/byte_list.h"

namespace melody::detail {

// Creates or truncates `path` and writes `bytes` to it in one binary write.
// False when the file cannot be opened, or when the write or the close
// fails; a partly written file is left as the file system kept it.
bool write_file_bytes(const ByteList& bytes, const std::string& path);

}  // namespace melody::detail

#endif  // TONEKIT_AUDIO_FILE_WRITER_H
