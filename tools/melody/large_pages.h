// How melody's allocations of large blocks use the threads it renders on.
#ifndef MELODY_PROGRAM_LARGE_PAGES_H
#define MELODY_PROGRAM_LARGE_PAGES_H

namespace melody::program {

// While it lives, blocks of 32 MiB and more that the constructing thread
// allocates have their pages faulted in on up to `threads` threads (at
// least 1) where the program backs them with huge pages; before and after,
// on that thread alone.
class PageTouchingThreads {
 public:
  explicit PageTouchingThreads(unsigned threads);
  ~PageTouchingThreads();
  PageTouchingThreads(const PageTouchingThreads&) = delete;
  PageTouchingThreads& operator=(const PageTouchingThreads&) = delete;

 private:
  unsigned previous_;
};

}  // namespace melody::program

#endif  // MELODY_PROGRAM_LARGE_PAGES_H
