// A character device of a test's own, in its scratch folder, with the
// numbers of a system device: a test that writes to a device writes to
// this node, so that no fault can replace the system's own with a file.
#ifndef MELODY_TESTS_DEVICE_NODE_H
#define MELODY_TESTS_DEVICE_NODE_H

#include <sys/stat.h>  // mknod, stat, S_ISCHR

#include <optional>
#include <string>

#include "temp_dir.h"

namespace melody::testing_support {

// The node `name` in `dir` that behaves as `system_device` (such as
// "/dev/full"), or nothing where nodes cannot be made (not root, or a
// file system that has no devices); a test then skips its device case.
inline std::optional<std::string> make_device_node(const TempDir& dir, const std::string& name,
                                                   const char* system_device) {
#if defined(__EMSCRIPTEN__)
  // Its file system makes nodes of its own, which are not the host's devices.
  (void)dir;
  (void)name;
  (void)system_device;
  return std::nullopt;
#else
  struct stat device {};
  if (stat(system_device, &device) != 0 || !S_ISCHR(device.st_mode)) {
    return std::nullopt;
  }
  const std::string path = dir.file(name);
  if (mknod(path.c_str(), S_IFCHR | 0666, device.st_rdev) != 0) {
    return std::nullopt;
  }
  return path;
#endif
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_DEVICE_NODE_H
