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

// A window's new renderings and placements at most: 16 M samples fit in a
// tab beside the output and reach many workers at once.
constexpr std::int64_t window_bytes = std::int64_t{64} << 20;
constexpr std::size_t window_notes = 4096;
// The first window of a render played as it goes: about 1.5 s of new
// notes at 44100.
constexpr std::int64_t first_window_bytes = std::int64_t{256} << 10;
constexpr std::size_t first_window_notes = 64;
constexpr std::int64_t kept_bytes = std::int64_t{64} << 20;  // notes kept for later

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

WorkerRender::WorkerRender(const Schedule& schedule, SampleRate rate, bool small_first_windows)
    : notes_(checked(schedule).notes),
      length_(schedule.length),
      rate_(detail::rate_parameters(rate)),
      heard_(heard_notes(notes_, length_)),
      later_starts_(heard_.size() + 1, length_),
      store_(notes_, heard_, true, kept_bytes),
      kernel_(detail::fastest_kernel()),
      may_divide_(detail::mix_may_exceed_one(notes_, length_)),
      out_(detail::silent_output(static_cast<std::size_t>(length_))),
      window_bytes_(small_first_windows ? first_window_bytes : window_bytes),
      window_notes_(small_first_windows ? first_window_notes : window_notes) {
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

bool WorkerRender::next_window() {
  window_.clear();
  new_notes_.clear();
  pieces_.clear();
  piece_owners_.clear();
  peaks_.clear();
  std::int64_t new_bytes = 0;
  while (next_position_ < heard_.size() && window_.size() < window_notes_) {
    const std::size_t position = next_position_;
    if (store_.needs_rendering(position)) {
      // A note larger than a window is a window of its own.
      const std::int64_t bytes = store_.bytes_of(position);
      if (!window_.empty() && new_bytes + bytes > window_bytes_) {
        break;
      }
      new_bytes += bytes;
      const std::size_t note = store_.note_of(position);
      const PlacedNote& shape = store_.shape(note);
      NewNote fresh{note, pieces_.size(), 0};
      for (std::int64_t from = 0; from < shape.length; from += max_piece_samples) {
        pieces_.push_back(Piece{shape.note, shape.height, shape.length, from,
                                std::min(max_piece_samples, shape.length - from)});
        piece_owners_.push_back(new_notes_.size());
        ++fresh.piece_count;
      }
      new_notes_.push_back(fresh);
    }
    store_.plan(position);
    window_.push_back(position);
    ++next_position_;
  }
  for (const NewNote& fresh : new_notes_) {
    store_.samples(fresh.note).resize(static_cast<std::size_t>(store_.shape(fresh.note).length));
  }
  peaks_.assign(pieces_.size(), 0.0F);
  window_bytes_ = std::min(window_bytes, 2 * window_bytes_);
  window_notes_ = std::min(window_notes, 2 * window_notes_);
  return !window_.empty();
}

float* WorkerRender::piece_samples(std::size_t index) {
  const std::size_t note = new_notes_[piece_owners_[index]].note;
  return store_.samples(note).data() + pieces_[index].from;
}

void WorkerRender::take_peak(std::size_t index, float peak) { peaks_[index] = peak; }

void WorkerRender::mix_window() {
  for (const NewNote& fresh : new_notes_) {
    // The note's peak from its pieces' in order, as create_note's running
    // maximum gives it.
    float peak = 0.0F;
    for (std::size_t i = 0; i < fresh.piece_count; ++i) {
      peak = detail::larger_peak(peak, peaks_[fresh.first_piece + i]);
    }
    detail::normalise_and_fade_out(store_.samples(fresh.note), peak, kernel_, rate_.fade_length);
  }
  for (const std::size_t position : window_) {
    const PlacedNote& note = placed(position);
    const std::int64_t end = detail::visible_end(note, length_);
    detail::add_scaled(out_.data() + note.start, store_.samples(store_.note_of(position)).data(),
                       static_cast<std::size_t>(end - note.start), note.gain);
  }
  for (const std::size_t position : window_) {
    store_.release(position);
  }
}

std::int64_t WorkerRender::final_samples() const { return later_starts_[next_position_]; }

SampleBuffer WorkerRender::finish() {
  const float peak = detail::find_peak(out_.data(), out_.size(), kernel_);
  if (peak > 1.0F) {
    detail::divide_by_peak(out_.data(), out_.size(), peak, kernel_);
  }
  return std::move(out_);
}

}  // namespace melody::web
