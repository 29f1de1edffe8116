// What a render job needs to know of the command line.
#ifndef MELODY_PROGRAM_JOB_SETTINGS_H
#define MELODY_PROGRAM_JOB_SETTINGS_H

#include <cstdint>
#include <string>

#include "melody.h"  // SampleRate
#include "output/flush_group.h"
#include "output/stems.h"
#include "settings/audio_format.h"
#include "settings/limits.h"

namespace melody::program {

struct JobSettings {
  double unit_seconds = host::default_unit_seconds;  // seconds per duration step of a score
  bool unit_given = false;  // MIDI files have their own timing: say --unit is ignored
  std::int32_t harmonics = host::default_harmonics;
  SampleRate rate;             // of the render and the WAV header: 44100 unless --rate
  bool digest = false;         // the SHA-256 of each output is wanted (for a manifest)
  bool quiet_notices = false;  // notices go in the result only, not to standard error
  host::SyncMode sync;         // how each output reaches the disk before its rename
  host::AudioFormat format;    // --format (or the output's name) and --sample-format
  bool format_given = false;   // --format: the output's name does not choose
  bool performance = false;    // --performance: MIDI files read as they were played
  bool instruments = false;    // --instruments: with their timbres and drums, as played
  std::int32_t channels = 1;   // --channels: 1 or 2
  bool labels = false;         // --labels: NAME.notes.csv beside each output
  std::string stems_dir;       // --stems: where each output's stems go; empty: none
  host::StemBy stem_by = host::StemBy::channel;  // --stem-by

  // What the libraries are to read and render with.
  RenderSettings render_settings() const {
    RenderSettings settings;
    settings.harmonics = harmonics;
    settings.rate = rate;
    settings.channels = channels;
    settings.performance = performance || instruments ? 1 : 0;
    settings.instruments = instruments ? 1 : 0;
    return settings;
  }
};

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SETTINGS_H
