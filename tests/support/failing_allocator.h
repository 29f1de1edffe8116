// Makes the n-th allocation of the global operator new fail, on demand,
// and counts what is allocated.
// Linked only into the binary that tests allocation failure.
#ifndef MELODY_TESTS_FAILING_ALLOCATOR_H
#define MELODY_TESTS_FAILING_ALLOCATOR_H

#include <cstdint>
#include <functional>

namespace melody::testing_support {

// Starts counting allocations; the one numbered `fail_at` (from 1) throws
// std::bad_alloc. 0 only counts.
void arm_allocation_failure(std::int64_t fail_at);

// Stops counting and returns the number of allocations seen since arming.
std::int64_t disarm_allocation_failure();

// The bytes those allocations asked for, from arming to disarming.
std::int64_t allocated_bytes();

// Allocations made and not yet released, over the whole program.
std::int64_t live_allocations();

// The bytes of the allocations not yet released, now and at most since the
// last reset of the peak.
std::int64_t live_bytes();
std::int64_t peak_live_bytes();
void reset_peak_live_bytes();

// From now on every allocation of at least `bytes` throws std::bad_alloc
// (0: none does), and counts how many were refused.
void refuse_allocations_from(std::int64_t bytes);
std::int64_t refused_allocations();

// Runs `call` once to count its allocations, then once for each of them
// with that one failing. `after_failure` runs after every failed run, with
// the allocator disarmed. Returns the number of allocations of the call.
std::int64_t fail_each_allocation(const std::function<void()>& call,
                                  const std::function<void()>& after_failure);

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_FAILING_ALLOCATOR_H
