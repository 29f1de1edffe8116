// Temporary files that a melody killed on its way left behind (kill -9, a
// job manager's KILL), told apart from those of melody processes that
// still run.
#ifndef MELODY_HOST_OUTPUT_STALE_TEMPORARIES_H
#define MELODY_HOST_OUTPUT_STALE_TEMPORARIES_H

#include <cstddef>
#include <string>

namespace melody::host {

// What a temporary file's name carries after its process id and counter
// so that another run can tell whether its process is gone:
// ".<start>-<machine>", the process's start time (in the system's clock
// ticks since boot) and 16 hexadecimal digits of the machine's boot and
// process-id namespace. Empty where the system cannot say these; such
// names are never taken for stale.
const std::string& temporary_name_mark();

// Removes from `directory` every regular file named as melody names its
// temporary files (".<name>.<pid>-<n>.<start>-<machine>.tmp") whose mark
// is of this machine's boot and namespace and whose process is gone: no
// process has its id, or the one that has it started at another time.
// Another machine's files (a shared file system), a live process's and
// any other name are left alone. How many it removed.
std::size_t remove_stale_temporaries(const std::string& directory);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_STALE_TEMPORARIES_H
