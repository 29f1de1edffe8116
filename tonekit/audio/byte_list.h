// The bytes of one whole encoded file, as the encoder fills them and the
// file writer writes them.
#ifndef TONEKIT_AUDIO_BYTE_LIST_H
#define TONEKIT_AUDIO_BYTE_LIST_H

#include <cstdint>
#include <vector>

namespace melody::detail {

using ByteList = std::vector<std::uint8_t>;

}  // namespace melody::detail

#endif  // TONEKIT_AUDIO_BYTE_LIST_H
