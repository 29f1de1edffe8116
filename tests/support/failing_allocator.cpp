/*
 * Replaces the global operator new and delete with a malloc wrapper that keeps its books in atomic
 * counters, since several threads may allocate at once. Arming and disarming bracket the numbered
 * count, while the live totals, the peak and the size limit work all the time.
 * fail_each_allocation builds on these: it counts one run of a call, then repeats the call with
 * each allocation failing in turn.
 */
#include "failing_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>  // std::max_align_t
#include <cstdlib>
#include <cstring>  // std::memcpy
#include <new>

namespace melody::testing_support {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::int64_t> seen{0};
std::atomic<std::int64_t> failing{0};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> bytes{0};
std::atomic<std::int64_t> live_size{0};
std::atomic<std::int64_t> peak_size{0};
std::atomic<std::int64_t> refusing_from{0};
std::atomic<std::int64_t> refused{0};

// Each block carries its size in front of it, so that a release knows how
// many live bytes it ends.
constexpr std::size_t header = alignof(std::max_align_t);

void raise_peak(std::int64_t size) {
  std::int64_t peak = peak_size.load();
  // A failed exchange loads the current peak into `peak`, so the loop ends once `size` is stored
  // or another thread has stored a value at least as high.
  while (size > peak && !peak_size.compare_exchange_weak(peak, size)) {
  }
}

void* allocate(std::size_t size) {
  if (armed.load()) {
    // Numbers start at 1, so a `failing` of 0 matches none. The failing request still counts in
    // `seen` and `bytes`, but not in `live`.
    const std::int64_t number = seen.fetch_add(1) + 1;
    bytes.fetch_add(static_cast<std::int64_t>(size));
    if (number == failing.load()) {
      throw std::bad_alloc();
    }
  }
  const std::int64_t limit = refusing_from.load();
  if (limit > 0 && static_cast<std::int64_t>(size) >= limit) {
    refused.fetch_add(1);
    throw std::bad_alloc();
  }
  // Near the top of size_t, adding the header would wrap around and ask malloc for a tiny block.
  if (size > static_cast<std::size_t>(-1) - header) {
    throw std::bad_alloc();
  }
  auto* block = static_cast<unsigned char*>(std::malloc(header + size));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  std::memcpy(block, &size, sizeof size);
  live.fetch_add(1);
  // fetch_add returns the total before the addition, so the size is added once more to get the new
  // one.
  raise_peak(live_size.fetch_add(static_cast<std::int64_t>(size)) +
             static_cast<std::int64_t>(size));
  // The header is as long as the strictest fundamental alignment, so the caller's pointer stays as
  // well aligned as malloc's.
  return block + header;
}

void release(void* memory) {
  if (memory != nullptr) {
    unsigned char* block = static_cast<unsigned char*>(memory) - header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    live.fetch_sub(1);
    live_size.fetch_sub(static_cast<std::int64_t>(size));
    std::free(block);
  }
}

}  // namespace

void arm_allocation_failure(std::int64_t fail_at) {
  seen.store(0);
  bytes.store(0);
  failing.store(fail_at);
  // Set last, so that counting starts from the reset counters.
  armed.store(true);
}

std::int64_t disarm_allocation_failure() {
  armed.store(false);
  return seen.load();
}

std::int64_t allocated_bytes() { return bytes.load(); }

std::int64_t live_allocations() { return live.load(); }

std::int64_t live_bytes() { return live_size.load(); }

std::int64_t peak_live_bytes() { return peak_size.load(); }

void reset_peak_live_bytes() { peak_size.store(live_size.load()); }

void refuse_allocations_from(std::int64_t bytes_from) {
  refused.store(0);
  refusing_from.store(bytes_from);
}

std::int64_t refused_allocations() { return refused.load(); }

std::int64_t fail_each_allocation(const std::function<void()>& call,
                                  const std::function<void()>& after_failure) {
  arm_allocation_failure(0);
  call();
  const std::int64_t count = disarm_allocation_failure();
  for (std::int64_t n = 1; n <= count; ++n) {
    // Taken after the counting run, so that memory kept for good by that run, such as a static, is
    // not taken for a leak.
    const std::int64_t live_before = live_allocations();
    arm_allocation_failure(n);
    bool threw_bad_alloc = false;
    try {
      call();
    } catch (const std::bad_alloc&) {
      threw_bad_alloc = true;
    }
    // Disarmed before the checks, whose messages may allocate too.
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
