// What every host says of an input that it reads but that may not sound
// as meant: the result stands, the notice goes beside it.
#ifndef MELODY_HOST_WORDS_INPUT_NOTICES_H
#define MELODY_HOST_WORDS_INPUT_NOTICES_H

#include <string>
#include <string_view>
#include <vector>

#include "input/loaded_score.h"

namespace melody::host {

// "--unit does not apply to MIDI files, which give their own timing
// (song.mid)": said where a MIDI file is given a step length, `option` the
// host's name for it ("--unit", "unit"), `name` the input's (none when
// empty).
std::string unit_notice(const std::string& option, const std::string& name);

// "song.mid: dropped 1 percussion note (channel 10) and 2 notes outside
// heights 0 to 8", what a MIDI file lost on its way to the score; empty
// when it lost nothing. Without a name, "dropped ...".
std::string dropped_notice(const std::string& name, const LoadedScore& score);

// Why a score whose lines end in carriage returns alone reads as one line.
inline constexpr std::string_view cr_only_notice = "lines end in CR only, so the file is one line";

// "song.mid: ignored 2 program changes after a channel's first, 3 pitch
// bends and 15 control changes (by controller: 7 volume 3, 64 sustain
// 12)": what a MIDI file holds that changes the sound in other players and
// that melody does not play; empty when it holds none.
std::string ignored_events_notice(const std::string& name, const LoadedScore& score);

// "song.txt: lines end in CR only, so the file is one line", or empty.
std::string line_end_notice(const std::string& name, const LoadedScore& score);

// "song.txt: no notes; the WAV file is empty" (or that every note lasts
// less than a sample), "song.mid: no notes; the WAV file is silent" for a
// MIDI file that lasts but holds no note, or empty when the input sounds.
std::string empty_wav_notice(const std::string& name, const LoadedScore& score);

// empty_wav_notice with `result` for "the WAV file" ("the result" where a
// host gives samples).
std::string empty_result_notice(const std::string& name, const LoadedScore& score,
                                const std::string& result);

// "song.txt: Line 3: ignored the rest of the line, \".5\"", once for each
// note line kept in score.ignored, and "song.txt: ignored the rest of 150
// more lines" for those past them. Nothing when every line was read whole.
std::vector<std::string> ignored_rest_notices(const std::string& name, const LoadedScore& score);

// What a host says beside a MIDI file's result, in order: the unit notice
// when the host was given a step length (`unit_option` names it; empty
// when none was given), then what was dropped, then what was ignored.
// Nothing for a score.
std::vector<std::string> midi_notices(const std::string& unit_option, const std::string& name,
                                      const LoadedScore& score);

}  // namespace melody::host

#endif  // MELODY_HOST_WORDS_INPUT_NOTICES_H
