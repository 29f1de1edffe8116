// The manifest of a batch: one JSON line per input as it finishes, so that
// what an interrupted run did can be read from it.
#ifndef MELODY_PROGRAM_JOB_MANIFEST_H
#define MELODY_PROGRAM_JOB_MANIFEST_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/failure.h"

namespace melody::program {

// A stem written beside an output (--stems), and its labels (--labels).
struct WrittenStemFile {
  std::string group;  // "channel-10"
  std::string path;
  std::string sha256;
  std::string labels;  // with --labels only
  std::string labels_sha256;
};

struct ManifestRecord {
  enum class Status { written, skipped, failed };
  std::string input;
  std::string output;
  std::string format = "wav";         // the output's container, as --format names it
  std::string sample_format = "s16";  // and its samples, as --sample-format names them
  Status status = Status::written;
  std::int64_t samples = 0;            // written only
  std::int32_t rate = sample_rate;     // the samples a second, for its seconds
  std::string sha256;                  // written only: of the output's bytes
  std::string labels;                  // written with --labels only: the labels file
  std::string labels_sha256;           // and the SHA-256 of its bytes
  std::vector<WrittenStemFile> stems;  // written with --stems only
  std::string message;                 // failed only
  std::vector<std::string> notices;    // written only: what was said beside the result
};

// `text` as a JSON string, quotes included, for any bytes: UTF-8 passes
// through, '"', '\' and control characters are escaped, and a byte that is
// not part of well-formed UTF-8 becomes \udcXX (Python's surrogateescape:
// os.fsencode gives the byte back).
std::string json_string(const std::string& text);

// The bytes every manifest line starts with.
inline constexpr std::string_view manifest_line_start = "{\"input\": ";

// {"input": ..., "output": ..., "format": ..., "sample_format": ...,
// "status": ..., "samples": ..., "seconds": ..., "sha256": ..., "message":
// ..., "notices": [...]} and a line feed; the fields that do not apply to
// the status are null, and the notices an empty list. A record with
// labels has "labels" and "labels_sha256" after "sha256"; without, the
// line has neither. A record with stems then has "stems": [{"group": ...,
// "path": ..., "sha256": ...}, ...], each with "labels" and
// "labels_sha256" where it has labels.
std::string manifest_line(const ManifestRecord& record);

// A manifest file, appended to ("-": standard output). Each line goes out
// in one write of its own, so lines from several threads, or from several
// processes appending to one file, never mix.
class Manifest {
 public:
  Manifest() = default;
  ~Manifest();
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // Empty when `path` is open for appending, created if need be.
  std::optional<host::SystemFailure> open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // Appends the record's line; the first failure is kept, later lines are
  // still tried. A line that is cut short (a full disk, a file size limit)
  // is cut away again where the file allows it; where it does not, and
  // after a part line left by an earlier run, the next line starts on a
  // line of its own, so that each whole line still reads as JSON.
  void add(const ManifestRecord& record);

  // Closes the file: the first failed write or the failed close, if any.
  std::optional<host::SystemFailure> close();

 private:
  std::mutex lock_;
  int fd_ = -1;
  bool standard_output_ = false;
  std::string path_;
  std::optional<host::SystemFailure> failure_;  // guarded by lock_
  bool line_cut_ = false;                       // the file ends inside a line; guarded by lock_

  // Removes the last `written` bytes, the part of a line that was
  // appended, when they are still the file's end. Whether it did.
  bool cut_back(std::size_t written);
};

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_MANIFEST_H
