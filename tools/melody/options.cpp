#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "worker_threads.h"

namespace melody::program {

const char* const usage_text =
    "usage: melody INPUT OUTPUT.wav [--unit SECONDS] [--harmonics N] [--jobs N]\n"
    "\n"
    "Renders the music file INPUT to a 16-bit mono 44100 Hz WAV file.\n"
    "  --unit SECONDS  length of one duration step of the file (default 0.25)\n"
    "  --harmonics N   sine partials per note, 1 to 512 (default 8)\n"
    "  --jobs N        threads that render notes, 1 to 1024 (default: the CPUs\n"
    "                  melody may run on);\n"
    "                  the output is the same for every N\n"
    "  --help          print this text\n";

namespace {

bool parse_whole(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

bool parse_whole(const std::string& text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

bool set_unit(const std::string& text, Options& options, std::string& error) {
  double unit = 0.0;
  if (!parse_whole(text, unit) || !std::isfinite(unit) || !(unit > 0.0)) {
    error = "--unit needs a positive number of seconds, got \"" + text + "\"";
    return false;
  }
  options.unit_seconds = unit;
  return true;
}

bool whole_number_from_one(const std::string& option, const std::string& text, std::int32_t most,
                           std::int32_t& value, std::string& error) {
  if (!parse_whole(text, value) || value < 1 || value > most) {
    error = option + " needs a whole number from 1 to " + std::to_string(most) + ", got \"" + text +
            "\"";
    return false;
  }
  return true;
}

bool set_jobs(const std::string& text, Options& options, std::string& error) {
  std::int32_t jobs = 0;
  if (!whole_number_from_one("--jobs", text, max_jobs, jobs, error)) {
    return false;
  }
  options.jobs = static_cast<unsigned>(jobs);
  return true;
}

bool set_value(const std::string& option, const std::string& value, Options& options,
               std::string& error) {
  if (option == "--unit") {
    return set_unit(value, options, error);
  }
  if (option == "--harmonics") {
    return whole_number_from_one(option, value, max_harmonics, options.harmonics, error);
  }
  return set_jobs(value, options, error);
}

}  // namespace

bool parse_options(const std::vector<std::string>& arguments, Options& options,
                   std::string& error) {
  std::vector<std::string> positional;
  options.jobs = std::min(available_cpus(), static_cast<unsigned>(max_jobs));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return true;
    }
    if (argument == "--unit" || argument == "--harmonics" || argument == "--jobs") {
      if (i + 1 == arguments.size()) {
        error = argument + " needs a value";
        return false;
      }
      if (!set_value(argument, arguments[++i], options, error)) {
        return false;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = "unknown option \"" + argument + "\"";
      return false;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) {
    error = positional.size() < 2 ? "missing INPUT or OUTPUT" : "too many arguments";
    return false;
  }
  options.input = positional[0];
  options.output = positional[1];
  return true;
}

}  // namespace melody::program
