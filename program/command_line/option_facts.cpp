/*
 * Turns the @name@ marks in help and manual texts into numbers when the text is built.
 * with_option_facts copies the text between marks and asks fact_value for each name, which reads
 * the constants and a default JobSettings, so a changed limit or default reaches the texts without
 * an edit.
 */
#include "command_line/option_facts.h"

#include <array>
#include <charconv>  // std::to_chars: the shortest text that reads back as the double
#include <cstdio>    // std::snprintf

#include "command_line/option_table.h"
#include "job/settings.h"
#include "melody.h"
#include "settings/limits.h"

namespace melody::program {

namespace {

// Gives "0.5" where std::to_string would give "0.500000". The end comes from result.ptr because
// to_chars writes no terminating NUL; 32 characters hold the shortest form of any double.
std::string shortest_text(double value) {
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

// A name added to option_fact_names passes the compile-time check at once, but needs a branch here
// to get a value.
std::string fact_value(std::string_view name) {
  const JobSettings defaults;
  if (name == "max_harmonics") {
    return std::to_string(max_harmonics);
  }
  if (name == "max_jobs") {
    return std::to_string(max_jobs);
  }
  if (name == "default_harmonics") {
    return std::to_string(defaults.harmonics);
  }
  if (name == "default_unit") {
    return shortest_text(defaults.unit_seconds);
  }
  if (name == "sample_rate") {
    return std::to_string(sample_rate);
  }
  if (name == "min_sample_rate") {
    return std::to_string(min_sample_rate);
  }
  if (name == "max_sample_rate") {
    return std::to_string(max_sample_rate);
  }
  if (name == "max_wav_hours") {  // as the messages round it: "13.5 hours"
    std::array<char, 32> text{};
    // The cast makes both divisions floating-point; whole-number division would lose the fraction
    // that is printed.
    const double hours = static_cast<double>(max_wav_samples) / sample_rate / 3600.0;
    std::snprintf(text.data(), text.size(), "%.1f", hours);
    return text.data();
  }
  if (name == "max_line_message") {
    return std::to_string(host::max_line_message);
  }
  std::string unknown(1, '@');  // left as it is, for the tests to see
  unknown.append(name).push_back('@');
  return unknown;
}

}  // namespace

// Marks must come in pairs. In "1 to @max_jobs@ (" the search resumes after the second '@', so an
// inserted value is never scanned again.
std::string with_option_facts(std::string_view text) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t open = text.find('@'); open != std::string_view::npos;
       open = text.find('@', start)) {
    const std::size_t close = text.find('@', open + 1);
    result += text.substr(start, open - start);
    result += fact_value(text.substr(open + 1, close - open - 1));
    start = close + 1;
  }
  return result + std::string(text.substr(start));
}

}  // namespace melody::program
