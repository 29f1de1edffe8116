// Prints what the shared library reads from a MIDI file, for the test that
// compares it with mido: a line "<length> <dropped_percussion>
// <dropped_out_of_range>", then a line "<start> <length> <note> <height>
// <gain bits in hex>" per note. On a read error, the message on standard
// error and exit status 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "melody.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dump_midi_notes FILE.mid\n");
    return 2;
  }
  try {
    const melody::MidiScore score = melody::read_midi_file(argv[1]);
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
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
