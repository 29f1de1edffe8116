/*
 * Holds the program's fixed texts as constant strings, built by joining adjacent literals at
 * compile time. The header's extern declarations matter here: without them these const pointers
 * would be local to this file and other files could not link to them.
 */
#include "help_text.h"

namespace melody::program {

// Ends with a line feed, and help_text starts with one, so printing the two in turn leaves a blank
// line between them.
const char* const usage_text =
    "usage: melody [OPTION]... INPUT OUTPUT.wav\n"
    "       melody [OPTION]... --out-dir DIR INPUT...\n";

// The defaults, ranges and exit statuses are plain text that nothing here ties to the code
// applying them, so a change to either has to be made in both.
const char* const help_text =
    "\n"
    "Renders score files (\"E 4 2\" a note, \"R 2\" a rest, \"C+E+G 4 2\" a chord,\n"
    "# comments) and Standard MIDI Files (known by their content) to 16-bit\n"
    "mono 44100 Hz WAV files.\n"
    "\n"
    "INPUT - reads standard input, OUTPUT - writes the WAV file to standard\n"
    "output (a file named - can be given as ./-). With --out-dir, every INPUT\n"
    "is rendered to DIR/<its name without the extension>.wav, on all jobs at\n"
    "once; a bad INPUT does not stop the others. Outputs are replaced whole:\n"
    "written to a temporary file beside them and renamed once complete.\n"
    "\n"
    "Options (--name value or --name=value; -- ends the options):\n"
    "  --unit SECONDS   length of one duration step of a score (default 0.25);\n"
    "                   MIDI files have their own timing\n"
    "  --harmonics N    sine partials per note, 1 to 512 (default 8)\n"
    "  --jobs N         threads that render, 1 to 1024 (default: the CPUs melody\n"
    "                   may run on); the output is the same for every N\n"
    "  --out-dir DIR    render every INPUT into DIR\n"
    "  --progress       show progress on standard error even when it is not a\n"
    "                   terminal, one line per update\n"
    "  -q, --quiet      no progress and no closing summary; errors still show\n"
    "  -h, --help       print this text and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "Standard output carries nothing but the WAV file; messages, progress and\n"
    "the summary go to standard error.\n"
    "\n"
    "Exit status: 0 when every output was written, 1 when an input could not be\n"
    "read or rendered or an output could not be written, 2 for a usage error.\n"
    "\n"
    "Example: melody song.txt - | sox -t wav - -r 16000 song.flac\n";

// MELODY_VERSION must expand to a quoted string literal, since it is joined to its neighbours; a
// bare number would not compile.
const char* const version_text = "melody " MELODY_VERSION "\n";

}  // namespace melody::program
