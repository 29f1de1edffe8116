// Whole writes on file descriptors, retried where the system does part
// of the work or is interrupted.
#ifndef MELODY_PROGRAM_RUNTIME_DESCRIPTOR_IO_H
#define MELODY_PROGRAM_RUNTIME_DESCRIPTOR_IO_H

#include <cstddef>

namespace melody::program {

// Writes all `size` bytes at `data` to `fd`. 0, or the errno value of the
// call that failed (EIO for one that moved nothing and gave no reason).
[[nodiscard]] int write_all(int fd, const void* data, std::size_t size);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_RUNTIME_DESCRIPTOR_IO_H
