// RIFF/WAVE encoding of a clip as 16-bit PCM with the canonical 44-byte header.
#ifndef TONEKIT_AUDIO_WAV_ENCODER_H
#define TONEKIT_AUDIO_WAV_ENCODER_H

#include <cstdint>

#include "audio/audio_clip.h"
#include "audio/byte_list.h"
#include "melody.h"  // SampleRate

namespace melody::detail {

inline constexpr auto wav_header_size = static_cast<std::uint32_t>(::melody::wav_header_size);

// Throws std::invalid_argument("<function>: sample rate N is outside 8000
// to 192000"): no file claims a rate nothing renders at.
void check_wav_rate(SampleRate rate, const char* function);

// Clamp to [-1, 1] (NaN passes), scale by 32767 in single precision and
// truncate toward zero; NaN gives 0.
std::int16_t sample_to_pcm16(float sample);

// The same rule for 24 bits: clamp, scale by 8388607 in single precision,
// truncate toward zero; NaN gives 0.
std::int32_t sample_to_pcm24(float sample);

// True when `frames` frames of `channel_count` 16-bit samples fit the
// 16-bit channel field and the 32-bit RIFF and data size fields.
bool wav_sizes_fit(std::uint64_t frames, std::uint64_t channel_count);

// Appends the complete file to `bytes`, which callers pass empty, and runs
// the size check. False, after writing "ERROR: Incorrect file or data chunk
// size." to stderr when report_errors is set, when the check fails or the
// sizes cannot be written. Clips this system never builds (bit depth other
// than 16, a text chunk, a channel shorter than the first) are refused
// silently before anything is appended.
bool encode_wav(const AudioClip& clip, ByteList& bytes);

}  // namespace melody::detail

#endif  // TONEKIT_AUDIO_WAV_ENCODER_H
