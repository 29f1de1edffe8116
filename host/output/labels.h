// The labels of a render: one CSV line per rendered note, exact to the
// sample, written beside the audio file as it is.
#ifndef MELODY_HOST_OUTPUT_LABELS_H
#define MELODY_HOST_OUTPUT_LABELS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "melody.h"
#include "output/deferred_close.h"
#include "output/flush_group.h"
#include "runtime/failure.h"

namespace melody::host {

// The first line of every labels file.
inline constexpr char labels_header[] =
    "onset,release,end,sound_end,key,velocity,gain,channel,track,program\n";

// One past the last sample `note` sounds in the render of `length` samples
// with `settings` (the labels' sound_end): its start plus its
// sounding_length, cut at `length` as the mix cuts it.
std::int64_t sound_end_of(const PlacedNote& note, const RenderSettings& settings,
                          std::int64_t length);

// The labels file of the output at `output_path`: its name without the
// extension, then ".notes.csv" ("out/song.wav": "out/song.notes.csv").
std::string labels_path(const std::string& output_path);

// The CSV of `notes`, the header line first, a line a note in their order:
// onset (its first sample), release (where its key was let go), end (one
// past its last sample), sound_end (one past the last sample it sounds in
// the render of `length` samples with `settings`: onset plus its
// sounding_length, so after end by an instrument's release, a drum's own
// length whatever end says, cut at `length` as the render cuts it), key,
// velocity, gain (the shortest text that reads back as the float), channel
// (1 to 16), track and program. `origins` is a MIDI file's, parallel to
// `notes`. A score has none: its key is 12 * (height + 1) + note (C 4 is
// 60), its release its end, its velocity 0 (a score has none), and
// channel, track and program empty. The notes are those rendered, so
// sounding_length takes them all.
std::string labels_csv(const std::vector<PlacedNote>& notes, const std::vector<NoteOrigin>& origins,
                       const RenderSettings& settings, std::int64_t length);

// What write_labels left: a failure, or none and the file's SHA-256.
struct WrittenLabels {
  std::optional<SystemFailure> failure;
  std::string sha256;  // hexadecimal, of the bytes written
};

// Writes labels_csv(notes, origins, settings, length) to `path` as an
// output is written: to
// a temporary file beside it that reaches the disk as `sync` says and is
// then renamed over it, so a failure leaves no part file. Never throws
// but std::bad_alloc.
WrittenLabels write_labels(const std::string& path, const std::vector<PlacedNote>& notes,
                           const std::vector<NoteOrigin>& origins, const RenderSettings& settings,
                           std::int64_t length, SyncMode sync, DeferredClose* closer);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_LABELS_H
