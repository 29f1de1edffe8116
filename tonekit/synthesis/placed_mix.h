// The steps that every mix of placed notes shares: the arguments' checks,
// the samples a note reaches, the notes no other reaches and the rounded
// multiply-add of one term.
#ifndef TONEKIT_SYNTHESIS_PLACED_MIX_H
#define TONEKIT_SYNTHESIS_PLACED_MIX_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"

namespace melody::detail {

// render_score's checks, made before any synthesis.
// `caller` names the public function in the messages. A render of
// `channels` 2 holds at most max_wav_samples / 2 frames.
void check_render_arguments(const std::string& caller, const std::vector<PlacedNote>& notes,
                            std::int64_t length, const TaskRunner& run_tasks,
                            std::int32_t channels = 1);

// The output samples a note reaches: [start, end), cut at the output's end.
inline std::int64_t visible_end(const PlacedNote& note, std::int64_t length) {
  return note.start >= length ? note.start
                              : note.start + std::min(note.length, length - note.start);
}

// out[i] = out[i] + gain * samples[i], the product rounded to float first.
inline void add_scaled(float* out, const float* samples, std::size_t count, float gain) {
  for (std::size_t i = 0; i < count; ++i) {
    const float term = gain * samples[i];
    out[i] = out[i] + term;
  }
}

// The share of a note's gain that each channel of a render of two hears.
struct PanGains {
  float left = 1.0F;
  float right = 1.0F;
};

// The constant-power pan law, on the correctly rounded sine: with
// q = clamp(pan + 64, 1, 127) - 1, right = sine((q * H) / 126) and
// left = sine(((126 - q) * H) / 126), H being pi / 2 rounded to float,
// each step rounded to float. Pans -64 and -63 are both hard left (a MIDI
// pan of 0 is 1's), 63 hard right, 0 both sine(H / 2).
PanGains pan_gains(std::int8_t pan);

// A placed note's gain in each channel: gain * left and gain * right, each
// product rounded to float.
inline PanGains channel_gains(const PlacedNote& note) {
  const PanGains pan = pan_gains(note.pan);
  return {note.gain * pan.left, note.gain * pan.right};
}

// The same multiply-add into two interleaved channels: out[2i] (left)
// takes gains.left * samples[i], out[2i + 1] (right) gains.right *
// samples[i]. In blocks of eight frames, the products first and then the
// sums, which g++ and clang both vectorise (a plain loop of frames costs
// a fifth more); each sample's operations are the same.
inline void add_scaled_stereo(float* out, const float* samples, std::size_t count, PanGains gains) {
  constexpr std::size_t block = 8;
  const std::size_t whole = count - count % block;
  for (std::size_t i = 0; i < whole; i += block) {
    float left[block];
    float right[block];
    for (std::size_t k = 0; k < block; ++k) {
      left[k] = gains.left * samples[i + k];
      right[k] = gains.right * samples[i + k];
    }
    float* frames = out + 2 * i;
    for (std::size_t k = 0; k < block; ++k) {
      frames[2 * k] = frames[2 * k] + left[k];
      frames[2 * k + 1] = frames[2 * k + 1] + right[k];
    }
  }
  for (std::size_t i = whole; i < count; ++i) {
    const float left = gains.left * samples[i];
    const float right = gains.right * samples[i];
    out[2 * i] = out[2 * i] + left;
    out[2 * i + 1] = out[2 * i + 1] + right;
  }
}

// create_note's running maximum, carried from one stretch to the next.
inline float larger_peak(float peak, float candidate) {
  return candidate > peak ? candidate : peak;
}

// For each heard note in list order (`heard` holds their indices in
// `notes`), whether no other heard note reaches any of its samples.
std::vector<char> alone_in_output(const std::vector<PlacedNote>& notes,
                                  const std::vector<std::size_t>& heard, std::int64_t length);

// Tasks of `size` samples that cover `samples`.
inline std::size_t task_count(std::int64_t samples, std::int64_t size) {
  return static_cast<std::size_t>((samples + size - 1) / size);
}

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_PLACED_MIX_H
