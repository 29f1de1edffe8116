// A render handed to Python in blocks of consecutive samples while it goes
// on, for a render too long to hold whole.
#ifndef MELODY_PYTHON_BLOCK_STREAM_H
#define MELODY_PYTHON_BLOCK_STREAM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "melody.h"
#include "runtime/worker_threads.h"  // the host core's pool of threads
#include "thread_count.h"

namespace melody::python {

// What the render of a stream is: render_score's arguments.
struct StreamRequest {
  std::vector<PlacedNote> notes;
  std::int64_t length = 0;
  RenderSettings settings;
  unsigned jobs = 1;
};

// stream_score on a thread of its own (the producer, with `jobs` threads
// for its tasks), its samples cut into blocks of `block_size` frames (a
// sample of each channel, interleaved), the last one shorter, and handed over through a queue of a
// few blocks: the producer waits while the queue is full, so memory is the renderer's and a few
// blocks, whatever the length. Every function is called with the GIL held and gives it up while it
// waits; none of the producer's threads ever takes it. Where the producer cannot start, the calling
// thread renders the whole stream before its first block, on the threads it can start, and the
// queue holds every block.
class BlockStream {
 public:
  // Starts the render, and returns once the renderer has checked its
  // arguments: what it refuses is thrown here, before any block.
  BlockStream(StreamRequest request, std::size_t block_size);
  ~BlockStream();
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  // The next block; empty at the end, after close() and after an error,
  // which is thrown once. A Python signal handler that raises while it
  // waits (KeyboardInterrupt) stops the render, and its exception is
  // raised (pybind11::error_already_set).
  std::optional<SampleBuffer> next();

  // Stops the render and waits until its threads have ended. Again: nothing.
  void close();

  std::int64_t length() const { return length_; }  // frames
  std::int32_t rate() const { return rate_; }
  std::int32_t channels() const { return channels_; }
  // The words for threads that could not be started, or "".
  const std::string& thread_notice() const { return thread_notice_; }

 private:
  struct Stopped {};  // thrown through the renderer once closed

  void produce(const StreamRequest& request);
  void run_tasks(host::WorkerPool& pool, std::size_t count,
                 const std::function<void(std::size_t)>& task);
  void reserve_block();
  void take(const float* samples, std::size_t count);
  void hand_over(SampleBuffer&& block);
  void join();
  // Waits a moment for `ready`, with the GIL given up; false when Python
  // reported a signal meanwhile, with its exception set.
  template <typename Ready>
  bool wait_a_moment(const Ready& ready);

  const StreamRequest request_;  // the producer's to read
  const std::int64_t length_;
  const std::int32_t rate_;
  const std::int32_t channels_;
  const std::size_t block_size_;  // samples: the frames of a block times the channels
  bool inline_ = false;           // rendered on the calling thread: the queue is not bounded
  std::string thread_notice_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  std::deque<SampleBuffer> queue_;
  bool checked_ = false;  // the renderer has passed its checks
  bool finished_ = false;
  std::exception_ptr failure_;
  // The producer's alone.
  SampleBuffer filling_;
  std::int64_t handed_ = 0;  // samples (not frames) in the blocks handed over
  // One thread at a time joins the producer.
  std::mutex join_lock_;
  std::thread producer_;
};

}  // namespace melody::python

#endif  // MELODY_PYTHON_BLOCK_STREAM_H
