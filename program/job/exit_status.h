// The exit statuses of melody, named once.
#ifndef MELODY_PROGRAM_JOB_EXIT_STATUS_H
#define MELODY_PROGRAM_JOB_EXIT_STATUS_H

namespace melody::program {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;  // an input, an output or the system failed
inline constexpr int exit_usage = 2;    // the command line is wrong

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_EXIT_STATUS_H
