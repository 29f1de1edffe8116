// The renderer's tasks run on worker threads while the calling Python
// thread, which holds no GIL meanwhile, looks for signals (Ctrl-C) between
// them.
#ifndef MELODY_PYTHON_INTERRUPTIBLE_RUNNER_H
#define MELODY_PYTHON_INTERRUPTIBLE_RUNNER_H

#include <cstddef>
#include <functional>
#include <memory>

#include "melody.h"
#include "runtime/worker_threads.h"  // the host core's pool of threads
#include "thread_count.h"

namespace melody::python {

// What the runners of this process have done since it started, for the
// tests: they check that a render was cut into pieces that shared its
// threads, and that a signal stopped it early, by counts rather than by
// watching it in time.
struct RunnerCounts {
  std::size_t lists = 0;         // lists of tasks run
  std::size_t tasks_listed = 0;  // tasks in those lists
  std::size_t tasks_run = 0;     // tasks that ran to their end
  std::size_t shares = 0;        // the sum over lists of min(its tasks, its threads)
};
RunnerCounts runner_counts();

// Thrown out of a render when Python reported a signal; its exception
// (KeyboardInterrupt for Ctrl-C) is set by then.
struct Interrupted {};

// A task runner for render_score, for use with the GIL released. Each list
// of tasks runs on up to `jobs` threads, as many as the list has tasks, so
// that a render of one long note, cut into many pieces, uses them all and a
// short one starts few. Meanwhile the calling thread takes the GIL now and
// then to run Python's signal handlers; once one raises, no task starts
// any more, and when those under way have ended the runner throws
// Interrupted. With one job no thread starts: the calling thread runs the
// tasks in order and looks for signals between them.
class InterruptibleRunner {
 public:
  explicit InterruptibleRunner(unsigned jobs) : jobs_(jobs) {}

  void run(std::size_t count, const std::function<void(std::size_t)>& task);
  TaskRunner runner();

 private:
  host::WorkerPool& pool_for(std::size_t count);
  void run_here(std::size_t count, const std::function<void(std::size_t)>& task);

  unsigned jobs_;
  unsigned threads_ = 0;
  std::unique_ptr<host::WorkerPool> pool_;
};

}  // namespace melody::python

#endif  // MELODY_PYTHON_INTERRUPTIBLE_RUNNER_H
