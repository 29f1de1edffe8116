/*
 * Turns the argument list into Options in one pass from left to right, after a first scan that
 * lets help and version requests win. Operands are set aside and checked last, because how many
 * are needed depends on --out-dir, which may follow them. When a value is rejected, its setter
 * leaves a message in error and parsing stops, with options possibly half filled. A repeated
 * option overwrites its earlier value.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "worker_threads.h"

namespace melody::program {

namespace {

// The whole text must be the number: "0.25s" fails because from_chars stops before the end, and
// empty text, a leading space or a leading plus sign fails too.
bool parse_whole(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

// "2.5" fails because parsing stops at the point, and 3000000000 fails as out of range instead of
// wrapping.
bool parse_whole(const std::string& text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

bool set_unit(const std::string& text, Options& options, std::string& error) {
  double unit = 0.0;
  // from_chars accepts "inf" and "nan" as numbers, so finiteness is checked separately; zero and
  // negative units are refused here too.
  if (!parse_whole(text, unit) || !std::isfinite(unit) || !(unit > 0.0)) {
    error = "--unit needs a positive number of seconds, got \"" + text + "\"";
    return false;
  }
  options.unit_seconds = unit;
  options.unit_given = true;
  return true;
}

// Accepts 1 to most inclusive. A number that parses but is out of range, such as 0, is already in
// value when this returns false, so the caller must stop there.
bool whole_number_from_one(const std::string& option, const std::string& text, std::int32_t most,
                           std::int32_t& value, std::string& error) {
  if (!parse_whole(text, value) || value < 1 || value > most) {
    error = option + " needs a whole number from 1 to " + std::to_string(most) + ", got \"" + text +
            "\"";
    return false;
  }
  return true;
}

// Parses into a local first, so a rejected count never reaches options.jobs and the cast to
// unsigned sees 1 to max_jobs.
bool set_jobs(const std::string& text, Options& options, std::string& error) {
  std::int32_t jobs = 0;
  if (!whole_number_from_one("--jobs", text, max_jobs, jobs, error)) {
    return false;
  }
  options.jobs = static_cast<unsigned>(jobs);
  return true;
}

bool set_out_dir(const std::string& text, Options& options, std::string& error) {
  if (text.empty()) {
    error = "--out-dir needs a directory";
    return false;
  }
  options.out_dir = text;
  options.batch = true;
  return true;
}

bool takes_value(const std::string& name) {
  return name == "--unit" || name == "--harmonics" || name == "--jobs" || name == "--out-dir";
}

// Call this with names that takes_value accepts: whatever is not matched above the last line is
// treated as --out-dir. A new option with a value has to be added to both functions.
bool set_value(const std::string& name, const std::string& value, Options& options,
               std::string& error) {
  if (name == "--unit") {
    return set_unit(value, options, error);
  }
  if (name == "--harmonics") {
    return whole_number_from_one(name, value, max_harmonics, options.harmonics, error);
  }
  if (name == "--jobs") {
    return set_jobs(value, options, error);
  }
  return set_out_dir(value, options, error);
}

bool set_flag(const std::string& name, Options& options) {
  if (name == "--quiet" || name == "-q") {
    options.quiet = true;
    return true;
  }
  if (name == "--progress") {
    options.progress = true;
    return true;
  }
  return false;
}

// --help anywhere before "--" wins over every error; --version over all
// but --help.
std::optional<Request> printing_request(const std::vector<std::string>& arguments) {
  std::optional<Request> request;
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      break;
    }
    if (argument == "--help" || argument == "-h") {
      return Request::help;
    }
    if (argument == "--version") {
      // The scan goes on after --version, since a later --help still has to win.
      request = Request::version;
    }
  }
  return request;
}

// With --out-dir, one or more inputs are needed and "-" is refused among them; without it, exactly
// two operands, INPUT then OUTPUT, and either may be "-". The operands may be moved from.
bool check_operands(std::vector<std::string>& operands, Options& options, std::string& error) {
  if (options.batch) {
    if (operands.empty()) {
      error = "missing INPUT";
      return false;
    }
    if (std::find(operands.begin(), operands.end(), "-") != operands.end()) {
      error = "standard input (-) needs an OUTPUT, not --out-dir";
      return false;
    }
    options.inputs = std::move(operands);
    return true;
  }
  if (operands.size() < 2) {
    error = "missing INPUT or OUTPUT";
    return false;
  }
  if (operands.size() > 2) {
    error = "too many arguments (more than one INPUT needs --out-dir)";
    return false;
  }
  options.inputs = {operands[0]};
  options.output = operands[1];
  return true;
}

}  // namespace

Request parse_options(const std::vector<std::string>& arguments, Options& options,
                      std::string& error) {
  if (const std::optional<Request> request = printing_request(arguments)) {
    return *request;
  }
  // The default is set before the loop so that --jobs can replace it, and is capped at the same
  // limit that --jobs obeys.
  options.jobs = std::min(available_cpus(), static_cast<unsigned>(max_jobs));
  std::vector<std::string> operands;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as operands. After "--" everything does, including a
    // second "--", because this test comes first.
    if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Just the long form splits at "=": "--unit=0.5" gives the name "--unit", while "-q=1" stays
    // whole and ends as an unknown option. With npos, substr below takes the entire argument.
    const std::size_t equals =
        argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    if (takes_value(name)) {
      if (equals == std::string::npos && i + 1 == arguments.size()) {
        error = name + " needs a value";
        return Request::usage;
      }
      // The next argument is taken whatever it looks like, so "--unit -1" reaches set_unit and is
      // refused there as not positive. The check above keeps ++i within the list.
      const std::string value =
          equals == std::string::npos ? arguments[++i] : argument.substr(equals + 1);
      if (!set_value(name, value, options, error)) {
        return Request::usage;
      }
    } else if (!set_flag(name, options)) {
      error = "unknown option \"" + name + "\"";
      return Request::usage;
    } else if (equals != std::string::npos) {
      error = name + " takes no value";
      return Request::usage;
    }
  }
  return check_operands(operands, options, error) ? Request::render : Request::usage;
}

}  // namespace melody::program
