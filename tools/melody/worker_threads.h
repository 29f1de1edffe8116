// Starting the threads that melody renders on.
#ifndef MELODY_PROGRAM_WORKER_THREADS_H
#define MELODY_PROGRAM_WORKER_THREADS_H

#include <cstddef>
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

// Runs task(0) .. task(count - 1), each once, on up to `threads` threads
// (the calling thread among them), and returns once all have finished. When
// tasks throw, the exception of the lowest index is rethrown at the end.
void run_tasks(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_WORKER_THREADS_H
