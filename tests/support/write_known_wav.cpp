// Writes samples whose 16-bit values are known, and a note in two channels,
// through the shared library, for an independent WAV reader to check.
#include <cstdio>
#include <limits>

#include "melody.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: write_known_wav OUTPUT [STEREO_OUTPUT]\n");
    return 2;
  }
  melody::SampleBuffer samples = {
      0.0F, 0.5F, -0.5F, 1.0F, -1.0F, 0.25F, 2.0F, -2.0F, std::numeric_limits<float>::quiet_NaN(),
      0.1F};
  melody::append_note(samples, melody::Note::A, 4, 0.5F, 4);
  melody::save_audio(argv[1], samples);
  if (argc == 3) {
    // Half a second of A4 placed right of the centre, in two channels.
    melody::PlacedNote note{0, 22050, melody::Note::A, 4, 1.0F};
    note.pan = 32;
    melody::RenderSettings stereo;
    stereo.harmonics = 4;
    stereo.channels = 2;
    melody::save_audio(argv[2], melody::render_score({note}, 22050, stereo), stereo);
  }
  return 0;
}
