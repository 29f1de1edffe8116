// Command line of the melody program.
#ifndef MELODY_PROGRAM_OPTIONS_H
#define MELODY_PROGRAM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace melody::program {

struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output;               // without --out-dir; "-" is standard output
  std::string out_dir;              // with --out-dir: one output per input in it
  bool batch = false;               // --out-dir was given
  double unit_seconds = 0.25;       // seconds per duration step of the music file
  bool unit_given = false;          // MIDI files have their own timing: say --unit is ignored
  std::int32_t harmonics = 8;
  unsigned jobs = 1;  // threads that render; parse_options defaults it to the CPUs
  bool quiet = false;
  bool progress = false;  // a progress line even when standard error is no terminal
};

inline constexpr std::int32_t max_harmonics = 512;
inline constexpr std::int32_t max_jobs = 1024;

enum class Request {
  render,   // `options` holds what to do
  help,     // print the help text (wins over every error)
  version,  // print the version
  usage,    // a usage error, explained in `error`
};

// Reads the arguments after the program name into `options`. Options may
// come before, between and after the operands, as "--name value" or
// "--name=value"; "--" ends them.
Request parse_options(const std::vector<std::string>& arguments, Options& options,
                      std::string& error);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_OPTIONS_H
