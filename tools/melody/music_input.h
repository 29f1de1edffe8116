// Reading the music file that melody renders.
#ifndef MELODY_PROGRAM_MUSIC_INPUT_H
#define MELODY_PROGRAM_MUSIC_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"

namespace melody::program {

// parse_music_file on `path`, or on the bytes of standard input for "-",
// with the system's reason (no such file, is a directory, ...) added to
// the message when the file could not be opened or read.
void read_music_file(const std::string& path, std::vector<Note>& notes,
                     std::vector<std::int32_t>& heights, std::vector<std::int32_t>& durations);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_MUSIC_INPUT_H
