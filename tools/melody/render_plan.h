// From the parsed music file to the durations that synthesis takes.
#ifndef MELODY_PROGRAM_RENDER_PLAN_H
#define MELODY_PROGRAM_RENDER_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

namespace melody::program {

// Seconds of each note (file duration times the unit) and the total number
// of samples they render to, counted by note_sample_count. False, with a
// reason, when a note or the whole melody is too long for a WAV file
// (max_wav_samples).
bool plan_durations(const std::vector<std::int32_t>& durations, double unit_seconds,
                    std::vector<float>& seconds, std::int64_t& total_samples, std::string& error);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_RENDER_PLAN_H
