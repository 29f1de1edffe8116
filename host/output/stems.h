// Stems of a render: for each channel, program or track of a MIDI file,
// the samples its notes add to the mix, divided by what the mix itself is
// divided by, so that the stems sum to the mix before it is encoded.
#ifndef MELODY_HOST_OUTPUT_STEMS_H
#define MELODY_HOST_OUTPUT_STEMS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "melody.h"
#include "output/audio_writer.h"
#include "output/deferred_close.h"
#include "output/flush_group.h"
#include "runtime/failure.h"
#include "settings/audio_format.h"

namespace melody::host {

class OpenOutput;

// What makes a stem: the notes of one channel, one program or one track.
enum class StemBy { channel, program, track };

// "channel", "program" or "track".
const char* stem_by_name(StemBy by);

// One stem: its group's name ("channel-10", "program-41", "track-2":
// numbered from 1, as players number channels and programs; by program,
// channel 10's notes are "drums") and its notes and origins, in list order.
struct StemGroup {
  std::string name;
  std::vector<PlacedNote> notes;
  std::vector<NoteOrigin> origins;
};

// The stems of a MIDI file's notes (`origins` parallel to `notes`), by
// their group's number from the lowest. A group without notes has none.
std::vector<StemGroup> stem_groups(const std::vector<PlacedNote>& notes,
                                   const std::vector<NoteOrigin>& origins, StemBy by);

// The stem `group` of the output at `output_path`, in the folder `dir`:
// the output's file name without its extension, ".", the group, and the
// extension of `container` ("out/song.wav", "channel-10": DIR/song.channel-10.wav).
std::string stem_path(const std::string& dir, const std::string& output_path,
                      const std::string& group, AudioContainer container);

// write_render of the mix of `notes`, as the other write_render writes it,
// that also gives what the mix was divided by: 1.0F, or its peak where
// that passes 1.0F. Where the output cannot be written again, the peak is
// taken in a pass of its own first.
WrittenAudio write_mix(OpenOutput& output, const AudioHeader& header,
                       const std::vector<PlacedNote>& notes, std::int64_t length,
                       const RenderSettings& settings, const TaskRunner& run_tasks, bool hash,
                       const std::function<void(std::int64_t)>& on_samples, float& divisor);

// What write_stem left: a failure, or none and the file's SHA-256.
using WrittenStem = WrittenAudio;

// Writes the stem of `notes` (a subset of the mix's, in its order) to
// `path` as an output is written, in the mix's `header` (its format,
// length and channels): their mix divided by `divisor`, the mix's. Throws
// std::runtime_error where the stem, undivided, passes full scale although
// the mix does not (its notes' sum cancels in the mix): the library hands
// such samples on only divided.
WrittenStem write_stem(const std::string& path, const AudioHeader& header,
                       const std::vector<PlacedNote>& notes, std::int64_t length,
                       const RenderSettings& settings, const TaskRunner& run_tasks, float divisor,
                       SyncMode sync, DeferredClose* closer);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_STEMS_H
