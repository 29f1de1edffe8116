/*
 * Sorts a MIDI file's notes into groups and renders the mix and each group to audio. The number
 * from group_number both orders the groups and ends their names, which stem_path then builds into
 * file names. write_mix has to finish before write_stem can start, because the divisor it stores
 * is the one each stem is rendered with. No state is kept here between calls.
 */
#include "output/stems.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>

#include "output/destination.h"

namespace melody::host {

namespace {

// Channel 10 plays drums whatever its program: by program, its notes are
// a stem of their own, after every program's.
constexpr std::uint8_t drum_channel = 9;
// MIDI programs 0 to 127 take the numbers 1 to 128, so 129 is the first one free and sorts last.
constexpr int drums_group = 129;

int group_number(const NoteOrigin& origin, StemBy by) {
  switch (by) {
    case StemBy::program:
      return origin.channel == drum_channel ? drums_group : int{origin.program} + 1;
    case StemBy::track:
      return static_cast<int>(origin.track) + 1;
    default:
      return int{origin.channel} + 1;
  }
}

}  // namespace

const char* stem_by_name(StemBy by) {
  switch (by) {
    case StemBy::program:
      return "program";
    case StemBy::track:
      return "track";
    default:
      return "channel";
  }
}

std::vector<StemGroup> stem_groups(const std::vector<PlacedNote>& notes,
                                   const std::vector<NoteOrigin>& origins, StemBy by) {
  // The ordered map yields the groups by ascending number, and an entry exists only once a note
  // has asked for it.
  std::map<std::int64_t, StemGroup> groups;
  // If the lists differ in length, the longer one's tail is dropped rather than the shorter one
  // read past its end.
  const std::size_t count = std::min(notes.size(), origins.size());
  for (std::size_t i = 0; i < count; ++i) {
    const int number = group_number(origins[i], by);
    StemGroup& group = groups[number];
    if (group.name.empty()) {
      // The number alone does not mean drums: by track, index 128 also gives 129 and must become
      // "track-129".
      group.name = by == StemBy::program && number == drums_group
                       ? std::string("drums")
                       : std::string(stem_by_name(by)) + "-" + std::to_string(number);
    }
    group.notes.push_back(notes[i]);
    group.origins.push_back(origins[i]);
  }
  std::vector<StemGroup> stems;
  stems.reserve(groups.size());
  for (auto& [number, group] : groups) {
    stems.push_back(std::move(group));
  }
  return stems;
}

std::string stem_path(const std::string& dir, const std::string& output_path,
                      const std::string& group, AudioContainer container) {
  const std::size_t slash = output_path.rfind('/');
  const std::string file = output_path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Searched in the file name only, so a dot in a folder name is not taken for an extension;
  // "a.b.wav" keeps "a.b".
  const std::size_t dot = file.rfind('.');
  // A name that starts with its only dot (".wav") has no extension.
  const std::string name = dot != std::string::npos && dot > 0 ? file.substr(0, dot) : file;
  const bool ends_in_slash = !dir.empty() && dir.back() == '/';
  return dir + (ends_in_slash ? "" : "/") + name + "." + group +
         (container == AudioContainer::flac ? ".flac" : ".wav");
}

WrittenAudio write_mix(OpenOutput& output, const AudioHeader& header,
                       const std::vector<PlacedNote>& notes, std::int64_t length,
                       const RenderSettings& settings, const TaskRunner& run_tasks, bool hash,
                       const std::function<void(std::int64_t)>& on_samples, float& divisor) {
  divisor = 1.0F;
  return write_render(
      output, header, hash, [&](const SampleSink& sink, const std::function<void()>& restart) {
        std::int64_t written = 0;
        const SampleSink counted =
            counting_frames(sink, channel_count(settings), written, on_samples);
        if (!restart) {
          // The peak first, in a pass that hands nothing on.
          const SampleSink nowhere = [](const float*, std::size_t) {};
          // This pass bypasses `counted`, so its frames are neither written nor reported as
          // progress.
          const float peak = stream_score_pass(notes, length, settings, run_tasks, nowhere, 1.0F);
          divisor = peak > 1.0F ? peak : 1.0F;
          stream_score_pass(notes, length, settings, run_tasks, counted, divisor);
          return;
        }
        // As stream_score_with_restart renders, keeping the peak.
        const float peak = stream_score_pass(notes, length, settings, run_tasks, counted, 1.0F);
        // A mix that peaks at 1.0 or below is done after one pass; a peak of 1.25 means a second
        // pass divided by 1.25.
        if (peak > 1.0F) {
          restart();
          // Takes back the first pass's progress, which the second reports anew; it must come
          // before `written` is cleared.
          on_samples(-written);
          written = 0;
          stream_score_pass(notes, length, settings, run_tasks, counted, peak);
          divisor = peak;
        }
      });
}

WrittenStem write_stem(const std::string& path, const AudioHeader& header,
                       const std::vector<PlacedNote>& notes, std::int64_t length,
                       const RenderSettings& settings, const TaskRunner& run_tasks, float divisor,
                       SyncMode sync, DeferredClose* closer) {
  WrittenStem written;
  const std::unique_ptr<OpenOutput> output =
      OpenOutput::open(Destination{path, false}, sync, closer, written.failure);
  if (!output) {
    return written;
  }
  // The divisor is known beforehand, so one pass is enough and the restart callback goes unused.
  return write_render(*output, header, true,
                      [&](const SampleSink& sink, const std::function<void()>&) {
                        stream_score_part(notes, length, settings, run_tasks, sink, divisor);
                      });
}

}  // namespace melody::host
