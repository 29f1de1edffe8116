// render_score under a real limit on the address space: a child process
// sets RLIMIT_AS a little above what it uses and renders more than fits.
// Running out must be an ordinary std::bad_alloc, never a termination,
// and the library must render normally afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>  // setrlimit
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, sysconf, _exit

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "melody.h"
#include "support/task_runners.h"
#include "synthesis/score_renderer.h"

namespace melody::detail {
namespace {

// Room above what the child maps already: thread stacks and a little heap.
constexpr std::int64_t headroom = std::int64_t{256} << 20;

std::int64_t mapped_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
    pages = -1;
  }
  if (statm != nullptr) {
    std::fclose(statm);
  }
  return static_cast<std::int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

enum Outcome {
  reported_and_recovered = 0,
  streamed = 0,
  no_error = 3,
  other_error = 4,
  wrong_samples = 5
};

// Exit status of a child that runs `work` under the limit and exits with
// its outcome; a negative number for the signal that ended it.
int in_limited_child(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const auto limit = static_cast<rlim_t>(mapped_bytes() + headroom);
    const rlimit bound{limit, limit};
    if (mapped_bytes() < 0 || setrlimit(RLIMIT_AS, &bound) != 0) {
      _exit(other_error);
    }
    int outcome = other_error;
    try {
      outcome = work();
    } catch (...) {
      outcome = other_error;
    }
    _exit(outcome);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return other_error;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A thread that cannot be started under the limit leaves the work to those
// that could, or to this one.
TaskRunner limited_runner(int jobs) {
  return testing_support::threads_runner(jobs, testing_support::ThreadStartFailure::worked_around);
}

// A child that renders `notes` under the limit, expecting std::bad_alloc,
// then renders `small` and compares it with `expected`.
int render_in_limited_child(const std::vector<PlacedNote>& notes, std::int64_t length,
                            const MixLayout& layout, int jobs, const std::vector<PlacedNote>& small,
                            const SampleBuffer& expected) {
  return in_limited_child([&] {
    const TaskRunner runner = limited_runner(jobs);
    int outcome = no_error;
    try {
      render_score_in_layout(notes, length, 1, runner, layout);
    } catch (const std::bad_alloc&) {
      outcome = reported_and_recovered;
    } catch (...) {
      outcome = other_error;
    }
    if (outcome == reported_and_recovered) {
      const SampleBuffer again = render_score(small, 3000, 4, runner);
      if (again.size() != expected.size() ||
          std::memcmp(again.data(), expected.data(), again.size() * sizeof(float)) != 0) {
        outcome = wrong_samples;
      }
    }
    return outcome;
  });
}

TEST(MemoryLimit, RenderScoreReportsBadAllocOnceAndRendersAgainAfterIt) {
  const std::vector<PlacedNote> small = {{0, 2000, Note::A, 4, 0.7F},
                                         {500, 2500, Note::C, 5, 0.7F}};
  const SampleBuffer expected = render_score(small, 3000, 4);
  std::vector<PlacedNote> huge_chord;  // members of 1 GiB each
  for (int i = 0; i < 8; ++i) {
    huge_chord.push_back({0, std::int64_t{1} << 28, static_cast<Note>(i), 4, 0.125F});
  }
  // 1 MiB each, 1 GiB together; each shorter than a piece, so that each is
  // rendered by a task of its own and many tasks fail on the threads.
  std::vector<PlacedNote> many;
  for (int i = 0; i < 1024; ++i) {
    many.push_back({i, (std::int64_t{1} << 18) - i, static_cast<Note>(i % 12), 3, 0.01F});
  }
  const MixLayout one_big_window{.window_bytes = std::int64_t{1} << 40, .window_notes = 100000};
  const struct {
    const char* name;
    const std::vector<PlacedNote>& notes;
    MixLayout layout;
  } cases[] = {
      {"a chord of notes larger than the limit", huge_chord, {}},
      {"many notes rendered at once, more than the limit", many, one_big_window},
  };
  for (const auto& c : cases) {
    for (const int jobs : {1, 8}) {
      EXPECT_EQ(render_in_limited_child(c.notes, 1 << 16, c.layout, jobs, small, expected),
                reported_and_recovered)
          << c.name << ", " << jobs << " jobs";
    }
  }
}

// Two channels hold twice the samples of one, and a streamed render still
// only its rounds: an output twice the limit is handed on whole, its first
// and last notes as render_score gives them alone.
TEST(MemoryLimit, StreamScoreInTwoChannelsHoldsItsRoundsNotItsOutput) {
  RenderSettings stereo;
  stereo.harmonics = 4;
  stereo.channels = 2;
  const std::int64_t frames = std::int64_t{1} << 26;  // 512 MiB of output in two channels
  static_assert(2 * (std::int64_t{1} << 26) * std::int64_t{sizeof(float)} >= 2 * headroom);
  PlacedNote first{0, 3000, Note::A, 4, 0.5F};
  first.pan = -30;
  PlacedNote last{frames - 3000, 3000, Note::C, 5, 0.5F};
  last.pan = 40;
  const SampleBuffer first_alone = render_score({first}, 3000, stereo);
  last.start = 0;
  const SampleBuffer last_alone = render_score({last}, 3000, stereo);
  last.start = frames - 3000;
  for (const int jobs : {1, 4}) {
    const int outcome = in_limited_child([&] {
      std::int64_t handed = 0;
      SampleBuffer head;
      SampleBuffer tail;
      const std::int64_t tail_from = 2 * (frames - 3000);
      const SampleSink sink = [&](const float* samples, std::size_t count) {
        const auto end = handed + static_cast<std::int64_t>(count);
        for (std::int64_t i = handed; i < end; ++i) {
          if (i < 6000) {
            head.push_back(samples[i - handed]);
          } else if (i >= tail_from) {
            tail.push_back(samples[i - handed]);
          }
        }
        handed = end;
      };
      stream_score({first, last}, frames, stereo, limited_runner(jobs), sink);
      const bool same = handed == 2 * frames && head.size() == first_alone.size() &&
                        tail.size() == last_alone.size() &&
                        std::memcmp(head.data(), first_alone.data(), head.size() * 4) == 0 &&
                        std::memcmp(tail.data(), last_alone.data(), tail.size() * 4) == 0;
      return same ? streamed : wrong_samples;
    });
    EXPECT_EQ(outcome, streamed) << jobs << " jobs";
  }
}

}  // namespace
}  // namespace melody::detail
