// Audio files by their first bytes, so that one given as music is named
// for what it is rather than read as a score.
#ifndef MELODY_HOST_INPUT_AUDIO_FORMAT_H
#define MELODY_HOST_INPUT_AUDIO_FORMAT_H

#include <optional>
#include <string>
#include <string_view>

namespace melody::host {

// The audio format whose files start as `head` does ("WAV", "FLAC", "Ogg",
// "MP3", "MPEG"), or nothing. No score starts so: none of these is a note,
// a rest or a chord. Twelve bytes are enough to tell.
std::optional<std::string> audio_format(std::string_view head);

}  // namespace melody::host

#endif  // MELODY_HOST_INPUT_AUDIO_FORMAT_H
