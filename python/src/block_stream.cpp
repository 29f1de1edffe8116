#include "block_stream.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "words/failure_words.h"

namespace melody::python {

namespace {

namespace py = pybind11;

// How long a wait lasts before Python is asked for signals: well within
// the tenth of a second that a Ctrl-C may take to stop a render.
constexpr std::chrono::milliseconds signal_check_period{10};

// Blocks made and not yet taken: enough that the renderer rarely waits for
// a consumer that keeps up, few enough that memory stays small.
constexpr std::size_t queued_blocks = 2;

}  // namespace

template <typename Ready>
bool BlockStream::wait_a_moment(const Ready& ready) {
  for (;;) {
    bool done = false;
    {
      const py::gil_scoped_release release;
      std::unique_lock<std::mutex> hold(lock_);
      done = changed_.wait_for(hold, signal_check_period, ready);
    }
    if (done) {
      return true;
    }
    if (PyErr_CheckSignals() != 0) {
      return false;
    }
  }
}

BlockStream::BlockStream(StreamRequest request, std::size_t block_size)
    : request_(std::move(request)),
      length_(request_.length),
      rate_(request_.settings.rate.hz),
      channels_(channel_count(request_.settings)),
      block_size_(block_size * static_cast<std::size_t>(channels_)) {
  {
    const py::gil_scoped_release release;
    try {
      producer_ = counted_thread([this] { produce(request_); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (inline_) {
    const py::gil_scoped_release release;
    produce(request_);
  }
  // The renderer checks its arguments before its first tasks: their errors
  // come from this call, as render_notes raises them.
  if (!wait_a_moment([this] { return checked_ || finished_; })) {
    close();
    throw py::error_already_set();
  }
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!checked_) {
      failure = std::exchange(failure_, nullptr);
    }
  }
  if (failure) {
    close();
    std::rethrow_exception(failure);
  }
}

BlockStream::~BlockStream() { close(); }

std::optional<SampleBuffer> BlockStream::next() {
  std::exception_ptr failure;
  for (;;) {
    if (!wait_a_moment([this] { return !queue_.empty() || finished_; })) {
      close();
      throw py::error_already_set();
    }
    const std::lock_guard<std::mutex> hold(lock_);
    if (!queue_.empty()) {
      SampleBuffer block = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
      return block;
    }
    // Another thread may have taken the block meanwhile.
    if (finished_) {
      failure = std::exchange(failure_, nullptr);
      break;
    }
  }
  close();
  if (failure) {
    std::rethrow_exception(failure);
  }
  return std::nullopt;
}

void BlockStream::close() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_.store(true, std::memory_order_relaxed);
    queue_.clear();
    changed_.notify_all();
  }
  // At the destructor of a stream the GIL may be held or not.
  if (PyGILState_Check() != 0) {
    const py::gil_scoped_release release;
    join();
  } else {
    join();
  }
}

void BlockStream::join() {
  const std::lock_guard<std::mutex> hold(join_lock_);
  if (producer_.joinable()) {
    producer_.join();
  }
}

void BlockStream::produce(const StreamRequest& request) {
  std::exception_ptr failure;
  try {
    host::WorkerPool pool(request.jobs);
    if (const std::optional<host::ThreadStartFailure>& started = pool.start_failure()) {
      thread_notice_ =
          host::thread_start_notice(started->started, started->wanted, started->reason);
    }
    const TaskRunner runner = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
      run_tasks(pool, count, task);
    };
    reserve_block();
    stream_score(request.notes, request.length, request.settings, runner,
                 [this](const float* samples, std::size_t count) { take(samples, count); });
    if (!filling_.empty()) {
      hand_over(std::move(filling_));
    }
  } catch (const Stopped&) {
  } catch (...) {
    failure = std::current_exception();
  }
  const std::lock_guard<std::mutex> hold(lock_);
  failure_ = failure;
  finished_ = true;
  changed_.notify_all();
}

void BlockStream::run_tasks(host::WorkerPool& pool, std::size_t count,
                            const std::function<void(std::size_t)>& task) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!checked_) {
      checked_ = true;
      changed_.notify_all();
    }
  }
  // Once closed, each task left ends at once, and the renderer gives up.
  pool.run(count, [&](std::size_t i) {
    if (stopping_.load(std::memory_order_relaxed)) {
      throw Stopped{};
    }
    task(i);
  });
}

void BlockStream::reserve_block() {
  // No more than the samples still to come, for a block far longer than
  // the render.
  const auto left = static_cast<std::uint64_t>(length_ * channels_ - handed_);
  filling_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, left)));
}

void BlockStream::take(const float* samples, std::size_t count) {
  while (count > 0) {
    const std::size_t room = block_size_ - filling_.size();
    const std::size_t taken = std::min(room, count);
    filling_.insert(filling_.end(), samples, samples + taken);
    samples += taken;
    count -= taken;
    if (filling_.size() == block_size_) {
      hand_over(std::exchange(filling_, {}));
      reserve_block();
    }
  }
}

void BlockStream::hand_over(SampleBuffer&& block) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] {
    return inline_ || queue_.size() < queued_blocks || stopping_.load(std::memory_order_relaxed);
  });
  if (stopping_.load(std::memory_order_relaxed)) {
    throw Stopped{};
  }
  handed_ += static_cast<std::int64_t>(block.size());
  queue_.push_back(std::move(block));
  changed_.notify_all();
}

}  // namespace melody::python
