// Any bytes as a MIDI file: no crash, a known message on failure, and on
// success notes in range, sorted by start and inside the score's length.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"

namespace {

bool known_message(const std::string& message) {
  const std::string prefix = "read_midi_bytes: ";
  const std::string suffix = " of \"fuzz.mid\"";
  return message.size() > prefix.size() + suffix.size() &&
         message.compare(0, prefix.size(), prefix) == 0 &&
         message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         message.find(" at byte ") != std::string::npos;
}

bool valid_score(const melody::MidiScore& score, std::size_t size) {
  if (score.length < 0 || score.length > melody::max_wav_samples || score.dropped_percussion < 0 ||
      score.dropped_out_of_range < 0 ||
      score.notes.size() > size / 3) {  // a note-on takes three bytes at least
    return false;
  }
  std::int64_t previous_start = 0;
  for (const melody::PlacedNote& note : score.notes) {
    const auto pitch = static_cast<std::int32_t>(note.note);
    if (note.start < previous_start || note.length < 1 || note.length > score.length - note.start ||
        pitch < 0 || pitch > 11 || note.height > 8 || !(note.gain > 0.0F && note.gain <= 1.0F)) {
      return false;
    }
    previous_start = note.start;
  }
  return true;
}

// Read as it was played: every key, heights 0 to 9, a gain that volume or
// expression 0 makes 0, bends within the widest range an octave down, and
// releases within their notes.
bool valid_played_score(const melody::MidiScore& score, std::size_t size) {
  constexpr std::int32_t widest_bend = 8192 * 12827 + 8192 * 1200;
  if (score.length < 0 || score.length > melody::max_wav_samples || score.dropped_percussion < 0 ||
      score.dropped_out_of_range != 0 || score.dropped_above_nyquist < 0 ||
      score.notes.size() > size / 3 || score.origins.size() != score.notes.size()) {
    return false;
  }
  std::int64_t previous_start = 0;
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const melody::PlacedNote& note = score.notes[i];
    const melody::NoteOrigin& origin = score.origins[i];
    const auto pitch = static_cast<std::int32_t>(note.note);
    if (note.start < previous_start || note.length < 1 || note.length > score.length - note.start ||
        pitch < 0 || pitch > 11 || note.height > 9 || !(note.gain >= 0.0F && note.gain <= 1.0F) ||
        note.bend < -widest_bend || note.bend > widest_bend || note.pan < -64 || note.pan > 63 ||
        origin.key > 127 || origin.velocity < 1 || origin.velocity > 127 ||
        origin.release < note.start || origin.release > note.start + note.length) {
      return false;
    }
    previous_start = note.start;
  }
  return true;
}

// Read with instruments: the played reading's notes (those off channel
// 10) in their order, each with its program's family, and channel 10's
// keys 12 to 119 as drums of any length, no bend and their key's note.
bool valid_instrument_score(const melody::MidiScore& score, const melody::MidiScore& played) {
  if (score.length != played.length || score.dropped_percussion != 0 ||
      score.dropped_above_nyquist != played.dropped_above_nyquist ||
      score.origins.size() != score.notes.size()) {
    return false;
  }
  std::size_t next = 0;  // in played.notes
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    melody::PlacedNote note = score.notes[i];
    const melody::NoteOrigin& origin = score.origins[i];
    if (origin.channel == 9) {
      const auto key =
          static_cast<std::int32_t>((note.height + 1) * 12 + static_cast<std::int32_t>(note.note));
      if (note.timbre != melody::drum_kit_timbre || key != origin.key || key < 12 || key > 119 ||
          note.bend != 0 || note.length < 0 || note.length > score.length - note.start) {
        return false;
      }
      continue;
    }
    if (next == played.notes.size() || note.timbre != 1 + origin.program / 8) {
      return false;
    }
    const melody::PlacedNote& expected = played.notes[next];
    const melody::NoteOrigin& expected_origin = played.origins[next];
    ++next;
    if (note.start != expected.start || note.length != expected.length ||
        note.note != expected.note || note.height != expected.height ||
        !(note.gain == expected.gain) || note.bend != expected.bend || note.pan != expected.pan ||
        origin.track != expected_origin.track || origin.channel != expected_origin.channel ||
        origin.program != expected_origin.program || origin.key != expected_origin.key ||
        origin.release != expected_origin.release) {
      return false;
    }
  }
  return next == played.notes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  melody::RenderSettings played;
  played.performance = 1;
  try {
    if (!valid_score(melody::read_midi_bytes(bytes, "fuzz.mid"), size)) {
      std::abort();
    }
  } catch (const std::runtime_error& error) {
    if (!known_message(error.what())) {
      std::abort();
    }
  }
  melody::RenderSettings instruments;
  instruments.instruments = 1;
  try {
    const melody::MidiScore score = melody::read_midi_bytes(bytes, "fuzz.mid", played);
    if (!valid_played_score(score, size) ||
        !valid_instrument_score(melody::read_midi_bytes(bytes, "fuzz.mid", instruments), score)) {
      std::abort();
    }
  } catch (const std::runtime_error& error) {
    if (!known_message(error.what())) {
      std::abort();
    }
    // Both readings refuse a file alike.
    try {
      melody::read_midi_bytes(bytes, "fuzz.mid", instruments);
      std::abort();
    } catch (const std::runtime_error& again) {
      if (std::string(again.what()) != error.what()) {
        std::abort();
      }
    }
  }
  return 0;
}
