// How far a batch got when a signal stopped it, said in one line as melody
// ends by that signal.
#ifndef MELODY_HOST_OUTPUT_STOP_REPORT_H
#define MELODY_HOST_OUTPUT_STOP_REPORT_H

#include <cstdint>

namespace melody::host {

// From now on, a SIGINT or SIGTERM that ends melody first writes
// "melody: interrupted: N written, M not started" to standard error, for a
// batch of `files` inputs.
void report_on_stop(std::int64_t files);

// An input that the batch began (rendered, skipped or failed from now on).
void count_started_input();

// An output written whole: called before its temporary file's guard ends,
// so that the count is complete when the last guard ends melody.
void count_written_output();

// Writes the line for `signal_number` when asked for; safe in a signal
// handler.
void say_how_far_it_got(int signal_number);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_STOP_REPORT_H
