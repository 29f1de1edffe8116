// A block stream as Python holds it: usable only in the process that
// started it, since a forked child has none of its threads.
#ifndef MELODY_PYTHON_OWNED_STREAM_H
#define MELODY_PYTHON_OWNED_STREAM_H

#include <sys/types.h>  // pid_t

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "block_stream.h"

namespace melody::python {

// In a child forked while the stream was open, its producer thread does not
// exist and its lock and wait may be held by threads that do not exist
// either: there the stream is left untouched, never joined nor destroyed
// (a small leak in the child), next() raises and close() does nothing.
class OwnedStream {
 public:
  explicit OwnedStream(std::unique_ptr<BlockStream> stream);
  ~OwnedStream();
  OwnedStream(const OwnedStream&) = delete;
  OwnedStream& operator=(const OwnedStream&) = delete;

  // BlockStream::next(); std::runtime_error in a forked child.
  std::optional<SampleBuffer> next();
  void close();

  std::int64_t length() const { return length_; }
  std::int32_t rate() const { return rate_; }
  std::int32_t channels() const { return stream_->channels(); }
  const std::string& thread_notice() const { return stream_->thread_notice(); }
  // The frames that next() has handed out.
  std::int64_t taken() const { return taken_; }

 private:
  bool forked() const;

  std::unique_ptr<BlockStream> stream_;
  pid_t owner_;
  std::int64_t length_;
  std::int32_t rate_;
  std::int64_t taken_ = 0;
};

}  // namespace melody::python

#endif  // MELODY_PYTHON_OWNED_STREAM_H
