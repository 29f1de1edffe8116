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
// A fresh huge page is cleared by the kernel when it is first touched,
// which for a block of a hundred megabytes takes tens of milliseconds on one
// thread; blocks of 32 MiB and more are therefore touched on as many
// threads as the allocating thread renders on (see large_pages.h) before
// they are handed out.
//
// Every form allocates with the C library and every form of operator
// delete frees with std::free, so any new pairs with any delete. Elsewhere
// the standard allocation functions serve.
#include "large_pages.h"

#include <algorithm>
#include <cstdlib>  // any C library header: it defines __GLIBC__ on glibc

namespace {

// How many threads the allocations of this thread may touch pages on.
thread_local unsigned touching_threads = 1;

}  // namespace

namespace melody::program {

PageTouchingThreads::PageTouchingThreads(unsigned threads) : previous_(touching_threads) {
  touching_threads = std::max(1U, threads);
}

PageTouchingThreads::~PageTouchingThreads() { touching_threads = previous_; }

}  // namespace melody::program

#if defined(__linux__) && defined(__GLIBC__)

#include <sys/mman.h>  // madvise

#include <cstddef>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// Blocks from this size on are touched on several threads, each taking at
// least this much.
constexpr std::size_t shared_touch_size = std::size_t{32} << 20;
constexpr std::size_t touch_share = std::size_t{8} << 20;

// Smaller than any page the system uses, so every page is touched.
constexpr std::size_t touch_stride = 4096;

void touch_pages(char* begin, std::size_t size) {
  for (std::size_t offset = 0; offset < size; offset += touch_stride) {
    begin[offset] = 0;  // the block's content is not yet anyone's
  }
}

// Touches [memory, memory + size), `size` a multiple of huge_page, in
// shares of whole huge pages on up to touching_threads threads, when there
// are several threads and enough to share. A thread that cannot be started
// leaves its share to the calling thread.
void touch_block(void* memory, std::size_t size) {
  char* const begin = static_cast<char*>(memory);
  const std::size_t shares = std::min<std::size_t>(touching_threads, size / touch_share);
  if (size < shared_touch_size || shares <= 1) {
    return;  // left to fault in where it is used
  }
  const std::size_t share = (size / huge_page + shares - 1) / shares * huge_page;
  std::vector<std::thread> helpers;
  std::size_t done = share;  // the calling thread's own share comes last
  try {
    helpers.reserve(shares - 1);
    for (; done < size; done += share) {
      helpers.emplace_back(touch_pages, begin + done, std::min(share, size - done));
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (done < size) {
    touch_pages(begin + done, size - done);
  }
  touch_pages(begin, std::min(share, size));
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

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
    const std::size_t align = alignment > huge_page ? alignment : huge_page;
    const std::size_t whole = round_up(size, align);  // a multiple of huge_page too
    void* memory = whole == 0 ? nullptr : std::aligned_alloc(align, whole);
    if (memory != nullptr) {
      ::madvise(memory, whole, MADV_HUGEPAGE);
      touch_block(memory, whole);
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
