// A render whose distinct notes other Web Workers make: this side plans
// the renderings in windows of list order, takes their partial sums back,
// and mixes, normalises and hands on the output as render_score does.
#ifndef MELODY_WEB_WORKER_RENDER_H
#define MELODY_WEB_WORKER_RENDER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/note_store.h"
#include "synthesis/sample_rate.h"

namespace melody::web {

// Samples [from, from + count) of a note's partial sums: what one worker
// renders at a time, so that a long note keeps several of them busy.
struct Piece {
  Note note = Note::C;
  std::uint8_t height = 0;
  std::int64_t length = 0;  // samples of the whole note
  std::int64_t from = 0;
  std::int64_t count = 0;
};

// The most samples a piece has: about 1.5 s at 44100.
inline constexpr std::int64_t max_piece_samples = std::int64_t{1} << 16;

// Writes the piece's partial sums, `harmonics` partials at `rate`, to
// `samples` (count floats) and returns their peak.
float render_piece(const Piece& piece, std::int32_t harmonics, const detail::RateParameters& rate,
                   float* samples);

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

// The notes of a render in list order, a window at a time: a window's new
// renderings are asked for as pieces, and once each piece's samples and
// peak are in, each new note is divided by its peak and faded, as
// create_note does, and the window's placements are added to the output
// in list order. Windows are mixed one after another, so every output
// sample adds its notes in list order, and the bytes are render_score's
// however the pieces were rendered. The next window can be planned, and
// its pieces rendered, while the one before waits for its own.
//
// Memory is the output, two windows of new renderings and the notes kept
// for later placements, within caps. A note longer than a piece that no
// other note reaches, heard whole and only once, is rendered straight into
// the output, as render_score renders it, so that a single long note
// needs no memory beside the output. For a render that is played as it
// goes, the first windows are small and each one twice the last, so that
// the first samples are final soon.
class WorkerRender {
 public:
  // Throws as render_score does for notes it refuses, and std::bad_alloc
  // when the output does not fit.
  WorkerRender(const Schedule& schedule, SampleRate rate, bool small_first_windows = false,
               const WorkerLayout& layout = WorkerLayout{});

  // Plans a window after those planned before; false when every placement
  // has one. Windows are numbered from 0 in the order they are planned.
  bool plan_window();
  // The pieces the last window planned needs rendered, and its number.
  const std::vector<Piece>& pieces() const { return windows_.back().pieces; }
  std::size_t window_number() const { return windows_.back().number; }
  // Where piece `index` of window `window`'s samples go, and its peak once
  // they are there: null and nothing for a window or piece not planned.
  float* piece_samples(std::size_t window, std::size_t index);
  void take_peak(std::size_t window, std::size_t index, float peak);

  // Finishes the new notes of the first window planned and not yet mixed,
  // once its pieces are in, and mixes its placements.
  void mix_window();

  // The output samples that no placement still to mix reaches: final
  // unless the whole mix is later divided by its peak.
  std::int64_t final_samples() const;
  // Whether the mix may exceed 1.0 and so be divided by its peak at the end.
  bool may_divide() const { return may_divide_; }
  // The samples of every distinct note, each counted once: a measure of
  // the work ahead.
  std::int64_t distinct_samples() const { return distinct_samples_; }

  const SampleBuffer& output() const { return out_; }
  // Divides the whole mix by its peak where that exceeds 1.0, once every
  // window is mixed, and gives the output up.
  SampleBuffer finish();

 private:
  struct NewNote {
    std::size_t note = 0;
    std::size_t first_piece = 0;
    std::size_t piece_count = 0;
    float* samples = nullptr;  // its own buffer, or the output at its start
    float gain = 0.0F;         // for one rendered into the output
    bool in_output = false;
  };

  // Consecutive placements in list order, and the notes they render anew.
  struct Window {
    std::size_t number = 0;
    std::vector<std::size_t> positions;
    std::vector<NewNote> new_notes;
    std::vector<Piece> pieces;
    std::vector<std::size_t> piece_owners;  // by piece: its note in new_notes
    std::vector<float> peaks;               // by piece
  };

  const PlacedNote& placed(std::size_t position) const { return notes_[heard_[position]]; }
  bool goes_to_output(std::size_t position) const;
  void finish_note(const Window& window, const NewNote& fresh);
  Window* planned(std::size_t window);

  std::vector<PlacedNote> notes_;
  std::int64_t length_;
  WorkerLayout layout_;
  detail::RateParameters rate_;
  std::vector<std::size_t> heard_;          // the placements the output hears
  std::vector<std::int64_t> later_starts_;  // by position: the earliest start from it on
  std::vector<char> alone_;                 // by position: no other note reaches its samples
  std::vector<char> in_output_;             // by position: rendered there
  detail::NoteStore store_;
  detail::Kernel kernel_;
  bool may_divide_;
  std::int64_t distinct_samples_ = 0;
  SampleBuffer out_;
  std::size_t next_position_ = 0;  // the first placement of no window
  std::size_t mixed_ = 0;          // the placements mixed
  std::int64_t window_bytes_;      // the next window's new renderings at most
  std::size_t window_notes_;       // and its placements
  std::size_t windows_planned_ = 0;
  std::deque<Window> windows_;  // planned and not yet mixed, in order
};

}  // namespace melody::web

#endif  // MELODY_WEB_WORKER_RENDER_H
