#include "job/output_names.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "job/shard.h"

namespace melody::program {

namespace {

// The last component of `input` without its extension: outputs share a
// name exactly when their inputs share this.
std::string_view output_stem(std::string_view input) {
  const std::size_t slash = input.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

host::OutputNameClash clash_of(const PathList& inputs, std::size_t earlier, std::size_t later,
                               const std::string& out_dir) {
  return host::OutputNameClash{std::string(inputs[earlier]), std::string(inputs[later]),
                               output_path(output_directory(out_dir), inputs[later])};
}

// Open addressing over the stems: each slot holds an input's index plus
// one (0: empty), the table at most half full. `Slot` is 32 bits wide for
// any list shorter than four billion entries, which halves the table.
template <typename Slot>
std::optional<host::OutputNameClash> find_clash(const PathList& inputs,
                                                const std::string& out_dir) {
  std::size_t capacity = 16;
  while (capacity < 2 * inputs.size()) {
    capacity *= 2;
  }
  std::vector<Slot> slots(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string_view stem = output_stem(inputs[i]);
    // Masked to the table, which size_t holds, whatever its width.
    for (auto slot = static_cast<std::size_t>(fnv1a_64(stem) & mask);; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) {
        slots[slot] = static_cast<Slot>(i + 1);
        break;
      }
      // An index of `inputs`, which size_t holds.
      const auto earlier = static_cast<std::size_t>(slots[slot] - 1);
      if (output_stem(inputs[earlier]) == stem) {
        return clash_of(inputs, earlier, i, out_dir);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string output_directory(const std::string& out_dir) {
  return !out_dir.empty() && out_dir.back() == '/' ? out_dir : out_dir + "/";
}

std::string output_path(const std::string& directory, std::string_view input) {
  std::string path = directory;
  path.append(output_stem(input));
  return path + ".wav";
}

std::optional<host::OutputNameClash> output_name_clash(const PathList& inputs,
                                                       const std::string& out_dir) {
  if (inputs.size() < std::numeric_limits<std::uint32_t>::max()) {
    return find_clash<std::uint32_t>(inputs, out_dir);
  }
  return find_clash<std::uint64_t>(inputs, out_dir);
}

}  // namespace melody::program
