#include "synthesis/output_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>  // madvise, MADV_HUGEPAGE
#endif

namespace melody::detail {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The 2 MiB pages inside [begin, begin + bytes), advised to be huge; the
// advice changes no byte and its failure nothing at all.
void advise_huge_pages(void* begin, std::size_t bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + huge - 1) & ~(huge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(huge - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}
#else
void advise_huge_pages(void*, std::size_t) {}
#endif

}  // namespace

SampleBuffer silent_output(std::size_t count) {
  SampleBuffer out;
  out.reserve(count);  // taken, not yet touched
  advise_huge_pages(out.data(), count * sizeof(float));
  out.resize(count, 0.0F);
  return out;
}

}  // namespace melody::detail
