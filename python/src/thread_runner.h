// The threads that one call of the Python package renders on.
#ifndef MELODY_PYTHON_THREAD_RUNNER_H
#define MELODY_PYTHON_THREAD_RUNNER_H

#include <cstddef>
#include <functional>

#include "melody.h"

namespace melody::python {

// Runs task(0) .. task(count - 1) on the calling thread and up to
// `threads - 1` threads started for this list alone, never more threads
// than tasks. A thread that cannot be started leaves its share to the
// others. The first exception by task number is rethrown at the end.
void run_on_threads(unsigned threads, std::size_t count,
                    const std::function<void(std::size_t)>& task);

// run_on_threads in the form render_score takes.
TaskRunner thread_runner(unsigned threads);

}  // namespace melody::python

#endif  // MELODY_PYTHON_THREAD_RUNNER_H
