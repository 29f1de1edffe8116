// A signal that asked melody to stop, as every thread sees it.
#ifndef MELODY_HOST_RUNTIME_STOP_REQUEST_H
#define MELODY_HOST_RUNTIME_STOP_REQUEST_H

namespace melody::host {

// Records `signal_number` as the reason to stop, unless one is recorded
// already; safe in a signal handler.
void request_stop(int signal_number);

// The signal that asked melody to stop, or 0. From then on no thread takes
// new work or says anything more; the process ends by that signal once the
// temporary files are gone (output/temporary_files.h).
int stop_signal();

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_STOP_REQUEST_H
