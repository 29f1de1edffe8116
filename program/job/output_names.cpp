#include "job/output_names.h"

#include <unistd.h>  // getcwd

#include <cerrno>
#include <cstdint>
#include <cstring>  // std::strerror
#include <limits>
#include <vector>

#include "job/shard.h"

namespace melody::program {

namespace {

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last component of `input` without its extension: outputs share a
// name exactly when their inputs share this.
std::string_view output_stem(std::string_view input) {
  const std::string_view name = last_component(input);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The folder part of a normal path, ending in '/'.
std::string_view folder_of(std::string_view normal) {
  return normal.substr(0, normal.rfind('/') + 1);
}

// Open addressing over the output names: each slot holds an input's index
// plus one (0: empty), the table at most half full. `Slot` is 32 bits wide
// for any list shorter than four billion entries, which halves the table.
template <typename Slot>
std::vector<host::OutputNameClash> find_clashes(const PathList& inputs,
                                                const OutputNaming& naming) {
  std::size_t capacity = 16;
  while (capacity < 2 * inputs.size()) {
    capacity *= 2;
  }
  std::vector<Slot> slots(capacity, 0);
  std::vector<host::OutputNameClash> clashes;
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = naming.name_of(inputs[i]);
    // Masked to the table, which size_t holds, whatever its width.
    for (auto slot = static_cast<std::size_t>(fnv1a_64(name) & mask);; slot = (slot + 1) & mask) {
      if (slots[slot] == 0) {
        slots[slot] = static_cast<Slot>(i + 1);
        break;
      }
      // An index of `inputs`, which size_t holds.
      const auto earlier = static_cast<std::size_t>(slots[slot] - 1);
      if (naming.name_of(inputs[earlier]) == name) {
        clashes.push_back(host::OutputNameClash{std::string(inputs[earlier]),
                                                std::string(inputs[i]), naming.path_of(inputs[i])});
        break;
      }
    }
  }
  return clashes;
}

// The current directory, or empty with errno.
std::string current_directory() {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

std::string output_directory(const std::string& out_dir) {
  return !out_dir.empty() && out_dir.back() == '/' ? out_dir : out_dir + "/";
}

std::string normal_path(std::string_view path, const std::string& cwd) {
  std::string whole = path.empty() || path.front() != '/' ? cwd + "/" : std::string();
  whole.append(path);
  std::string normal;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) {
      end = whole.size();
    }
    const std::string_view component(whole.data() + start, end - start);
    if (component == "..") {
      normal.resize(normal.empty() ? 0 : normal.rfind('/'));
    } else if (!component.empty() && component != ".") {
      normal += '/';
      normal.append(component);
    }
    start = end + 1;
  }
  return normal.empty() ? "/" : normal;
}

std::string common_folder(const PathList& inputs, const std::string& cwd) {
  if (inputs.empty()) {
    return "/";
  }
  std::string common(folder_of(normal_path(inputs[0], cwd)));
  for (std::size_t i = 1; i < inputs.size() && common.size() > 1; ++i) {
    const std::string normal = normal_path(inputs[i], cwd);
    const std::string_view folder = folder_of(normal);
    std::size_t same = 0;
    while (same < common.size() && same < folder.size() && common[same] == folder[same]) {
      ++same;
    }
    // Back to the end of the last folder that both hold whole (both start
    // with '/', so `same` is at least 1).
    common.resize(common.rfind('/', same - 1) + 1);
  }
  return common;
}

bool OutputNaming::holds(std::string_view input) const {
  return !keeps_folders() || normal_path(input, cwd_).compare(0, root_.size(), root_) == 0;
}

std::string OutputNaming::name_of(std::string_view input) const {
  if (!keeps_folders()) {
    return std::string(output_stem(input)) + extension_;
  }
  const std::string normal = normal_path(input, cwd_);
  const std::string_view folder = folder_of(normal);
  std::string name(folder.substr(std::min(root_.size(), folder.size())));
  name.append(output_stem(last_component(normal)));
  return name + extension_;
}

std::variant<OutputNaming, std::string> batch_naming(const std::string& out_dir, bool keep_folders,
                                                     const std::string& relative_to,
                                                     const PathList& inputs) {
  if (!keep_folders) {
    return OutputNaming(out_dir);
  }
  const std::string cwd = current_directory();
  if (cwd.empty()) {
    return std::string("cannot keep the folders: the current directory is unknown (") +
           std::strerror(errno) + ")";
  }
  std::string root =
      relative_to.empty() ? common_folder(inputs, cwd) : normal_path(relative_to, cwd);
  if (root.back() != '/') {
    root += '/';
  }
  OutputNaming naming(out_dir, root, cwd);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!naming.holds(inputs[i])) {
      return "input \"" + std::string(inputs[i]) + "\" is not inside --relative-to \"" +
             relative_to + "\"";
    }
  }
  return naming;
}

std::vector<host::OutputNameClash> output_name_clashes(const PathList& inputs,
                                                       const OutputNaming& naming) {
  if (inputs.size() < std::numeric_limits<std::uint32_t>::max()) {
    return find_clashes<std::uint32_t>(inputs, naming);
  }
  return find_clashes<std::uint64_t>(inputs, naming);
}

}  // namespace melody::program
