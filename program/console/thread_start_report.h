// Threads that did not start, said once a process.
#ifndef MELODY_PROGRAM_CONSOLE_THREAD_START_REPORT_H
#define MELODY_PROGRAM_CONSOLE_THREAD_START_REPORT_H

#include "runtime/worker_threads.h"

namespace melody::program {

// Says on standard error, once a process, that a pool started fewer
// threads than it wanted; nothing when it started them all.
void report_thread_start(const host::WorkerPool& pool);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_CONSOLE_THREAD_START_REPORT_H
