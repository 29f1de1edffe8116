// The settings of every FLAC file melody writes, in one place so that the
// program's files and the page's are the same bytes, and a whole FLAC file
// made in memory for a host without files.
#ifndef MELODY_HOST_OUTPUT_FLAC_ENCODER_H
#define MELODY_HOST_OUTPUT_FLAC_ENCODER_H

#include <FLAC/stream_encoder.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace melody::host {

// The FLAC compression level melody writes. For mono, levels 0 to 2 are
// the same (they differ in stereo only): fixed predictors, the cheapest
// that libFLAC has; level 3's LPC saves some 14 % more of a real MIDI
// file's bytes at twice the encoding time (bench/flac_output.py). Fixed
// predictors are integer arithmetic, so every target's libFLAC makes the
// same bytes of them.
inline constexpr unsigned flac_compression_level = 0;

// Sets a new `encoder` to melody's settings for a file of `samples`
// samples of `bits` bits in each of `channels` channels at `rate_hz`.
// False where libFLAC refused one.
bool set_up_flac_encoder(FLAC__StreamEncoder* encoder, unsigned channels, unsigned bits,
                         int rate_hz, std::int64_t samples);

// The FLAC file of these `count` 16-bit samples at `rate_hz` in
// `channels` channels (1, or 2 interleaved, `count` then even), given as
// the little-endian bytes that a WAV file holds: the bytes that the
// program writes to a file for them, its STREAMINFO complete with the
// length and the MD5 of the samples. Empty where libFLAC failed or memory
// ran out.
std::vector<std::uint8_t> flac_file_of_pcm16(const std::uint8_t* samples, std::size_t count,
                                             int rate_hz, unsigned channels = 1);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_FLAC_ENCODER_H
