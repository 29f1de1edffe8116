/*
 * Turns a recorded MIDI reading fault into a short English message. The kind picks the text, and
 * detail is used only for the format number and the status byte. The offset is left out, so a
 * caller that wants to name the place must add it.
 */
#include "midi/midi_fault.h"

#include <cstdint>
#include <string>

namespace melody::detail {

namespace {

// Shows the low eight bits as exactly two digits: 0xF4 picks digits 15 and 4 for "0xF4", and 5
// gives "0x05".
std::string hex_byte(std::uint32_t value) {
  constexpr const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(value >> 4) & 0xFU] + digits[value & 0xFU];
}

}  // namespace

std::string describe_midi_fault(const MidiFault& fault) {
  // Without a default label, compilers that warn about unhandled enumerators can point out a new
  // kind that has no text.
  switch (fault.kind) {
    case MidiFaultKind::file_too_large:
      return "file larger than " + std::to_string(max_midi_file_bytes) + " bytes";
    case MidiFaultKind::missing_header:
      return "missing MThd header";
    case MidiFaultKind::header_cut_short:
      return "header cut short";
    case MidiFaultKind::bad_header_length:
      return "header length below 6";
    case MidiFaultKind::chunk_past_end:
      return "chunk length past the end";
    case MidiFaultKind::unsupported_format:
      return "format " + std::to_string(fault.detail) + " not supported";
    case MidiFaultKind::bad_division:
      return "bad time division";
    case MidiFaultKind::missing_track:
      return "missing track";
    case MidiFaultKind::truncated_track:
      return "truncated track";
    case MidiFaultKind::long_quantity:
      return "variable-length quantity longer than 4 bytes";
    case MidiFaultKind::no_running_status:
      return "data byte without running status";
    case MidiFaultKind::bad_data_byte:
      return "data byte above 127";
    case MidiFaultKind::status_not_allowed:
      return "status byte " + hex_byte(fault.detail) + " not allowed in a track";
    case MidiFaultKind::bad_tempo:
      return "tempo event not 3 bytes long";
    case MidiFaultKind::time_too_late:
      return "event later than a WAV file lasts";
  }
  // Reached only if kind holds a value that is none of the enumerators.
  return "unreadable";
}

}  // namespace melody::detail
