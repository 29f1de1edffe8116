/*
 * Builds the long part of the --help text from two fixed passages with the option lines generated
 * from the table between them. The fixed passages go through with_option_facts, while
 * option_help_lines has already put the facts into its own lines. usage_text is not part of the
 * result, so a caller prints it first.
 */
#include "command_line/help_text.h"

#include "command_line/option_facts.h"
#include "command_line/option_table.h"

namespace melody::program {

// Ends with a line feed, and before_options opens with one, so the two printed in turn leave one
// empty line between them.
const char* const usage_text =
    "usage: melody [OPTION]... INPUT OUTPUT.wav\n"
    "       melody [OPTION]... --out-dir DIR INPUT...\n"
    "       melody [OPTION]... --out-dir DIR --inputs-from FILE [INPUT]...\n";

namespace {

// The static_assert in option_table.h does not read this text: a misspelt fact name here would
// show up in the output as written.
constexpr char before_options[] =
    "\n"
    "Renders score files (\"E 4 2\" a note, \"R 2\" a rest, \"C+E+G 4 2\" a chord,\n"
    "# comments) and Standard MIDI Files (known by their content) to 16-bit\n"
    "WAV files, mono unless --channels 2, @sample_rate@ Hz unless --rate gives\n"
    "another.\n"
    "\n"
    "INPUT - reads standard input, OUTPUT - writes the WAV file to standard\n"
    "output, unless that is a terminal (a file named - can be given as ./-).\n"
    "With --out-dir, every INPUT is rendered to DIR/<its name without the\n"
    "extension>.wav, on all jobs at once; a bad INPUT does not stop the\n"
    "others. Outputs are replaced whole: written to a temporary file beside\n"
    "them and renamed once complete.\n"
    "\n"
    "Options (--name value or --name=value; -- ends the options):\n";

// This passage is expanded too, so an '@' in it would start a fact name and needs a closing one.
constexpr char after_options[] =
    "\n"
    "Standard output carries nothing but the WAV file (or the manifest, with\n"
    "--manifest -); messages, progress and the summary go to standard error.\n"
    "\n"
    "Exit status: 0 when every output was written (or skipped), 1 when an input\n"
    "could not be read or rendered or an output or the manifest could not be\n"
    "written, 2 for a usage error.\n"
    "\n"
    "Example: melody song.txt - | sox -t wav - -r 16000 song.flac\n";

}  // namespace

// MELODY_VERSION has to be a string literal, since the three pieces are joined at compile time.
const char* const version_text = "melody " MELODY_VERSION "\n";

std::string help_text() {
  return with_option_facts(before_options) + option_help_lines() + with_option_facts(after_options);
}

}  // namespace melody::program
