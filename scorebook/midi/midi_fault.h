// Why reading a MIDI file failed, and where.
#ifndef SCOREBOOK_MIDI_FAULT_H
#define SCOREBOOK_MIDI_FAULT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "melody.h"  // max_midi_file_bytes

namespace melody::detail {

enum class MidiFaultKind {
  file_too_large,
  missing_header,
  header_cut_short,  // the file ends inside the header's length field
  bad_header_length,
  chunk_past_end,
  unsupported_format,  // detail: the format number
  bad_division,
  missing_track,
  truncated_track,
  long_quantity,
  no_running_status,
  bad_data_byte,
  status_not_allowed,  // detail: the status byte
  bad_tempo,
  time_too_late,
};

struct MidiFault {
  MidiFaultKind kind = MidiFaultKind::missing_header;
  std::size_t offset = 0;  // file offset where reading failed
  std::uint32_t detail = 0;
};

// Records a fault and returns false, for `return record_fault(...)` in readers.
inline bool record_fault(MidiFault& fault, MidiFaultKind kind, std::size_t offset,
                         std::uint32_t detail = 0) {
  fault = MidiFault{kind, offset, detail};
  return false;
}

// What went wrong, without the place: "truncated track".
std::string describe_midi_fault(const MidiFault& fault);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_FAULT_H
