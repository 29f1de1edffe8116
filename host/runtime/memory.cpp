#include "runtime/memory.h"

#include <cstdlib>  // any C library header: it defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>  // mallopt
#endif

namespace melody::host {

void reuse_freed_memory() {
#if defined(__GLIBC__)
  // Blocks up to 32 MB (glibc's largest threshold) come from the heaps, and
  // the heaps are not trimmed until 512 MB lie free at their top.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}

}  // namespace melody::host
