/*
 * Checks how descriptors handed to a DeferredClose are shared between its threads, its waiting
 * list and the caller. The tests register their descriptors with watch_closes before the closer
 * sees them; closes on other threads are then held until release_closes, while those on the named
 * caller go through. Holding them lets a test fill the threads first and the waiting list second.
 * The recorded closes, with their threads, are what the tests compare.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "output/deferred_close.h"
#include "support/controlled_close.h"
#include "support/temp_dir.h"

namespace melody::host {
namespace {

using testing_support::CloseRecord;
using testing_support::closes_so_far;
using testing_support::TempDir;

constexpr std::size_t threads = DeferredClose::thread_count;
constexpr std::size_t cap = DeferredClose::max_waiting;

// `count` descriptors of one file of the test's own.
std::vector<int> descriptors(const TempDir& dir, std::size_t count) {
  testing_support::write_text(dir.file("file"), "x");
  std::vector<int> fds;
  for (std::size_t i = 0; i < count; ++i) {
    // Every open of the same file gives a descriptor number of its own, which is how the records
    // tell them apart.
    fds.push_back(::open(dir.file("file").c_str(), O_RDONLY | O_CLOEXEC));
  }
  return fds;
}

std::size_t closed_on(const std::vector<CloseRecord>& closes, std::thread::id thread) {
  return static_cast<std::size_t>(std::count_if(
      closes.begin(), closes.end(), [thread](const CloseRecord& c) { return c.thread == thread; }));
}

// Threads finish in any order, so the numbers are sorted before comparing. Duplicates are kept, so
// a descriptor closed twice would show.
std::vector<int> sorted_fds(const std::vector<CloseRecord>& closes) {
  std::vector<int> fds;
  for (const CloseRecord& c : closes) {
    fds.push_back(c.fd);
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

class DeferredCloseTest : public testing::Test {
 protected:
  // The held closes and the failing thread starts are switches outside the fixture, so they are
  // reset here or they would carry over into the next test.
  void TearDown() override {
    testing_support::release_closes();
    testing_support::fail_thread_starts(false);
  }
  TempDir dir_;
};

// With every thread busy, the closer takes as many as it holds and closes
// the rest at once on the caller's thread; when it ends, it has closed
// every one it took, each once.
TEST_F(DeferredCloseTest, HoldsAtMostItsCapAndClosesEveryOneItTookBeforeItEnds) {
  const std::size_t extra = 10;
  const std::vector<int> fds = descriptors(dir_, threads + cap + extra);
  const std::thread::id caller = std::this_thread::get_id();
  testing_support::watch_closes(fds, caller);
  auto closer = std::make_unique<DeferredClose>();
  for (std::size_t i = 0; i < threads; ++i) {
    closer->close(fds[i]);
  }
  // Waits until every thread is stuck in a close. Otherwise some of the first descriptors might
  // still take up places in the waiting list, and the caller would close more than `extra`.
  testing_support::wait_for_waiting_closes(threads);
  for (std::size_t i = threads; i < fds.size(); ++i) {
    closer->close(fds[i]);
  }
  EXPECT_EQ(closed_on(closes_so_far(), caller), extra);
  // Ending the closer waits for the held closes, so it runs on another thread while this one
  // releases them; on this thread it would block for good.
  std::thread ending([&closer] { closer.reset(); });
  testing_support::release_closes();
  ending.join();
  std::vector<int> expected = fds;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_fds(closes_so_far()), expected);
}

TEST_F(DeferredCloseTest, ClosesEverythingStillWaitingWhenItEnds) {
  const std::vector<int> fds = descriptors(dir_, threads + cap);
  testing_support::watch_closes(fds, std::this_thread::get_id());
  auto closer = std::make_unique<DeferredClose>();
  // Nothing waits for the threads to take their first descriptors, so the caller may close a few
  // itself; the total checked below is the same either way.
  for (const int fd : fds) {
    closer->close(fd);
  }
  testing_support::wait_for_waiting_closes(threads);
  std::thread ending([&closer] { closer.reset(); });
  testing_support::release_closes();
  ending.join();
  EXPECT_EQ(closes_so_far().size(), fds.size());
}

TEST_F(DeferredCloseTest, WithoutAThreadTheCallerClosesAtOnce) {
  const std::vector<int> fds = descriptors(dir_, 5);
  const std::thread::id caller = std::this_thread::get_id();
  testing_support::watch_closes(fds, caller);
  // Set before the closer is made, so that no thread can start at any point in its life.
  testing_support::fail_thread_starts(true);
  DeferredClose closer;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    closer.close(fds[i]);
    // Checked after each call, so a close put off until the closer ends would fail here.
    EXPECT_EQ(closed_on(closes_so_far(), caller), i + 1);
  }
}

}  // namespace
}  // namespace melody::host
