// The chunks of a Standard MIDI File: its header and its track chunks.
#ifndef SCOREBOOK_MIDI_LAYOUT_H
#define SCOREBOOK_MIDI_LAYOUT_H

#include <cstdint>
#include <vector>

#include "midi/byte_cursor.h"
#include "midi/midi_fault.h"

namespace melody::detail {

// The header's time division: ticks per quarter note, or SMPTE frames per
// second (24, 25, 29 for 30000/1001, 30) and ticks per frame.
struct MidiDivision {
  bool smpte = false;
  std::uint32_t ticks_per_quarter = 0;  // 1 to 32767 when not SMPTE
  std::uint32_t frames_per_second = 0;  // 24, 25, 29 or 30 when SMPTE
  std::uint32_t ticks_per_frame = 0;    // 1 to 255 when SMPTE
};

struct MidiLayout {
  std::uint32_t format = 0;  // 0 or 1
  MidiDivision division;
  std::vector<ByteCursor> tracks;  // the data of each MTrk chunk, in file order
};

// Reads the header chunk and as many MTrk chunks as the header announces,
// skipping chunks of other types; bytes after the last track are ignored.
bool read_midi_layout(ByteCursor file, MidiLayout& layout, MidiFault& fault);

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_LAYOUT_H
