// Whole writes on file descriptors, retried where the system does part
// of the work or is interrupted, and the start of their way to the disk.
#ifndef MELODY_HOST_RUNTIME_DESCRIPTOR_IO_H
#define MELODY_HOST_RUNTIME_DESCRIPTOR_IO_H

#include <cstddef>
#include <cstdint>

namespace melody::host {

// Writes all `size` bytes at `data` to `fd`. 0, or the errno value of the
// call that failed (EIO for one that moved nothing and gave no reason).
[[nodiscard]] int write_all(int fd, const void* data, std::size_t size);

struct CountedWrite {
  std::size_t written;  // bytes that went out
  int reason;           // 0, or the errno value of the call that failed
};

// write_all that also says how much went out before a failure.
[[nodiscard]] CountedWrite write_counted(int fd, const void* data, std::size_t size);

// Asks the system to start writing `size` bytes of the file `fd` from
// `offset` on to its disk, without waiting for them, so that a flush later
// has little left to do. Only a hint: where the system has no such call, or
// `fd` is no file, nothing happens.
void start_write_back(int fd, std::int64_t offset, std::int64_t size);

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_DESCRIPTOR_IO_H
