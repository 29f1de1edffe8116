// Command line of the melody program.
#ifndef MELODY_PROGRAM_OPTIONS_H
#define MELODY_PROGRAM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace melody::program {

struct Options {
  std::string input;
  std::string output;
  double unit_seconds = 0.25;  // seconds per duration step of the music file
  std::int32_t harmonics = 8;
  unsigned jobs = 1;  // threads that render notes; parse_options defaults it to the CPUs
  bool help = false;
};

inline constexpr std::int32_t max_harmonics = 512;
inline constexpr std::int32_t max_jobs = 1024;

extern const char* const usage_text;

// Fills `options` from the arguments after the program name; on a usage
// error returns false with a one-line reason in `error`.
bool parse_options(const std::vector<std::string>& arguments, Options& options, std::string& error);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_OPTIONS_H
