/*
 * Finds how many CPUs the process's cgroup allows by reading small text files. Each line of the
 * groups file names a hierarchy and a path; the path leads to a folder whose quota and period are
 * parsed as whole numbers and divided. Failure at any step, from an unopened file to a malformed
 * number, travels up as an empty optional, so the search moves on to the next place. The first
 * quota found ends it.
 */
#include "runtime/cpu_quota.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

namespace melody::host {

namespace {

// An empty file gives none, since getline then reads nothing; a file that starts with a newline
// gives an empty string, which whole_number refuses later.
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    return std::nullopt;
  }
  return line;
}

// A whole number of digits alone, below 2^63.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The stop check refuses trailing characters, so "100 " or "5x" is no number rather than 100 or
  // 5.
  if (text.empty() || error != std::errc{} || stop != end || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Rounds up, so a quota of 150000 over a period of 100000 gives 1 + 1 = 2 CPUs, and 50000 over
// 100000 gives 1, never 0. Adding after the division keeps large values from overflowing.
std::optional<unsigned> cpus_of(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) {
    return std::nullopt;
  }
  const std::int64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
  constexpr std::int64_t most = 1 << 20;  // far beyond any machine; keeps the cast exact
  return static_cast<unsigned>(cpus < most ? cpus : most);
}

std::optional<unsigned> v2_quota(const std::string& folder) {
  const std::optional<std::string> line = first_line(folder + "/cpu.max");
  if (!line) {
    return std::nullopt;
  }
  const std::size_t space = line->find(' ');
  // Without this check space + 1 would wrap to 0, and the whole line would be read as the period.
  if (space == std::string::npos) {
    return std::nullopt;
  }
  const auto quota = whole_number(std::string_view(*line).substr(0, space));
  const auto period = whole_number(std::string_view(*line).substr(space + 1));
  // "max 100000" ends here without a quota, because "max" is no whole number.
  return quota && period ? cpus_of(*quota, *period) : std::nullopt;
}

std::optional<unsigned> v1_quota(const std::string& folder) {
  const std::optional<std::string> quota = first_line(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = first_line(folder + "/cpu.cfs_period_us");
  if (!quota || !period) {
    return std::nullopt;
  }
  const auto quota_value = whole_number(*quota);  // -1, no quota, is no whole number
  const auto period_value = whole_number(*period);
  return quota_value && period_value ? cpus_of(*quota_value, *period_value) : std::nullopt;
}

// Compares whole names between commas: "cpu,cpuacct" matches at its first name, while "cpuset" or
// "cpuacct" alone does not.
bool lists_cpu(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") {
      return true;
    }
    controllers =
        comma == std::string_view::npos ? std::string_view{} : controllers.substr(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<unsigned> cgroup_cpu_quota(const std::string& groups_file, const std::string& root) {
  std::ifstream groups(groups_file);
  std::string line;
  while (groups && std::getline(groups, line)) {
    // "number:controllers:path"; v2's line is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string_view number = std::string_view(line).substr(0, first);
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    // Everything after the second colon is the path, so colons inside it are kept.
    const std::string path = line.substr(second + 1);
    std::optional<unsigned> quota;
    if (number == "0" && controllers.empty()) {
      quota = v2_quota(root + path);
      if (!quota) {
        quota = v2_quota(root);
      }
    } else if (lists_cpu(controllers)) {
      // A line such as "4:cpu,cpuacct:/a" leads to the folder "/cpu/a" under the root.
      quota = v1_quota(root + "/cpu" + path);
      if (!quota) {
        quota = v1_quota(root + "/cpu");
      }
    }
    if (quota) {
      return quota;
    }
  }
  return std::nullopt;
}

}  // namespace melody::host
