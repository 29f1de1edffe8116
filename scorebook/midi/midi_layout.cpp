/*
 * Splits a MIDI file into its header fields and one cursor per track chunk, without reading the
 * events inside. The header comes first because its track count decides how many chunks the loop
 * then collects. Each track's cursor keeps file offsets, so a later fault inside it can still be
 * placed in the whole file. The first failure is recorded and ends the reading.
 */
#include "midi/midi_layout.h"

#include <cstddef>
#include <cstdint>

namespace melody::detail {

namespace {

constexpr std::uint32_t header_tag = 0x4D546864;  // "MThd"
constexpr std::uint32_t track_tag = 0x4D54726B;   // "MTrk"
constexpr std::uint32_t header_data_bytes = 6;    // format, track count, division

// The division word: bit 15 clear gives ticks per quarter note; set, the
// high byte is minus the frames per second and the low byte ticks per frame.
bool decode_division(std::uint32_t word, MidiDivision& division) {
  if ((word & 0x8000U) == 0) {
    division.ticks_per_quarter = word;
    return word != 0;
  }
  division.smpte = true;
  // For the word 0xE728, 256 - 231 gives 25 frames per second, and the low byte gives 40 ticks per
  // frame.
  division.frames_per_second = 256U - (word >> 8);
  division.ticks_per_frame = word & 0xFFU;
  const std::uint32_t fps = division.frames_per_second;
  return (fps == 24 || fps == 25 || fps == 29 || fps == 30) && division.ticks_per_frame != 0;
}

// The tag and the data of the chunk at the cursor.
bool read_chunk(ByteCursor& file, std::uint32_t& tag, ByteCursor& data, MidiFault& fault) {
  const std::size_t start = file.offset();
  std::uint32_t length = 0;
  // Running out of bytes here means that the header announced more tracks than the file holds,
  // hence missing_track.
  if (!file.read_big_endian(4, tag) || !file.read_big_endian(4, length)) {
    return record_fault(fault, MidiFaultKind::missing_track, start);
  }
  if (!file.take(length, data)) {
    return record_fault(fault, MidiFaultKind::chunk_past_end, start);
  }
  return true;
}

bool read_header(ByteCursor& file, MidiLayout& layout, std::uint32_t& track_count,
                 MidiFault& fault) {
  std::uint32_t tag = 0;
  if (!file.read_big_endian(4, tag) || tag != header_tag) {
    return record_fault(fault, MidiFaultKind::missing_header, 0);
  }
  std::uint32_t length = 0;
  if (!file.read_big_endian(4, length)) {
    return record_fault(fault, MidiFaultKind::header_cut_short, 4);
  }
  if (length < header_data_bytes) {
    return record_fault(fault, MidiFaultKind::bad_header_length, 4);
  }
  // The whole announced length is taken, so a header longer than six bytes has its extra bytes
  // skipped and the next chunk is read from its true start.
  ByteCursor header(std::span<const std::uint8_t>{});
  if (!file.take(length, header)) {
    return record_fault(fault, MidiFaultKind::chunk_past_end, 0);
  }
  std::uint32_t division_word = 0;
  header.read_big_endian(2, layout.format);  // six bytes are there
  header.read_big_endian(2, track_count);
  header.read_big_endian(2, division_word);
  // Offsets from the file's start: tag 0, length 4, format 8, track count 10, division 12.
  if (layout.format > 1) {
    return record_fault(fault, MidiFaultKind::unsupported_format, 8, layout.format);
  }
  if (!decode_division(division_word, layout.division)) {
    return record_fault(fault, MidiFaultKind::bad_division, 12);
  }
  return true;
}

}  // namespace

bool read_midi_layout(ByteCursor file, MidiLayout& layout, MidiFault& fault) {
  std::uint32_t track_count = 0;
  if (!read_header(file, layout, track_count, fault)) {
    return false;
  }
  // Only track chunks count towards the total. Every pass consumes at least the eight bytes of a
  // tag and length, so a file without enough tracks ends the loop with a fault. `layout.tracks`
  // must be empty on entry.
  while (layout.tracks.size() < track_count) {
    std::uint32_t tag = 0;
    ByteCursor data(std::span<const std::uint8_t>{});
    if (!read_chunk(file, tag, data, fault)) {
      return false;
    }
    if (tag == track_tag) {
      layout.tracks.push_back(data);
    }
  }
  return true;
}

}  // namespace melody::detail
