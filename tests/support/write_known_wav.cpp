// Writes samples whose 16-bit values are known, through the shared library,
// for an independent WAV reader to check.
#include <cstdio>
#include <limits>

#include "melody.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_known_wav OUTPUT\n");
    return 2;
  }
  melody::SampleBuffer samples = {
      0.0F, 0.5F, -0.5F, 1.0F, -1.0F, 0.25F, 2.0F, -2.0F, std::numeric_limits<float>::quiet_NaN(),
      0.1F};
  melody::append_note(samples, melody::Note::A, 4, 0.5F, 4);
  melody::save_audio(argv[1], samples);
  return 0;
}
