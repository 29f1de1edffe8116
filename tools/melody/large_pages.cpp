// melody's replacement of the global allocation functions, on Linux with
// glibc: blocks of 2 MiB or more are backed by transparent huge pages.
//
// A long score renders into an output buffer and a file image of a hundred
// megabytes and more, which every program starts by zeroing. With 4 KiB
// pages that is one page fault per 4 KiB, taken serially before any thread
// can work, and it costs as much as the rendering on many threads. Systems
// that grant huge pages only on request ("madvise" mode) do so through
// madvise(MADV_HUGEPAGE) on 2 MiB-aligned memory, which the C library's own
// setting for this (a tunable) can only give from the environment at
// startup. Replacing operator new is the one place that reaches every
// buffer, the libraries' included, without changing them.
//
// Every form allocates with the C library and every form of operator
// delete frees with std::free, so any new pairs with any delete. Elsewhere
// the standard allocation functions serve.
#include <cstdlib>  // any C library header: it defines __GLIBC__ on glibc

#if defined(__linux__) && defined(__GLIBC__)

#include <sys/mman.h>  // madvise

#include <cstddef>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// `size` rounded up to a multiple of `unit` (a power of two); 0 when that
// does not fit.
std::size_t round_up(std::size_t size, std::size_t unit) {
  if (size > SIZE_MAX - (unit - 1)) {
    return 0;
  }
  return (size + unit - 1) & ~(unit - 1);
}

// The memory, or nullptr. Large blocks keep the 2 MiB alignment and whole
// 2 MiB pages that the kernel needs to back them with huge pages; the
// advice is only advice, so its failure changes nothing.
void* allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) {
    size = 1;
  }
  if (size >= huge_page) {
    const std::size_t whole = round_up(size, huge_page);
    const std::size_t align = alignment > huge_page ? alignment : huge_page;
    void* memory = whole == 0 ? nullptr : std::aligned_alloc(align, whole);
    if (memory != nullptr) {
      ::madvise(memory, whole, MADV_HUGEPAGE);
    }
    return memory;
  }
  if (alignment <= alignof(std::max_align_t)) {
    return std::malloc(size);
  }
  const std::size_t whole = round_up(size, alignment);
  return whole == 0 ? nullptr : std::aligned_alloc(alignment, whole);
}

// As the standard asks: call the new-handler until the memory comes, or
// throw std::bad_alloc when there is none.
void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* memory = allocate(size, alignment)) {
      return memory;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate_or_throw(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

constexpr std::size_t plain = alignof(std::max_align_t);

std::size_t alignment_of(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size, plain); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, alignment_of(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, plain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, plain);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, alignment_of(alignment));
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}

#endif  // __linux__ && __GLIBC__
