// Why a step of melody failed, as a value: the steps return these and the
// host core words them (words/failure_words.h), so no errno travels across
// calls or threads and no message is taken apart again.
#ifndef MELODY_HOST_RUNTIME_FAILURE_H
#define MELODY_HOST_RUNTIME_FAILURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "melody.h"  // sample_rate

namespace melody::host {

// A call to the system that failed, with the errno value read right after it.
struct SystemFailure {
  enum class Action {
    open,                      // opening an input
    read,                      // reading an input
    write,                     // writing an output
    write_into,                // using a directory for outputs
    replace,                   // renaming a finished output over the file it replaces
    replace_others_in_sticky,  // the same, refused: another user's file in a sticky directory
    make_directory,            // making a missing directory for outputs
  };
  Action action = Action::write;
  std::string path;              // unused for a standard stream
  bool standard_stream = false;  // standard input when reading, standard output when writing
  int reason = 0;                // the errno value; 0 when the system gave none
  std::string left_behind = {};  // a temporary file that could not be removed after it, or ""
};

// An exception a step threw (a library's message, or no memory), and
// which reader threw it.
struct ThrownFailure {
  enum class Source {
    score_text,  // the score reader, whose messages quote the bad line
    other,
  };
  Source source = Source::other;
  // A bad line's message is kept only as far as its words show it: a line
  // of hundreds of megabytes is not copied again to be cut.
  std::string message;
  std::size_t cut_from = 0;    // the length of a bad line's message that was cut, else 0
  bool cut_quoted = false;     // a cut message ended in a double quote
  bool cr_only_lines = false;  // the bad line is a whole score whose lines end in CR only
};

// Memory ran out; `doing` says at what ("reading the input", ...).
struct OutOfMemory {
  std::string doing;
};

// The score passes the longest WAV file at line `line`, which is refused
// with the rest of the score unread.
struct ScoreTooLong {
  std::int64_t line = 0;
  std::int32_t rate = sample_rate;  // the samples a second it was placed at
};

// The input is sound, not music to render: its first bytes are those of
// an audio file of `format` ("WAV", "FLAC", ...).
struct AudioInput {
  std::string format;
};

// A MIDI file the reader refused: why, and the byte where it failed.
struct MidiRefused {
  std::string reason;
  std::size_t offset = 0;
};

using Failure =
    std::variant<SystemFailure, ThrownFailure, OutOfMemory, ScoreTooLong, AudioInput, MidiRefused>;

// An output that names the same file as an input, found before anything is
// rendered.
struct SameFileFailure {
  std::string input;  // "-" for standard input
  std::string output;
};

// Two inputs of a batch that would be written to one output, found before
// anything is rendered: the earlier input of the list and the later one.
struct OutputNameClash {
  std::string earlier_input;
  std::string later_input;
  std::string output;
};

}  // namespace melody::host

#endif  // MELODY_HOST_RUNTIME_FAILURE_H
