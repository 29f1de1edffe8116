#include "job/manifest.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat
#include <unistd.h>    // close, ftruncate, lseek, pread

#include <cerrno>
#include <charconv>  // std::to_chars

#include "melody.h"
#include "runtime/descriptor_io.h"

namespace melody::program {

namespace {

bool continuation(const std::string& text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80;
}

// Bytes of the well-formed UTF-8 sequence that starts at `at` (a byte of
// 0x80 or more), or 0: no overlong forms, no surrogates, nothing past
// U+10FFFF.
std::size_t utf8_sequence(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto second = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
  std::size_t length = 0;
  bool second_in_range = false;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    second_in_range = true;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // E0 would be overlong below A0; ED at A0 and above is a surrogate.
    second_in_range = lead == 0xe0 ? second >= 0xa0 : lead == 0xed ? second <= 0x9f : true;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // F0 would be overlong below 90; F4 at 90 and above passes U+10FFFF.
    second_in_range = lead == 0xf0 ? second >= 0x90 : lead == 0xf4 ? second <= 0x8f : true;
  }
  if (length == 0 || !second_in_range) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(text, at + i)) {
      return 0;
    }
  }
  return length;
}

void append_escape(std::string& out, unsigned code) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += hex_digits[(code >> shift) & 0xf];
  }
}

std::string json_number(double value) {
  char text[64];
  const auto [end, status] = std::to_chars(text, text + sizeof text, value);
  return status == std::errc() ? std::string(text, end) : "null";
}

// Whether the file at `path` has bytes after its last line feed: a line
// that a full disk, a size limit or a kill cut short.
bool ends_inside_line(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;  // a manifest that may be written but not read
  }
  struct stat file {};
  char last = '\n';
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0 &&
      ::pread(fd, &last, 1, file.st_size - 1) != 1) {
    last = '\n';
  }
  ::close(fd);
  return last != '\n';
}

const char* status_name(ManifestRecord::Status status) {
  switch (status) {
    case ManifestRecord::Status::written:
      return "written";
    case ManifestRecord::Status::skipped:
      return "skipped";
    case ManifestRecord::Status::failed:
      return "failed";
  }
  return "failed";
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const std::size_t length = utf8_sequence(text, at)) {
        out.append(text, at, length);
        at += length;
      } else {
        append_escape(out, 0xdc00 + byte);
        ++at;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20) {
      append_escape(out, byte);
    } else {
      out += c;
    }
    ++at;
  }
  return out + "\"";
}

std::string manifest_line(const ManifestRecord& record) {
  using Status = ManifestRecord::Status;
  const bool written = record.status == Status::written;
  std::string line = std::string(manifest_line_start) + json_string(record.input) +
                     ", \"output\": " + json_string(record.output) +
                     ", \"format\": " + json_string(record.format) +
                     ", \"sample_format\": " + json_string(record.sample_format) +
                     ", \"status\": \"" + status_name(record.status) + "\"";
  if (written) {
    line += ", \"samples\": " + std::to_string(record.samples) + ", \"seconds\": " +
            json_number(static_cast<double>(record.samples) / static_cast<double>(record.rate)) +
            ", \"sha256\": " + json_string(record.sha256);
    if (!record.labels.empty()) {
      line += ", \"labels\": " + json_string(record.labels) +
              ", \"labels_sha256\": " + json_string(record.labels_sha256);
    }
    if (!record.stems.empty()) {
      line += ", \"stems\": [";
      for (std::size_t i = 0; i < record.stems.size(); ++i) {
        const WrittenStemFile& stem = record.stems[i];
        line += std::string(i == 0 ? "" : ", ") + "{\"group\": " + json_string(stem.group) +
                ", \"path\": " + json_string(stem.path) +
                ", \"sha256\": " + json_string(stem.sha256);
        if (!stem.labels.empty()) {
          line += ", \"labels\": " + json_string(stem.labels) +
                  ", \"labels_sha256\": " + json_string(stem.labels_sha256);
        }
        line += "}";
      }
      line += "]";
    }
  } else {
    line += ", \"samples\": null, \"seconds\": null, \"sha256\": null";
  }
  line += ", \"message\": ";
  line += record.status == Status::failed ? json_string(record.message) : "null";
  line += ", \"notices\": [";
  for (std::size_t i = 0; i < record.notices.size(); ++i) {
    line += (i == 0 ? "" : ", ") + json_string(record.notices[i]);
  }
  return line + "]}\n";
}

Manifest::~Manifest() { close(); }

std::optional<host::SystemFailure> Manifest::open(const std::string& path) {
  path_ = path;
  standard_output_ = path == "-";
  fd_ = standard_output_ ? STDOUT_FILENO
                         : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int reason = errno;  // before the path is copied, which may allocate
    return host::SystemFailure{host::SystemFailure::Action::write, path, false, reason};
  }
  line_cut_ = !standard_output_ && ends_inside_line(path);
  return std::nullopt;
}

void Manifest::add(const ManifestRecord& record) {
  std::string line = manifest_line(record);
  const std::lock_guard<std::mutex> hold(lock_);
  if (fd_ < 0) {
    return;
  }
  // A line cut short before this one would take this one's start as its
  // end, and neither would read as JSON.
  if (line_cut_) {
    line.insert(line.begin(), '\n');
  }
  const auto [written, reason] = host::write_counted(fd_, line.data(), line.size());
  if (written == line.size()) {
    line_cut_ = false;
  } else if (written > 0 && !cut_back(written)) {
    line_cut_ = true;
  }
  if (reason != 0 && !failure_) {
    failure_ =
        host::SystemFailure{host::SystemFailure::Action::write, path_, standard_output_, reason};
  }
}

bool Manifest::cut_back(std::size_t written) {
  if (standard_output_) {
    return false;
  }
  // Appending leaves the offset at the end of what was just written; when
  // no other process has appended since, the part line is the file's end.
  struct stat file {};
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  return end >= static_cast<off_t>(written) && ::fstat(fd_, &file) == 0 && file.st_size == end &&
         ::ftruncate(fd_, end - static_cast<off_t>(written)) == 0;
}

std::optional<host::SystemFailure> Manifest::close() {
  const std::lock_guard<std::mutex> hold(lock_);
  if (fd_ >= 0 && !standard_output_ && ::close(fd_) != 0 && !failure_) {
    const int reason = errno;  // before the path is copied, which may allocate
    failure_ = host::SystemFailure{host::SystemFailure::Action::write, path_, false, reason};
  }
  fd_ = -1;
  return failure_;
}

}  // namespace melody::program
