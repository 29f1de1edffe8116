#include "output/deferred_close.h"

#include <unistd.h>  // close

#include <new>
#include <system_error>

namespace melody::host {

DeferredClose::~DeferredClose() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  handed_over_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

void DeferredClose::close(int fd) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (start_once() && waiting_.size() < max_waiting) {
      waiting_.push_back(fd);
      handed_over_.notify_one();
      return;
    }
  }
  // Nothing is written through the descriptors handed over: their close
  // has no error worth reporting.
  ::close(fd);
}

bool DeferredClose::start_once() {
  if (!tried_) {
    tried_ = true;
    try {
      waiting_.reserve(max_waiting);
      threads_.reserve(thread_count);
      while (threads_.size() < thread_count) {
        threads_.emplace_back([this] { serve(); });
      }
    } catch (const std::system_error&) {  // those that started close them all
    } catch (const std::bad_alloc&) {
    }
  }
  return !threads_.empty();
}

void DeferredClose::serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    handed_over_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) {
      return;  // stopping, and nothing is left
    }
    const int fd = waiting_.back();
    waiting_.pop_back();
    hold.unlock();
    ::close(fd);
    hold.lock();
  }
}

}  // namespace melody::host
