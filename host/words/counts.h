// Counts and lengths in words, as every host shows them.
#ifndef MELODY_HOST_WORDS_COUNTS_H
#define MELODY_HOST_WORDS_COUNTS_H

#include <cstdint>
#include <string>

#include "input/loaded_score.h"

namespace melody::host {

// "32.0 s" or, from an hour on, "13.2 hours": how long `samples` sound.
// At `rate` samples a second.
std::string sound_length(std::int64_t samples, SampleRate rate = SampleRate{});

// "1 note", "3 notes"; "1 file", "2 files".
std::string count_of(std::int64_t count, const std::string& singular, const std::string& plural);
std::string count_of(std::int64_t count, const std::string& singular);

// "60 notes, 2 rests, 3 chords": what an input held, rests and chords only
// where there are some; a MIDI file's placed notes.
std::string counts_text(std::int64_t notes, std::int64_t rests, std::int64_t chords);
std::string counts_text(const LoadedScore& score);

}  // namespace melody::host

#endif  // MELODY_HOST_WORDS_COUNTS_H
