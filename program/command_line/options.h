// Command line of the melody program.
#ifndef MELODY_PROGRAM_COMMAND_LINE_OPTIONS_H
#define MELODY_PROGRAM_COMMAND_LINE_OPTIONS_H

#include <string>
#include <vector>

#include "job/settings.h"
#include "job/shard.h"

namespace melody::program {

struct Options {
  std::vector<std::string> inputs;       // "-" is standard input
  std::string output;                    // without --out-dir; "-" is standard output
  std::string out_dir;                   // with --out-dir: one output per input in it
  bool batch = false;                    // --out-dir was given
  bool keep_folders = false;             // outputs at their inputs' folders under out_dir
  std::string relative_to;               // the root of those folders; empty: the common one
  std::vector<std::string> inputs_from;  // lists of more inputs, read in turn
  bool null_separated = false;           // the list's paths end in NUL bytes, not line feeds
  Shard shard;                           // the share of the inputs rendered
  bool skip_existing = false;            // leave out inputs whose output exists
  std::string manifest;                  // where each input's JSON line goes; empty: nowhere
  JobSettings job;                       // --unit, --harmonics
  unsigned jobs = 1;                     // threads that render; defaults to the CPUs
  bool stem_by_given = false;            // --stem-by: refused without --stems
  bool quiet = false;
  bool progress = false;  // a progress line even when standard error is no terminal
};

enum class Request {
  render,   // `options` holds what to do
  help,     // print the help text (wins over every error)
  version,  // print the version
  usage,    // a usage error, explained in `error`
};

struct CommandLine {
  Request request = Request::render;
  Options options;
  std::string error;  // for Request::usage
};

// Reads the arguments after the program name. Options may come before,
// between and after the operands, as "--name value" or "--name=value";
// "--" ends them. Without --jobs, `cpus` (those the process may run on)
// render, up to the most --jobs allows.
CommandLine parse_command_line(const std::vector<std::string>& arguments, unsigned cpus);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_COMMAND_LINE_OPTIONS_H
