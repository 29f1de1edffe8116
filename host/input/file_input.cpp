/*
 * Turns a path or standard input into a file descriptor, wraps it in a ByteReader and hands that
 * to read_input, which works out what the bytes hold. The public loaders all end in load_origin:
 * those given a rate put it into default settings and call the overload that takes settings. The
 * reader sits on load_origin's stack, so an opened file is closed on the way out, once read_input
 * is done with it.
 */
#include "input/file_input.h"

#include <fcntl.h>   // open
#include <unistd.h>  // close, read

#include <cerrno>

#include "input/byte_reader.h"
#include "input/read_input.h"

namespace melody::host {

namespace {

// Reads a descriptor, retried when a signal interrupts it, and closes it
// unless it is standard input.
class DescriptorReader final : public ByteReader {
 public:
  DescriptorReader(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DescriptorReader() override {
    if (owned_) {
      ::close(fd_);
    }
  }
  // A copy would close the same descriptor a second time, by when its number may belong to another
  // file.
  DescriptorReader(const DescriptorReader&) = delete;
  DescriptorReader& operator=(const DescriptorReader&) = delete;

  ReadResult read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, capacity);
      if (got >= 0) {
        return {static_cast<std::size_t>(got), 0};
      }
      if (errno != EINTR) {
        return {0, errno};
      }
    }
  }

 private:
  int fd_;
  bool owned_;
};

std::variant<LoadedScore, Failure> load_origin(const InputOrigin& origin, double unit_seconds,
                                               InputKind kind, const RenderSettings& settings) {
  const int fd =
      origin.standard_input ? STDIN_FILENO : ::open(origin.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int reason = errno;  // before the path is copied, which may allocate
    // The descriptor of standard input is never negative, so what failed to open here is a named
    // file.
    return SystemFailure{SystemFailure::Action::open, origin.path, false, reason};
  }
  DescriptorReader reader(fd, !origin.standard_input);
  return read_input(reader, origin, unit_seconds, kind, settings);
}

}  // namespace

std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds,
                                              SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return load_score(input, unit_seconds, settings);
}

std::variant<LoadedScore, Failure> load_file(const std::string& path, double unit_seconds,
                                             InputKind kind, SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return load_file(path, unit_seconds, kind, settings);
}

std::variant<LoadedScore, Failure> load_score(const std::string& input, double unit_seconds,
                                              const RenderSettings& settings) {
  return load_origin(origin_of(input), unit_seconds, InputKind::sniffed, settings);
}

std::variant<LoadedScore, Failure> load_file(const std::string& path, double unit_seconds,
                                             InputKind kind, const RenderSettings& settings) {
  // The origin is not made by origin_of, so "-" names a file here rather than standard input.
  return load_origin(InputOrigin{path, false}, unit_seconds, kind, settings);
}

}  // namespace melody::host
