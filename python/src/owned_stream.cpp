/*
 * Compares the current process id with the one saved at construction before next(), close() or
 * destruction touches the block stream.
 */
#include "owned_stream.h"

#include <unistd.h>  // getpid

#include <stdexcept>
#include <utility>

namespace melody::python {

// stream_ is declared first, so it is already set when length_ and rate_ read through it.
OwnedStream::OwnedStream(std::unique_ptr<BlockStream> stream)
    : stream_(std::move(stream)),
      owner_(getpid()),
      length_(stream_->length()),
      rate_(stream_->rate()) {}

OwnedStream::~OwnedStream() {
  if (forked()) {
    static_cast<void>(stream_.release());
  }
}

bool OwnedStream::forked() const { return getpid() != owner_; }

std::optional<SampleBuffer> OwnedStream::next() {
  if (forked()) {
    throw std::runtime_error("this stream was started in the parent process, before a fork");
  }
  std::optional<SampleBuffer> block = stream_->next();
  if (block) {
    // A block counts samples across channels: 4096 in stereo add 2048 frames.
    taken_ += static_cast<std::int64_t>(block->size()) / stream_->channels();
  }
  return block;
}

void OwnedStream::close() {
  if (!forked()) {
    stream_->close();
  }
}

}  // namespace melody::python
