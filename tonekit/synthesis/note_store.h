// The distinct notes of one render, each rendered once and kept while later
// placements need it, within a cap in bytes.
#ifndef TONEKIT_SYNTHESIS_NOTE_STORE_H
#define TONEKIT_SYNTHESIS_NOTE_STORE_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "melody.h"

namespace melody::detail {

// A placed note's samples depend only on its note, height, sample count,
// bend and timbre (the partials are the same for the whole render; the gain and the
// pan are applied when it is mixed), so placements that share these share
// one rendering.
//
// Placements are taken in list order ("positions" 0, 1, ... of the notes the
// output hears). A placement pins its note until it has been mixed. A note
// that no pin holds any more is kept for its next placement if the kept
// notes stay within the cap; when they would not, the kept note whose next
// placement is furthest away gives way, or the note itself is released.
// A note with no later placement is released at once.
class NoteStore {
 public:
  // `heard` holds the indices in `notes` of the placements, in list order.
  // With `share` false every placement gets a rendering of its own.
  NoteStore(const std::vector<PlacedNote>& notes, const std::vector<std::size_t>& heard, bool share,
            std::int64_t cap_bytes);

  // The note that the placement at `position` sounds.
  std::size_t note_of(std::size_t position) const { return note_of_[position]; }

  // True when that note has no rendering, held or planned.
  bool needs_rendering(std::size_t position) const { return !notes_[note_of_[position]].held; }
  std::int64_t bytes_of(std::size_t position) const;

  // How many placements sound that note.
  std::size_t placements_of(std::size_t note) const { return notes_[note].placements; }

  // Pins the placement's note (taking it as planned for rendering when it
  // has none) and moves its next placement on.
  void plan(std::size_t position);

  // Unpins it once the placement is mixed.
  void release(std::size_t position);

  // The rendering of a note, for the task that renders it and those that
  // mix it.
  SampleBuffer& samples(std::size_t note) { return notes_[note].samples; }
  const SampleBuffer& samples(std::size_t note) const { return notes_[note].samples; }
  const PlacedNote& shape(std::size_t note) const { return notes_[note].shape; }

  std::int64_t kept_bytes() const { return kept_bytes_; }

 private:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  struct Distinct {
    PlacedNote shape;      // note, height, length, bend and timbre; start, gain, pan unused
    SampleBuffer samples;  // empty until rendered
    bool held = false;     // rendered or planned for rendering
    bool kept = false;     // counted in kept_bytes_
    std::int64_t pins = 0;
    std::size_t next = none;  // position of its next placement not yet planned
    std::size_t placements = 0;
  };

  void settle(std::size_t note);
  void keep(std::size_t note);
  void unkeep(std::size_t note);
  void drop(std::size_t note);

  std::vector<Distinct> notes_;
  std::vector<std::size_t> note_of_;    // by position
  std::vector<std::size_t> next_same_;  // by position: the next position of its note
  std::set<std::pair<std::size_t, std::size_t>> kept_;  // (next position, note)
  std::int64_t cap_bytes_;
  std::int64_t kept_bytes_ = 0;
};

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_NOTE_STORE_H
