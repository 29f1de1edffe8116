// Mixing placed notes into one buffer, in tasks that a host may run on
// several threads.
#ifndef TONEKIT_SYNTHESIS_SCORE_RENDERER_H
#define TONEKIT_SYNTHESIS_SCORE_RENDERER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "melody.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {

// How render_score cuts its work into tasks and how much it holds. The
// notes the output hears are taken in list order, a window at a time: a
// window's new renderings are made, a task each, while the window before it
// is mixed in stretches of the output, a task each, every stretch adding
// that window's notes in list order. Windows are mixed one after another,
// so every output sample adds its notes in list order whatever the layout
// and the runner; the layout only bounds memory and sets the tasks' size.
//
// A note longer than a piece is rendered in pieces, a task each, so that
// one long note keeps every thread busy; one that no other note reaches,
// heard whole and only once, is rendered straight into a mono output.
//
// Memory is the output plus two windows of new renderings plus the notes
// kept for later placements: 32 MiB + 64 MiB by default. A note larger than
// a window is a window of its own, rendered only once the window before it
// is mixed, and kept only within the cap, so a single long note needs the
// output and itself.
struct MixLayout {
  std::int64_t stretch = std::int64_t{1} << 15;        // samples, about 0.74 s
  std::int64_t piece = std::int64_t{1} << 18;          // samples, about 5.9 s
  std::int64_t window_bytes = std::int64_t{16} << 20;  // new renderings of a window
  std::size_t window_notes = 1024;                     // placements of a window
  std::int64_t kept_bytes = std::int64_t{64} << 20;    // cap on notes kept for later
  bool share = true;  // placements of the same note share one rendering
};

// render_score on the given layout, the notes rendered at `rate`, in
// `channels` 1 or 2 (interleaved, `length` frames); stretch, piece,
// window_bytes and window_notes at least 1, kept_bytes at least 0.
SampleBuffer render_score_in_layout(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    const MixLayout& layout,
                                    const RateParameters& rate = default_rate,
                                    std::int32_t channels = 1);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_SCORE_RENDERER_H
