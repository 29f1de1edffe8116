// NUL bytes through the score reader and back into its messages.
#ifndef MELODY_HOST_INPUT_NUL_STAND_IN_H
#define MELODY_HOST_INPUT_NUL_STAND_IN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melody::host {

// A message ends at its first NUL byte on its way out of the library, so
// the score reader gets a stand-in byte for each NUL, one that it treats as
// it treats NUL (as any byte but a blank, a digit, '#', '+' or '-'), and the
// stand-ins in a bad line's message become NULs again, unless that line
// also held the stand-in itself. The reader takes every line that ends in
// the bytes it was given before it asks for more, so only the lines of the
// latest bytes are kept, a byte each.
class NulStandIn {
 public:
  // ASCII's SUB(stitute), rare in scores and in most binary files alike.
  static constexpr char stand_in = '\x1a';

  // Replaces the NULs among `size` bytes at `bytes` as they are read; a
  // `size` of 0 is the end.
  void replace(char* bytes, std::size_t size);

  // `message`, "Line N: ...", with line N's NULs back in place.
  std::string restored(std::string message) const;

 private:
  static constexpr std::uint8_t held_nul = 1;
  static constexpr std::uint8_t held_stand_in = 2;

  std::int64_t first_line_ = 1;         // the number of the first line in lines_
  std::vector<std::uint8_t> lines_{0};  // what each line of the latest bytes held
};

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_NUL_STAND_IN_H
