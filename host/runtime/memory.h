// How melody asks the C library to keep and reuse freed memory.
#ifndef MELODY_HOST_RUNTIME_MEMORY_H
#define MELODY_HOST_RUNTIME_MEMORY_H

namespace melody::host {

// Every file renders into fresh buffers of some megabytes. Handing those
// back to the system and faulting them in again costs more than the
// rendering of a short file, and unmapping memory stalls every thread of
// the process, so a batch on many threads stops scaling. Keeps such blocks
// in the allocator's heaps for reuse where the C library allows it.
void reuse_freed_memory();

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_MEMORY_H
