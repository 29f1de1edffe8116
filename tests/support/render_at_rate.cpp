// Renders a score or a MIDI file at a sample rate with the libraries'
// whole-list functions, as a reference for the program's streamed render:
//   render_at_rate INPUT RATE OUTPUT
// A score is placed at 0.25 s a step, and every note has 8 partials, the
// program's defaults.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "melody.h"

namespace {

bool is_midi(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char tag[4] = {};
  in.read(tag, 4);
  return in.gcount() == 4 && std::string(tag, 4) == "MThd";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: render_at_rate INPUT RATE OUTPUT\n", stderr);
    return 2;
  }
  try {
    const std::string input = argv[1];
    const melody::SampleRate rate{static_cast<std::int32_t>(std::stol(argv[2]))};
    melody::Schedule schedule;
    if (is_midi(input)) {
      melody::MidiScore midi = melody::read_midi_file(input, rate);
      schedule.notes = std::move(midi.notes);
      schedule.length = midi.length;
    } else {
      schedule = melody::schedule_score(melody::read_score_file(input), 0.25, rate);
    }
    const melody::SampleBuffer samples =
        melody::render_score(schedule.notes, schedule.length, 8, rate);
    const std::vector<std::uint8_t> wav = melody::encode_wav_file(samples, rate);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    return out ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "render_at_rate: %s\n", failure.what());
    return 1;
  }
}
