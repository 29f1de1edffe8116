// What an output's name promises: melody writes WAV audio whatever the
// name, and a name that ends like another format's files misleads.
#ifndef MELODY_HOST_OUTPUT_OUTPUT_NAME_H
#define MELODY_HOST_OUTPUT_OUTPUT_NAME_H

#include <optional>
#include <string>

namespace melody::host {

// The audio format other than WAV whose files are named as `path` ends
// ("song.mp3": "MP3"; any case), or nothing: no other extension, and none
// at all, says what a file holds.
std::optional<std::string> other_audio_format_named(const std::string& path);

// The notice for such an output: "the output is WAV audio, whatever its
// name (.mp3) says".
std::string output_is_wav_notice(const std::string& path);

}  // namespace melody::host

#endif  // MELODY_HOST_OUTPUT_OUTPUT_NAME_H
