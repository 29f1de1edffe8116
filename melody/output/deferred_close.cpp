#include "output/deferred_close.h"

#include <unistd.h>  // close

#include <new>
#include <system_error>

namespace melody::program {

DeferredClose::~DeferredClose() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  handed_over_.notify_one();
  if (thread_.joinable()) {
    thread_.join();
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
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {  // every close happens at once
    } catch (const std::bad_alloc&) {
    }
  }
  return thread_.joinable();
}

void DeferredClose::serve() {
  std::vector<int> taken;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    handed_over_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) {
      return;  // stopping, and nothing is left
    }
    taken.swap(waiting_);  // which keeps the reserved room in waiting_'s place
    hold.unlock();
    for (const int fd : taken) {
      ::close(fd);
    }
    taken.clear();
    hold.lock();
  }
}

}  // namespace melody::program
