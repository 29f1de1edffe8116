#include "midi/track_merge.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace melody::detail {

TrackMerge::TrackMerge(const std::vector<ByteCursor>& tracks) {
  readers_.reserve(tracks.size());
  for (const ByteCursor& track : tracks) {
    readers_.emplace_back(track);
  }
  heads_.resize(tracks.size());
  waiting_.reserve(tracks.size());
}

bool TrackMerge::start(MidiFault& fault) {
  for (std::size_t track = 0; track < readers_.size(); ++track) {
    if (!next_track_event(readers_[track], heads_[track], fault)) {
      return false;
    }
    wait(static_cast<std::uint32_t>(track));
  }
  return true;
}

bool TrackMerge::next(TrackEvent& event, std::uint32_t& track, MidiFault& fault) {
  assert(!empty());
  // std::pop_heap moves the greatest to the back: the order is reversed.
  const auto later = [this](std::uint32_t a, std::uint32_t b) { return before(b, a); };
  std::pop_heap(waiting_.begin(), waiting_.end(), later);
  track = waiting_.back();
  waiting_.pop_back();
  event = heads_[track];
  if (event.kind == TrackEventKind::end_of_track) {
    return true;
  }
  if (!next_track_event(readers_[track], heads_[track], fault)) {
    return false;
  }
  wait(track);
  return true;
}

// Each track's events come in order of position, so a tick and a track
// number order every event of the file.
bool TrackMerge::before(std::uint32_t a, std::uint32_t b) const {
  return heads_[a].tick != heads_[b].tick ? heads_[a].tick < heads_[b].tick : a < b;
}

void TrackMerge::wait(std::uint32_t track) {
  waiting_.push_back(track);
  std::push_heap(waiting_.begin(), waiting_.end(),
                 [this](std::uint32_t a, std::uint32_t b) { return before(b, a); });
}

}  // namespace melody::detail
