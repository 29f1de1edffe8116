// Prints what the shared library reads from a MIDI file, for the test that
// compares it with mido: a line "<length> <dropped_percussion>
// <dropped_out_of_range>", then a line "<start> <length> <note> <height>
// <gain bits in hex>" per note. On a read error, the message on standard
// error and exit status 1.
//
// With a rate and "played" after the file, the file is read as it was
// played at that rate: the first line adds <dropped_above_nyquist>, a
// second gives the pitch bends, the control changes 7, 10, 11, 64, 6, 38,
// 100 and 101 and the program changes counted as ignored, and each note's
// line adds its bend, pan, track, channel, key, velocity and release.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "melody.h"

namespace {

void print_plain(const melody::MidiScore& score) {
  std::printf("%lld %lld %lld\n", static_cast<long long>(score.length),
              static_cast<long long>(score.dropped_percussion),
              static_cast<long long>(score.dropped_out_of_range));
  for (const melody::PlacedNote& note : score.notes) {
    std::uint32_t gain_bits = 0;
    std::memcpy(&gain_bits, &note.gain, sizeof gain_bits);
    std::printf("%lld %lld %d %d %08x\n", static_cast<long long>(note.start),
                static_cast<long long>(note.length), static_cast<int>(note.note),
                static_cast<int>(note.height), static_cast<unsigned>(gain_bits));
  }
}

void print_played(const melody::MidiScore& score) {
  std::printf("%lld %lld %lld %lld\n", static_cast<long long>(score.length),
              static_cast<long long>(score.dropped_percussion),
              static_cast<long long>(score.dropped_out_of_range),
              static_cast<long long>(score.dropped_above_nyquist));
  std::printf("%lld", static_cast<long long>(score.ignored.pitch_bends));
  for (const int controller : {7, 10, 11, 64, 6, 38, 100, 101}) {
    std::printf(" %lld", static_cast<long long>(
                             score.ignored.control_changes[static_cast<std::size_t>(controller)]));
  }
  std::printf(" %lld\n", static_cast<long long>(score.ignored.program_changes));
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    const melody::PlacedNote& note = score.notes[i];
    const melody::NoteOrigin& origin = score.origins[i];
    std::uint32_t gain_bits = 0;
    std::memcpy(&gain_bits, &note.gain, sizeof gain_bits);
    std::printf("%lld %lld %d %d %08x %d %d %u %d %d %d %lld\n", static_cast<long long>(note.start),
                static_cast<long long>(note.length), static_cast<int>(note.note),
                static_cast<int>(note.height), static_cast<unsigned>(gain_bits),
                static_cast<int>(note.bend), static_cast<int>(note.pan),
                static_cast<unsigned>(origin.track), static_cast<int>(origin.channel),
                static_cast<int>(origin.key), static_cast<int>(origin.velocity),
                static_cast<long long>(origin.release));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool played = argc == 4 && std::string(argv[3]) == "played";
  if (argc != 2 && !played) {
    std::fprintf(stderr, "usage: dump_midi_notes FILE.mid [RATE played]\n");
    return 2;
  }
  try {
    if (played) {
      melody::RenderSettings settings;
      settings.rate = melody::SampleRate{static_cast<std::int32_t>(std::atoi(argv[2]))};
      settings.performance = 1;
      print_played(melody::read_midi_file(argv[1], settings));
    } else {
      print_plain(melody::read_midi_file(argv[1]));
    }
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
