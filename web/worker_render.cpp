#include "worker_render.h"

#include <algorithm>  // std::min
#include <cstring>    // std::memset
#include <functional>
#include <utility>  // std::move

#include "synthesis/division_bound.h"
#include "synthesis/normalise.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/output_memory.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"
#include "synthesis/placed_mix.h"

namespace melody::web {

namespace {

// render_score's checks take a runner; the workers are this render's.
void no_tasks(std::size_t /*count*/, const std::function<void(std::size_t)>& /*task*/) {}

std::vector<std::size_t> heard_notes(const std::vector<PlacedNote>& notes, std::int64_t length) {
  std::vector<std::size_t> heard;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].start < detail::visible_end(notes[i], length)) {
      heard.push_back(i);
    }
  }
  return heard;
}

const Schedule& checked(const Schedule& schedule) {
  detail::check_render_arguments("render_score", schedule.notes, schedule.length, no_tasks);
  return schedule;
}

}  // namespace

float render_piece(const Piece& piece, std::int32_t harmonics, const detail::RateParameters& rate,
                   float* samples) {
  const auto count = static_cast<std::size_t>(piece.count);
  std::memset(samples, 0, count * sizeof(float));
  return detail::add_partials(samples, static_cast<std::size_t>(piece.from), count,
                              detail::base_frequency(piece.note, piece.height), harmonics,
                              detail::fastest_kernel(), rate.hz);
}

WorkerRender::WorkerRender(const Schedule& schedule, SampleRate rate, bool small_first_windows,
                           const WorkerLayout& layout)
    : notes_(checked(schedule).notes),
      length_(schedule.length),
      layout_(layout),
      rate_(detail::rate_parameters(rate)),
      heard_(heard_notes(notes_, length_)),
      later_starts_(heard_.size() + 1, length_),
      alone_(detail::alone_in_output(notes_, heard_, length_)),
      in_output_(heard_.size(), 0),
      store_(notes_, heard_, true, layout.kept_bytes),
      kernel_(detail::fastest_kernel()),
      may_divide_(detail::mix_may_exceed_one(notes_, length_)),
      out_(detail::silent_output(static_cast<std::size_t>(length_))),
      window_bytes_(small_first_windows ? layout.first_window_bytes : layout.window_bytes),
      window_notes_(small_first_windows ? layout.first_window_notes : layout.window_notes) {
  for (std::size_t position = heard_.size(); position-- > 0;) {
    later_starts_[position] = std::min(later_starts_[position + 1], placed(position).start);
  }
  std::vector<char> counted(heard_.size(), 0);
  for (std::size_t position = 0; position < heard_.size(); ++position) {
    const std::size_t note = store_.note_of(position);
    if (counted[note] == 0) {
      counted[note] = 1;
      distinct_samples_ += store_.shape(note).length;
    }
  }
}

bool WorkerRender::plan_window() {
  Window window;
  window.number = windows_planned_;
  std::int64_t new_bytes = 0;
  while (next_position_ < heard_.size() && window.positions.size() < window_notes_) {
    const std::size_t position = next_position_;
    if (store_.needs_rendering(position)) {
      // A note larger than a window is a window of its own.
      const bool to_output = goes_to_output(position);
      const std::int64_t bytes = to_output ? 0 : store_.bytes_of(position);
      if (!window.positions.empty() && new_bytes + bytes > window_bytes_) {
        break;
      }
      new_bytes += bytes;
      const std::size_t note = store_.note_of(position);
      const PlacedNote& shape = store_.shape(note);
      NewNote fresh{note,
                    window.pieces.size(),
                    0,
                    to_output ? out_.data() + placed(position).start : nullptr,
                    placed(position).gain,
                    to_output};
      in_output_[position] = to_output ? 1 : 0;
      for (std::int64_t from = 0; from < shape.length; from += max_piece_samples) {
        window.pieces.push_back(Piece{shape.note, shape.height, shape.length, from,
                                      std::min(max_piece_samples, shape.length - from)});
        window.piece_owners.push_back(window.new_notes.size());
        ++fresh.piece_count;
      }
      window.new_notes.push_back(fresh);
    }
    store_.plan(position);
    window.positions.push_back(position);
    ++next_position_;
  }
  if (window.positions.empty()) {
    return false;
  }
  for (NewNote& fresh : window.new_notes) {
    if (!fresh.in_output) {
      SampleBuffer& samples = store_.samples(fresh.note);
      samples.resize(static_cast<std::size_t>(store_.shape(fresh.note).length));
      fresh.samples = samples.data();
    }
  }
  window.peaks.assign(window.pieces.size(), 0.0F);
  windows_.push_back(std::move(window));
  ++windows_planned_;
  window_bytes_ = std::min(layout_.window_bytes, 2 * window_bytes_);
  window_notes_ = std::min(layout_.window_notes, 2 * window_notes_);
  return true;
}

bool WorkerRender::goes_to_output(std::size_t position) const {
  const PlacedNote& note = placed(position);
  return note.length > max_piece_samples && alone_[position] != 0 &&
         note.start + note.length <= length_ && store_.placements_of(store_.note_of(position)) == 1;
}

// Divides a new note by its peak, from its pieces' in order as
// create_note's running maximum gives it, and fades it; one in the output
// then takes its gain there: out = 0 + gain * s, as mixing into silence
// gives.
void WorkerRender::finish_note(const Window& window, const NewNote& fresh) {
  float peak = 0.0F;
  for (std::size_t i = 0; i < fresh.piece_count; ++i) {
    peak = detail::larger_peak(peak, window.peaks[fresh.first_piece + i]);
  }
  const std::int64_t count = store_.shape(fresh.note).length;
  const auto samples = static_cast<std::size_t>(count);
  if (peak > 0.0F) {
    detail::divide_by_peak(fresh.samples, samples, peak, kernel_);
  }
  detail::fade_out(fresh.samples, count, 0, count, rate_.fade_length);
  if (fresh.in_output) {
    for (std::size_t i = 0; i < samples; ++i) {
      const float term = fresh.gain * fresh.samples[i];
      fresh.samples[i] = 0.0F + term;
    }
  }
}

WorkerRender::Window* WorkerRender::planned(std::size_t window) {
  for (Window& candidate : windows_) {
    if (candidate.number == window) {
      return &candidate;
    }
  }
  return nullptr;
}

float* WorkerRender::piece_samples(std::size_t window, std::size_t index) {
  Window* planned_window = planned(window);
  if (planned_window == nullptr || index >= planned_window->pieces.size()) {
    return nullptr;
  }
  const NewNote& fresh = planned_window->new_notes[planned_window->piece_owners[index]];
  return fresh.samples + planned_window->pieces[index].from;
}

void WorkerRender::take_peak(std::size_t window, std::size_t index, float peak) {
  Window* planned_window = planned(window);
  if (planned_window != nullptr && index < planned_window->peaks.size()) {
    planned_window->peaks[index] = peak;
  }
}

void WorkerRender::mix_window() {
  if (windows_.empty()) {
    return;
  }
  const Window& window = windows_.front();
  for (const NewNote& fresh : window.new_notes) {
    finish_note(window, fresh);
  }
  for (const std::size_t position : window.positions) {
    if (in_output_[position] != 0) {
      continue;  // mixed as it was finished
    }
    const PlacedNote& note = placed(position);
    const std::int64_t end = detail::visible_end(note, length_);
    detail::add_scaled(out_.data() + note.start, store_.samples(store_.note_of(position)).data(),
                       static_cast<std::size_t>(end - note.start), note.gain);
  }
  for (const std::size_t position : window.positions) {
    store_.release(position);
  }
  mixed_ += window.positions.size();
  windows_.pop_front();
}

std::int64_t WorkerRender::final_samples() const { return later_starts_[mixed_]; }

SampleBuffer WorkerRender::finish() {
  const float peak = detail::find_peak(out_.data(), out_.size(), kernel_);
  if (peak > 1.0F) {
    detail::divide_by_peak(out_.data(), out_.size(), peak, kernel_);
  }
  return std::move(out_);
}

}  // namespace melody::web
