/*
 * Plans a render's windows under two limits, bytes and placements, which double after each window
 * planned until they reach the layout's full size.
 */
#include "worker_render.h"

#include <algorithm>  // std::min

namespace melody::web {

namespace {

RenderSettings settings_at(SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return settings;
}

}  // namespace

WorkerRender::WorkerRender(const Schedule& schedule, SampleRate rate, bool small_first_windows,
                           const WorkerLayout& layout)
    : WorkerRender(schedule, settings_at(rate), small_first_windows, layout) {}

WorkerRender::WorkerRender(const Schedule& schedule, const RenderSettings& settings,
                           bool small_first_windows, const WorkerLayout& layout)
    : layout_(layout),
      render_(schedule, settings, layout.kept_bytes),
      window_bytes_(small_first_windows ? layout.first_window_bytes : layout.window_bytes),
      window_notes_(small_first_windows ? layout.first_window_notes : layout.window_notes) {}

bool WorkerRender::plan_window() {
  if (!render_.plan_window(window_bytes_, window_notes_)) {
    return false;
  }
  // By default 256 KiB reaches 64 MiB at the ninth window; limits that start full stay so, as the
  // minimum undoes the doubling.
  window_bytes_ = std::min(layout_.window_bytes, 2 * window_bytes_);
  window_notes_ = std::min(layout_.window_notes, 2 * window_notes_);
  return true;
}

}  // namespace melody::web
