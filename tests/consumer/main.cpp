// Parses a music file and renders it, through the installed libraries.
#include <melody.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Exits with 2 on a wrong argument count and 1 when no samples came out.
int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  std::vector<melody::Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
  melody::parse_music_file(argv[1], notes, heights, durations);
  melody::SampleBuffer samples;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // parse_music_file fills the three lists in step and throws on heights outside 0 to 8, so the
    // cast loses nothing. A duration of 5 is passed as 0.5.
    melody::append_note(samples, notes[i], static_cast<std::uint8_t>(heights[i]),
                        0.1F * static_cast<float>(durations[i]), 4);
  }
  melody::save_audio(argv[2], samples);
  std::printf("%zu notes, %zu samples\n", notes.size(), samples.size());
  return samples.empty() ? 1 : 0;
}
