// A directory of its own for one test, removed with everything in it.
#ifndef MELODY_TESTS_TEMP_DIR_H
#define MELODY_TESTS_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace melody::testing_support {

// Creates a fresh directory under the system's temporary path and removes it on destruction, so
// paths from file() are good only while the object lives. It cannot be copied, as two owners would
// remove the same directory. The functions below write and read whole files, byte for byte.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "melody-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so `pattern` holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // With an error code, a failed removal is reported here instead of being thrown from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_TEMP_DIR_H
