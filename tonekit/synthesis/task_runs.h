// Running a set of tasks on a host's runner, with failures kept bounded.
#ifndef TONEKIT_SYNTHESIS_TASK_RUNS_H
#define TONEKIT_SYNTHESIS_TASK_RUNS_H

#include <cstddef>
#include <functional>

#include "melody.h"

namespace melody::detail {

// Runs task(0) .. task(count - 1) on `run_tasks`. Once a task has failed,
// the tasks that start after it return at once. Of the tasks that failed,
// the one with the lowest number has its exception rethrown once the
// runner returns; only that one is kept, so that a run in which every task
// runs out of memory holds one exception, not one per task (each held copy
// may sit in the runtime's small emergency pool, and an empty pool
// terminates the next throw). A runner that left a task out is a fault of
// the host: std::logic_error.
void run_all(const TaskRunner& run_tasks, std::size_t count,
             const std::function<void(std::size_t)>& task);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_TASK_RUNS_H
