// How a score's lines end, seen as its bytes are read.
#ifndef MELODY_HOST_INPUT_LINE_ENDS_H
#define MELODY_HOST_INPUT_LINE_ENDS_H

#include <cstddef>

namespace melody::host {

// Whether a score ends its lines in carriage returns alone, as old Mac
// files did, so that it reads as one line: no line feed at all, and text
// after a carriage return.
class LineEnds {
 public:
  void see(const char* bytes, std::size_t size);
  bool cr_only() const { return !line_feed_ && text_after_return_; }

 private:
  bool line_feed_ = false;
  bool after_return_ = false;
  bool text_after_return_ = false;
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_LINE_ENDS_H
