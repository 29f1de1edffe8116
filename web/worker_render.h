// The page's render, whose distinct notes other Web Workers make: tonekit's
// SplitRender in the page's windows.
#ifndef MELODY_WEB_WORKER_RENDER_H
#define MELODY_WEB_WORKER_RENDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "melody.h"

namespace melody::web {

using Piece = NotePiece;

// What a render holds at most. A window's new renderings and placements:
// 16 M samples fit in a tab beside the output and reach many workers at
// once. The first window of a render played as it goes: about 1.5 s of
// new notes at 44100, each window after it twice the last. And the notes
// kept for later placements.
struct WorkerLayout {
  std::int64_t window_bytes = std::int64_t{64} << 20;
  std::size_t window_notes = 4096;
  std::int64_t first_window_bytes = std::int64_t{256} << 10;
  std::size_t first_window_notes = 64;
  std::int64_t kept_bytes = std::int64_t{64} << 20;
};

// SplitRender's steps, each window planned in the layout's sizes: as large
// as a tab takes beside the output, and for a render that is played as it
// goes, the first windows small and each one twice the last, so that the
// first samples are final soon.
class WorkerRender {
 public:
  // Throws as render_score does for notes it refuses, and std::bad_alloc
  // when the output does not fit.
  WorkerRender(const Schedule& schedule, SampleRate rate, bool small_first_windows = false,
               const WorkerLayout& layout = WorkerLayout{});
  // The same render with `settings`: its rate and channels.
  WorkerRender(const Schedule& schedule, const RenderSettings& settings, bool small_first_windows,
               const WorkerLayout& layout = WorkerLayout{});

  bool plan_window();
  const std::vector<Piece>& pieces() const { return render_.pieces(); }
  std::size_t window_number() const { return render_.window_number(); }
  float* piece_samples(std::size_t window, std::size_t index) {
    return render_.piece_samples(window, index);
  }
  void take_peak(std::size_t window, std::size_t index, float peak) {
    render_.take_peak(window, index, peak);
  }
  void mix_window() { render_.mix_window(); }
  std::int64_t final_samples() const { return render_.final_samples(); }
  bool may_divide() const { return render_.may_divide(); }
  std::int64_t distinct_samples() const { return render_.distinct_samples(); }
  const SampleBuffer& output() const { return render_.output(); }
  SampleBuffer finish() { return render_.finish(); }

 private:
  WorkerLayout layout_;
  SplitRender render_;
  std::int64_t window_bytes_;  // the next window's new renderings at most
  std::size_t window_notes_;   // and its placements
};

}  // namespace melody::web

#endif  // MELODY_WEB_WORKER_RENDER_H
