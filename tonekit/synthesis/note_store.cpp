/*
 * Groups placements that can share samples and decides how long each note's samples live. The
 * constructor links every placement to the next one of the same note. plan then pins a note and
 * release unpins it; when the last pin goes, settle either keeps the samples for the next
 * placement or drops them. kept_ and kept_bytes_ change together, in keep and unkeep alone.
 */
#include "synthesis/note_store.h"

#include <algorithm>
#include <numeric>  // std::iota

namespace melody::detail {

namespace {

bool same_rendering(const PlacedNote& a, const PlacedNote& b) {
  return a.note == b.note && a.height == b.height && a.length == b.length && a.bend == b.bend &&
         a.timbre == b.timbre;
}

// Must compare the same fields as same_rendering, or equal notes would not end up side by side
// after the sort.
bool rendering_before(const PlacedNote& a, const PlacedNote& b) {
  if (a.note != b.note) {
    return a.note < b.note;
  }
  if (a.height != b.height) {
    return a.height < b.height;
  }
  if (a.length != b.length) {
    return a.length < b.length;
  }
  if (a.bend != b.bend) {
    return a.bend < b.bend;
  }
  return a.timbre < b.timbre;
}

}  // namespace

NoteStore::NoteStore(const std::vector<PlacedNote>& notes, const std::vector<std::size_t>& heard,
                     bool share, std::int64_t cap_bytes)
    : note_of_(heard.size()), next_same_(heard.size(), none), cap_bytes_(cap_bytes) {
  // Positions grouped by rendering, in list order within a group (a full
  // order, so no sort needs a buffer that it could do without).
  std::vector<std::size_t> by_rendering(heard.size());
  std::iota(by_rendering.begin(), by_rendering.end(), std::size_t{0});
  if (share) {
    std::sort(by_rendering.begin(), by_rendering.end(), [&](std::size_t a, std::size_t b) {
      const PlacedNote& first = notes[heard[a]];
      const PlacedNote& second = notes[heard[b]];
      return rendering_before(first, second) || (same_rendering(first, second) && a < b);
    });
  }
  // For placements A, B, A the sorted order is 0, 2, 1: next_same_[0] becomes 2 and note_of_
  // becomes 0, 1, 0. Unshared, each position opens its own entry.
  for (std::size_t i = 0; i < by_rendering.size(); ++i) {
    const std::size_t position = by_rendering[i];
    const PlacedNote& note = notes[heard[position]];
    if (i > 0 && share && same_rendering(notes[heard[by_rendering[i - 1]]], note)) {
      next_same_[by_rendering[i - 1]] = position;
    } else {
      notes_.push_back(Distinct{note, {}, false, false, 0, position, 0});
    }
    note_of_[position] = notes_.size() - 1;
    ++notes_.back().placements;
  }
}

std::int64_t NoteStore::bytes_of(std::size_t position) const {
  return notes_[note_of_[position]].shape.length * static_cast<std::int64_t>(sizeof(float));
}

void NoteStore::plan(std::size_t position) {
  const std::size_t note = note_of_[position];
  Distinct& distinct = notes_[note];
  const bool was_kept = distinct.kept;
  // kept_ is keyed by (next, note), so the entry has to be erased while `next` still has its old
  // value.
  if (was_kept) {
    unkeep(note);
  }
  distinct.held = true;
  ++distinct.pins;
  distinct.next = next_same_[position];
  if (was_kept) {
    keep(note);  // under its new next placement
  }
}

void NoteStore::release(std::size_t position) {
  const std::size_t note = note_of_[position];
  // Several placements of a window can pin one note; only the last release settles it.
  if (--notes_[note].pins == 0) {
    settle(note);
  }
}

void NoteStore::settle(std::size_t note) {
  Distinct& distinct = notes_[note];
  if (distinct.next == none) {
    drop(note);
    return;
  }
  if (distinct.kept) {
    return;
  }
  const std::int64_t bytes = distinct.shape.length * static_cast<std::int64_t>(sizeof(float));
  // Make room by letting go of kept notes needed later than this one.
  while (kept_bytes_ + bytes > cap_bytes_ && !kept_.empty() &&
         std::prev(kept_.end())->first > distinct.next) {
    const std::size_t furthest = std::prev(kept_.end())->second;
    unkeep(furthest);
    // A pinned note still has to be mixed: it only leaves the kept set, and its own last release
    // settles it again.
    if (notes_[furthest].pins == 0) {
      drop(furthest);
    }
  }
  if (kept_bytes_ + bytes <= cap_bytes_) {
    keep(note);
  } else {
    drop(note);
  }
}

void NoteStore::keep(std::size_t note) {
  Distinct& distinct = notes_[note];
  kept_.emplace(distinct.next, note);
  distinct.kept = true;
  kept_bytes_ += distinct.shape.length * static_cast<std::int64_t>(sizeof(float));
}

void NoteStore::unkeep(std::size_t note) {
  Distinct& distinct = notes_[note];
  kept_.erase({distinct.next, note});
  distinct.kept = false;
  kept_bytes_ -= distinct.shape.length * static_cast<std::int64_t>(sizeof(float));
}

void NoteStore::drop(std::size_t note) {
  Distinct& distinct = notes_[note];
  if (distinct.kept) {
    unkeep(note);
  }
  // needs_rendering is true again from here, so a later placement renders the note anew.
  distinct.held = false;
  // Swapping with a temporary gives the storage up at the end of the statement.
  SampleBuffer().swap(distinct.samples);
}

}  // namespace melody::detail
