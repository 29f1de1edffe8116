// A read position in a run of outside bytes. Every read is checked against
// the end, and every position is reported as an offset into the whole file.
#ifndef SCOREBOOK_BYTE_CURSOR_H
#define SCOREBOOK_BYTE_CURSOR_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace melody::detail {

class ByteCursor {
 public:
  // `first_offset` is the file offset of bytes[0].
  explicit ByteCursor(std::span<const std::uint8_t> bytes, std::size_t first_offset = 0)
      : bytes_(bytes), first_offset_(first_offset) {}

  // The file offset of the next byte to read.
  std::size_t offset() const { return first_offset_ + position_; }
  std::size_t remaining() const {
    assert(position_ <= bytes_.size());  // every read was checked against the end
    return bytes_.size() - position_;
  }

  bool read_byte(std::uint8_t& value) {
    if (remaining() < 1) {
      return false;
    }
    value = bytes_[position_];
    ++position_;
    return true;
  }

  // A big-endian unsigned integer of `width` bytes, 1 to 4.
  bool read_big_endian(std::size_t width, std::uint32_t& value) {
    if (width < 1 || width > 4 || remaining() < width) {
      return false;
    }
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < width; ++i) {
      result = (result << 8) | bytes_[position_ + i];
    }
    position_ += width;
    value = result;
    return true;
  }

  bool skip(std::size_t count) {
    if (remaining() < count) {
      return false;
    }
    position_ += count;
    return true;
  }

  // The next `count` bytes as a cursor of their own; this one moves past them.
  bool take(std::size_t count, ByteCursor& part) {
    if (remaining() < count) {
      return false;
    }
    part = ByteCursor(bytes_.subspan(position_, count), offset());
    position_ += count;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t first_offset_ = 0;
  std::size_t position_ = 0;
};

}  // namespace melody::detail

#endif  // SCOREBOOK_BYTE_CURSOR_H
