// The SHA-256 of a WAV file, from what it was made of.
#ifndef MELODY_PROGRAM_JOB_OUTPUT_DIGEST_H
#define MELODY_PROGRAM_JOB_OUTPUT_DIGEST_H

#include <array>
#include <cstdint>
#include <string>

#include "melody.h"

namespace melody::program {

// The hexadecimal SHA-256 of `header` followed by encode_pcm16 of
// `samples`: the bytes write_wav puts in the file. Encoded again in small
// pieces, so neither the file nor a copy of it in memory is needed.
std::string wav_sha256(const std::array<std::uint8_t, 44>& header, const SampleBuffer& samples);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_OUTPUT_DIGEST_H
