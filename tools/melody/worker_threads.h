// Starting the threads that melody renders on.
#ifndef MELODY_PROGRAM_WORKER_THREADS_H
#define MELODY_PROGRAM_WORKER_THREADS_H

#include <functional>

namespace melody::program {

// The CPUs this process may run on (its affinity mask where the system has
// one), at least 1.
unsigned available_cpus();

// Runs `work` on the calling thread and on `threads - 1` more, and returns
// once every run has returned; `work` must not throw. A thread that cannot
// be started is not an error: the work runs on those that did start, and
// standard error says so once per process.
void run_on_threads(unsigned threads, const std::function<void()>& work);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_WORKER_THREADS_H
