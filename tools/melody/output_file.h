// Writing a finished WAV file to where the user asked for it.
#ifndef MELODY_PROGRAM_OUTPUT_FILE_H
#define MELODY_PROGRAM_OUTPUT_FILE_H

#include <functional>
#include <string>

namespace melody::program {

// Writes a file's whole content to a descriptor; false with errno set.
using ContentWriter = std::function<bool(int fd)>;

// Writes what `write_content` gives to `path`, checking every write, the flush and the close.
// A regular file, or a path where nothing exists yet, is written to a new
// temporary file beside it that is then renamed over it, so a failure
// leaves any previous file as it was and no partial file; the result has
// the previous file's permissions, or those a plain create gives under the
// umask. Anything else (a device, a FIFO, a symbolic link) is written
// directly. False with `cannot write "<path>" (<reason>)` in `error`.
bool write_output_file(const std::string& path, const ContentWriter& write_content,
                       std::string& error);

// Writes what `write_content` gives to standard output; false with `cannot write standard
// output (<reason>)` in `error`, such as a broken pipe when SIGPIPE is
// ignored.
bool write_standard_output(const ContentWriter& write_content, std::string& error);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_OUTPUT_FILE_H
