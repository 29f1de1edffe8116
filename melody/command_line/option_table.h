// Every option of melody, once: parsing, --help and the man page's test
// all follow this table.
#ifndef MELODY_PROGRAM_COMMAND_LINE_OPTION_TABLE_H
#define MELODY_PROGRAM_COMMAND_LINE_OPTION_TABLE_H

#include <cstdint>
#include <string>

#include "settings/limits.h"

namespace melody::program {

enum class OptionId {
  unit,
  harmonics,
  jobs,
  out_dir,
  inputs_from,
  null_separated,
  shard,
  skip_existing,
  manifest,
  // May be given along with quiet; parsing stores both flags and lets neither clear the other.
  progress,
  quiet,
  // help and version are found by printing_request() before the other arguments are read, and so
  // reach neither set_value() nor set_flag().
  help,
  version,
};

struct OptionSpec {
  OptionId id;
  const char* name;        // "--unit"
  const char* short_name;  // "-q", or nullptr
  const char* value;       // what the value is called in --help; nullptr for a flag
  bool under_short_names;  // its --help line starts where the long names after "-q, " do
  const char* help;        // its --help description, lines apart by '\n'
};

// The hosts' limits, which the descriptions below spell out.
using host::max_harmonics;
using host::max_jobs;

inline constexpr OptionSpec option_table[] = {
    {OptionId::unit, "--unit", nullptr, "SECONDS", false,
     "length of one duration step of a score (default 0.25);\n"
     "MIDI files have their own timing"},
    {OptionId::harmonics, "--harmonics", nullptr, "N", false,
     "sine partials per note, 1 to 512 (default 8)"},
    {OptionId::jobs, "--jobs", nullptr, "N", false,
     "threads that render, 1 to 1024 (default: the CPUs melody\n"
     "may run on); the output is the same for every N"},
    {OptionId::out_dir, "--out-dir", nullptr, "DIR", false, "render every INPUT into DIR"},
    {OptionId::inputs_from, "--inputs-from", nullptr, "FILE", false,
     "with --out-dir, also the INPUTs listed in FILE, one a line\n"
     "(- reads the list from standard input); may be given\n"
     "more than once"},
    {OptionId::null_separated, "--null", nullptr, nullptr, false,
     "the --inputs-from list is apart by NUL bytes, as\n"
     "find -print0 writes it"},
    {OptionId::shard, "--shard", nullptr, "K/N", false,
     "with --out-dir, only shard K of N (0 <= K < N): the inputs\n"
     "whose path's 64-bit FNV-1a hash modulo N is K"},
    {OptionId::skip_existing, "--skip-existing", nullptr, nullptr, false,
     "with --out-dir, skip an input whose output is a whole\n"
     "WAV file from melody"},
    {OptionId::manifest, "--manifest", nullptr, "FILE", false,
     "with --out-dir, append one JSON line per input to FILE\n"
     "(- standard output) as each finishes: the status, the\n"
     "samples, the SHA-256 of the output, why it failed"},
    {OptionId::progress, "--progress", nullptr, nullptr, false,
     "show progress on standard error even when it is not a\n"
     "terminal, one line per update"},
    {OptionId::quiet, "--quiet", "-q", nullptr, false,
     "no progress and no closing summary; errors still show"},
    {OptionId::help, "--help", "-h", nullptr, false, "print this text and exit"},
    {OptionId::version, "--version", nullptr, nullptr, true, "print the version and exit"},
};

// The option spelt `spelling` (its name or its short name), or nullptr.
const OptionSpec* find_option(const std::string& spelling);

// The options' lines of --help, in the table's order.
std::string option_help_lines();

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_OPTION_TABLE_H
