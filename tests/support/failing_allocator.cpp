#include "failing_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace melody::testing_support {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::int64_t> seen{0};
std::atomic<std::int64_t> failing{0};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> bytes{0};

void* allocate(std::size_t size) {
  if (armed.load()) {
    const std::int64_t number = seen.fetch_add(1) + 1;
    bytes.fetch_add(static_cast<std::int64_t>(size));
    if (number == failing.load()) {
      throw std::bad_alloc();
    }
  }
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  live.fetch_add(1);
  return memory;
}

void release(void* memory) {
  if (memory != nullptr) {
    live.fetch_sub(1);
    std::free(memory);
  }
}

}  // namespace

void arm_allocation_failure(std::int64_t fail_at) {
  seen.store(0);
  bytes.store(0);
  failing.store(fail_at);
  armed.store(true);
}

std::int64_t disarm_allocation_failure() {
  armed.store(false);
  return seen.load();
}

std::int64_t allocated_bytes() { return bytes.load(); }

std::int64_t live_allocations() { return live.load(); }

std::int64_t fail_each_allocation(const std::function<void()>& call,
                                  const std::function<void()>& after_failure) {
  arm_allocation_failure(0);
  call();
  const std::int64_t count = disarm_allocation_failure();
  for (std::int64_t n = 1; n <= count; ++n) {
    const std::int64_t live_before = live_allocations();
    arm_allocation_failure(n);
    bool threw_bad_alloc = false;
    try {
      call();
    } catch (const std::bad_alloc&) {
      threw_bad_alloc = true;
    }
    disarm_allocation_failure();
    EXPECT_TRUE(threw_bad_alloc) << "allocation " << n << " of " << count;
    EXPECT_EQ(live_allocations(), live_before) << "leak after failing allocation " << n;
    after_failure();
  }
  return count;
}

}  // namespace melody::testing_support

void* operator new(std::size_t size) { return melody::testing_support::allocate(size); }
void* operator new[](std::size_t size) { return melody::testing_support::allocate(size); }
void operator delete(void* memory) noexcept { melody::testing_support::release(memory); }
void operator delete[](void* memory) noexcept { melody::testing_support::release(memory); }
void operator delete(void* memory, std::size_t) noexcept {
  melody::testing_support::release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  melody::testing_support::release(memory);
}
