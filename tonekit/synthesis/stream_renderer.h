// Mixing placed notes in time order and handing the output on as soon as
// it is final, in tasks that a host may run on several threads.
#ifndef TONEKIT_SYNTHESIS_STREAM_RENDERER_H
#define TONEKIT_SYNTHESIS_STREAM_RENDERER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "melody.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {

// How a streamed render cuts its work and how much it holds. The output is
// made in rounds of whole stretches, from its start to its end. A round
// takes in the notes that start in it, by start (list order among equal
// starts); once it is mixed, no note still to come reaches it, so it is
// final and handed on. Each stretch adds the notes that reach it in list
// order, so every sample is render_score's whatever the round and the
// runner.
//
// A step renders the next round's new notes while the round before is
// mixed and the one before that handed on. The first rounds are one
// stretch, then two, doubling up to `round_stretches`, so that the first
// samples come soon. A round ends before a note that would take its new
// renderings beyond `window_bytes` or `window_notes`.
//
// Notes are rendered whole and shared as render_score does; one longer
// than a piece is rendered in pieces, a task each. One whose samples alone
// exceed `window_bytes` is held too while the notes sounding at once, it
// among them, and those kept for later hold at most `hold_bytes`;
// otherwise it is made twice: its peak is found in pieces when it starts,
// and each slice that hears it makes its samples again as it is mixed.
// Each stretch is mixed in slices of `mix_slice` samples, a task each, so
// that a round of one stretch still gives every thread work. Memory is
// thus the notes sounding at once (each at most `window_bytes`, or within
// `hold_bytes`), those kept for later placements, two windows of new
// renderings and two rounds of output: 8 MiB + 8 MiB + 32 MiB + 64 MiB at
// most by default, plus what overlapping notes hold, whatever the length;
// and, for a mix to be divided (stream_divided_in_layout), the whole mix
// where it fits `hold_bytes`.
struct StreamLayout {
  std::int64_t stretch = std::int64_t{1} << 15;       // samples, about 0.74 s
  std::int64_t piece = std::int64_t{1} << 18;         // samples, about 5.9 s
  std::int64_t round_stretches = 64;                  // about 48 s
  std::int64_t window_bytes = std::int64_t{4} << 20;  // new renderings of a round
  std::size_t window_notes = 1024;                    // notes a round takes in
  std::int64_t kept_bytes = std::int64_t{64} << 20;   // cap on notes kept for later
  bool share = true;  // placements of the same note share one rendering
  std::int64_t mix_slice = std::int64_t{1} << 12;    // samples a mixing task adds
  std::int64_t hold_bytes = std::int64_t{96} << 20;  // held notes, where a huge one is kept
};

// Mixes `notes` as render_score does and hands the mix, divided by
// `divisor` (1.0F: as it is, anything else above 1.0), to `sink` in order
// as each round becomes final. Returns the peak magnitude of the mix
// before the division. Every field of `layout` at least 1, kept_bytes and
// hold_bytes at least 0. `caller` names the public function in the messages. The notes
// are rendered at `rate`, in `channels` 1 or 2: for two the sink takes
// interleaved samples, two a frame, the layout's sizes staying in frames.
// Adds the samples of notes synthesised (of each note, once for all its
// partials) to `*synthesised` where it is not null. With `whole`, a pass
// divided by 1.0F hands on every sample even past a peak above 1.0.
float stream_score_in_layout(const std::string& caller, const std::vector<PlacedNote>& notes,
                             std::int64_t length, std::int32_t harmonics,
                             const TaskRunner& run_tasks, const SampleSink& sink, float divisor,
                             const StreamLayout& layout, const RateParameters& rate = default_rate,
                             std::int32_t channels = 1, std::int64_t* synthesised = nullptr,
                             bool whole = false);

// The passes of a render that may have to be divided by its peak.
struct DividedPasses {
  SampleSink first_sink;          // hears the first pass, divided by 1.0F
  bool first_is_final = false;    // no second pass where the peak is at most 1.0
  std::function<void()> restart;  // between the passes, where not empty
  SampleSink sink;                // hears the second pass
};

// stream_score_in_layout twice: a first pass divided by 1.0F, then the mix
// divided by its peak where it passes 1.0 (as it is elsewhere). Where the
// mix may pass 1.0 and the whole of it fits `hold_bytes`, the first pass
// keeps it, counted among what is held, and the second divides and hands
// it on without making a note again; elsewhere the second pass renders
// every note again. Adds the samples of notes synthesised to
// `*synthesised` where it is not null.
void stream_divided_in_layout(const std::string& caller, const std::vector<PlacedNote>& notes,
                              std::int64_t length, std::int32_t harmonics,
                              const TaskRunner& run_tasks, const DividedPasses& passes,
                              const StreamLayout& layout, const RateParameters& rate = default_rate,
                              std::int32_t channels = 1, std::int64_t* synthesised = nullptr);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_STREAM_RENDERER_H
