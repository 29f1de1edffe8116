#include "midi/midi_track.h"

#include <cstddef>
#include <cstdint>

namespace melody::detail {

namespace {

constexpr std::uint8_t meta_status = 0xFF;
constexpr std::uint8_t sysex_status = 0xF0;
constexpr std::uint8_t sysex_escape_status = 0xF7;
constexpr std::uint8_t tempo_meta = 0x51;
constexpr std::uint8_t end_of_track_meta = 0x2F;
constexpr std::size_t tempo_bytes = 3;
constexpr std::size_t max_quantity_bytes = 4;  // 28 bits

// A variable-length quantity: seven bits a byte, most significant first,
// the top bit set on every byte but the last. `event_offset` is where the
// enclosing event starts, for a quantity the track's end cuts off.
bool read_quantity(ByteCursor& bytes, std::size_t event_offset, std::uint32_t& value,
                   MidiFault& fault) {
  const std::size_t start = bytes.offset();
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < max_quantity_bytes; ++i) {
    std::uint8_t byte = 0;
    if (!bytes.read_byte(byte)) {
      return record_fault(fault, MidiFaultKind::truncated_track, event_offset);
    }
    result = (result << 7) | (byte & 0x7FU);
    if ((byte & 0x80U) == 0) {
      value = result;
      return true;
    }
  }
  return record_fault(fault, MidiFaultKind::long_quantity, start);
}

bool read_data_byte(ByteCursor& bytes, std::size_t event_offset, std::uint8_t& value,
                    MidiFault& fault) {
  const std::size_t at = bytes.offset();
  if (!bytes.read_byte(value)) {
    return record_fault(fault, MidiFaultKind::truncated_track, event_offset);
  }
  if (value > 0x7F) {
    return record_fault(fault, MidiFaultKind::bad_data_byte, at);
  }
  return true;
}

// A length-prefixed body (of a meta or system-exclusive event), skipped;
// its length comes back for the caller that wants the body.
bool read_body_length(ByteCursor& bytes, std::size_t event_offset, std::uint32_t& length,
                      MidiFault& fault) {
  if (!read_quantity(bytes, event_offset, length, fault)) {
    return false;
  }
  if (bytes.remaining() < length) {
    return record_fault(fault, MidiFaultKind::truncated_track, event_offset);
  }
  return true;
}

// A meta event after its status byte. True with `interesting` set for a
// tempo change or the end of the track.
bool read_meta_event(TrackReader& reader, TrackEvent& event, bool& interesting, MidiFault& fault) {
  std::uint8_t type = 0;
  std::uint32_t length = 0;
  if (!reader.bytes.read_byte(type)) {
    return record_fault(fault, MidiFaultKind::truncated_track, event.offset);
  }
  if (!read_body_length(reader.bytes, event.offset, length, fault)) {
    return false;
  }
  if (type == tempo_meta) {
    if (length != tempo_bytes) {
      return record_fault(fault, MidiFaultKind::bad_tempo, event.offset);
    }
    reader.bytes.read_big_endian(tempo_bytes, event.tempo);  // the length was checked
    event.kind = TrackEventKind::tempo;
    interesting = true;
    return true;
  }
  reader.bytes.skip(length);
  if (type == end_of_track_meta) {
    event.kind = TrackEventKind::end_of_track;
    reader.finished = true;
    interesting = true;
  }
  return true;
}

// What a channel message of type `type` (its status's high nibble) is, if
// it is one of the kinds told apart; true then.
bool channel_event_kind(std::uint32_t type, std::uint8_t second, TrackEventKind& kind) {
  switch (type) {
    case 0x90:
      kind = second != 0 ? TrackEventKind::note_on : TrackEventKind::note_off;
      return true;
    case 0x80:
      kind = TrackEventKind::note_off;
      return true;
    case 0xB0:
      kind = TrackEventKind::control_change;
      return true;
    case 0xC0:
      kind = TrackEventKind::program_change;
      return true;
    case 0xE0:
      kind = TrackEventKind::pitch_bend;
      return true;
    default:
      return false;
  }
}

// A channel message whose status is `status` and whose first data byte,
// already read, is `first`. True with `interesting` set for a note, a
// control or program change and a pitch bend.
bool read_channel_message(TrackReader& reader, std::uint8_t status, std::uint8_t first,
                          TrackEvent& event, bool& interesting, MidiFault& fault) {
  const std::uint32_t type = status & 0xF0U;
  const bool one_data_byte = type == 0xC0 || type == 0xD0;  // program, channel pressure
  std::uint8_t second = 0;
  if (!one_data_byte && !read_data_byte(reader.bytes, event.offset, second, fault)) {
    return false;
  }
  if (channel_event_kind(type, second, event.kind)) {
    event.channel = static_cast<std::uint8_t>(status & 0x0FU);
    event.key = first;
    event.velocity = second;
    interesting = true;
  }
  return true;
}

// One whole event of any kind.
bool read_event(TrackReader& reader, TrackEvent& event, bool& interesting, MidiFault& fault) {
  ByteCursor& bytes = reader.bytes;
  event.offset = bytes.offset();
  std::uint32_t delta = 0;
  if (!read_quantity(bytes, event.offset, delta, fault)) {
    return false;
  }
  reader.tick += delta;
  event.tick = reader.tick;
  reader.last_event_offset = event.offset;

  const std::size_t status_offset = bytes.offset();
  std::uint8_t status = 0;
  if (!bytes.read_byte(status)) {
    return record_fault(fault, MidiFaultKind::truncated_track, event.offset);
  }
  if (status < 0x80) {  // a data byte: running status
    if (reader.running_status == 0) {
      return record_fault(fault, MidiFaultKind::no_running_status, status_offset);
    }
    return read_channel_message(reader, reader.running_status, status, event, interesting, fault);
  }
  if (status < 0xF0) {
    reader.running_status = status;
    std::uint8_t first = 0;
    return read_data_byte(bytes, event.offset, first, fault) &&
           read_channel_message(reader, status, first, event, interesting, fault);
  }
  // Meta and system-exclusive events leave running status as it was: only
  // another channel status replaces it, as files written by real tools
  // expect.
  if (status == meta_status) {
    return read_meta_event(reader, event, interesting, fault);
  }
  if (status == sysex_status || status == sysex_escape_status) {
    std::uint32_t length = 0;
    if (!read_body_length(bytes, event.offset, length, fault)) {
      return false;
    }
    bytes.skip(length);
    return true;
  }
  // System common and real-time messages have no place in a file: their
  // length is not given, so nothing after them can be trusted.
  return record_fault(fault, MidiFaultKind::status_not_allowed, status_offset, status);
}

}  // namespace

bool next_track_event(TrackReader& reader, TrackEvent& event, MidiFault& fault) {
  while (!reader.finished) {
    if (reader.bytes.remaining() == 0) {
      event = TrackEvent{};
      event.kind = TrackEventKind::end_of_track;
      event.tick = reader.tick;
      event.offset = reader.last_event_offset;
      reader.finished = true;
      return true;
    }
    event = TrackEvent{};
    bool interesting = false;
    if (!read_event(reader, event, interesting, fault)) {
      return false;
    }
    if (interesting) {
      return true;
    }
  }
  return record_fault(fault, MidiFaultKind::truncated_track, reader.bytes.offset());
}

}  // namespace melody::detail
