// The events of every track of a file taken as one stream in time order:
// by tick, events of one tick by track, then by position in the track.
#ifndef SCOREBOOK_MIDI_TRACK_MERGE_H
#define SCOREBOOK_MIDI_TRACK_MERGE_H

#include <cstdint>
#include <vector>

#include "midi/byte_cursor.h"
#include "midi/midi_fault.h"
#include "midi/midi_track.h"

namespace melody::detail {

class TrackMerge {
 public:
  explicit TrackMerge(const std::vector<ByteCursor>& tracks);

  // Reads the first event of every track; false, with `fault` set, for a
  // track that cannot be read.
  bool start(MidiFault& fault);

  // Whether every track's end has been handed out.
  bool empty() const { return waiting_.empty(); }

  // The next event, and the number of its track; false, with `fault` set,
  // where the event after it in that track cannot be read. Only while not
  // empty().
  bool next(TrackEvent& event, std::uint32_t& track, MidiFault& fault);

 private:
  bool before(std::uint32_t a, std::uint32_t b) const;
  void wait(std::uint32_t track);

  std::vector<TrackReader> readers_;
  std::vector<TrackEvent> heads_;       // each track's next event
  std::vector<std::uint32_t> waiting_;  // a heap of the tracks not yet ended, earliest on top
};

}  // namespace melody::detail

#endif  // SCOREBOOK_MIDI_TRACK_MERGE_H
