// Small Standard MIDI Files written in a test: each track a list of
// messages after their delta times, 96 ticks a quarter note at the default
// tempo, so that a tick is 250 samples at 48000.
#ifndef MELODY_TESTS_SCOREBOOK_MIDI_FILE_BUILDER_H
#define MELODY_TESTS_SCOREBOOK_MIDI_FILE_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace melody::testing_support {

using Bytes = std::vector<std::uint8_t>;

struct TimedMessage {
  std::uint32_t delta = 0;  // ticks after the message before it
  Bytes message;
};

inline Bytes note_on(int channel, int key, int velocity) {
  return {static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(key),
          static_cast<std::uint8_t>(velocity)};
}

inline Bytes note_off(int channel, int key) {
  return {static_cast<std::uint8_t>(0x80 + channel), static_cast<std::uint8_t>(key), 0x40};
}

inline Bytes control(int channel, int controller, int value) {
  return {static_cast<std::uint8_t>(0xB0 + channel), static_cast<std::uint8_t>(controller),
          static_cast<std::uint8_t>(value)};
}

// `value` 0 to 16383, 8192 the centre.
inline Bytes pitch_bend(int channel, int value) {
  return {static_cast<std::uint8_t>(0xE0 + channel), static_cast<std::uint8_t>(value & 0x7F),
          static_cast<std::uint8_t>(value >> 7)};
}

inline Bytes program(int channel, int number) {
  return {static_cast<std::uint8_t>(0xC0 + channel), static_cast<std::uint8_t>(number)};
}

// The End of Track event, `delta` ticks after the last message.
inline Bytes track_bytes(const std::vector<TimedMessage>& messages, std::uint32_t end_delta = 0) {
  Bytes bytes;
  const auto add_delta = [&bytes](std::uint32_t delta) {
    Bytes groups{static_cast<std::uint8_t>(delta & 0x7F)};
    for (delta >>= 7; delta != 0; delta >>= 7) {
      groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (delta & 0x7F)));
    }
    bytes.insert(bytes.end(), groups.begin(), groups.end());
  };
  for (const TimedMessage& timed : messages) {
    add_delta(timed.delta);
    bytes.insert(bytes.end(), timed.message.begin(), timed.message.end());
  }
  add_delta(end_delta);
  bytes.insert(bytes.end(), {0xFF, 0x2F, 0x00});
  return bytes;
}

// Format 0 for one track, 1 for more.
inline Bytes midi_file_of(const std::vector<Bytes>& tracks, std::uint32_t division = 96) {
  const auto word = [](Bytes& bytes, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  Bytes file{'M', 'T', 'h', 'd'};
  word(file, 6, 4);
  word(file, tracks.size() == 1 ? 0 : 1, 2);
  word(file, static_cast<std::uint32_t>(tracks.size()), 2);
  word(file, division, 2);
  for (const Bytes& track : tracks) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    word(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_SCOREBOOK_MIDI_FILE_BUILDER_H
