#include "job/same_file.h"

#include <sys/stat.h>  // stat, fstat
#include <unistd.h>    // STDIN_FILENO

#include <cstdint>
#include <filesystem>
#include <functional>  // std::hash
#include <unordered_map>
#include <utility>  // std::pair

namespace melody::program {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 31 +
                                      static_cast<std::uint64_t>(id.device));
  }
};

// The file `path` names, following links; "-" is that of `standard`.
std::optional<FileId> file_of(const std::string& path, int standard = STDIN_FILENO) {
  struct stat file {};
  const int status = path == "-" ? ::fstat(standard, &file) : ::stat(path.c_str(), &file);
  if (status != 0 || !S_ISREG(file.st_mode)) {
    return std::nullopt;
  }
  return FileId{file.st_dev, file.st_ino};
}

// The directory holding `path` and the name in it, when the directory exists.
std::optional<std::pair<FileId, std::string>> place_of(const std::string& path) {
  const std::filesystem::path name(path);
  const std::filesystem::path parent = name.parent_path();
  struct stat directory {};
  if (::stat(parent.empty() ? "." : parent.c_str(), &directory) != 0) {
    return std::nullopt;
  }
  return std::pair{FileId{directory.st_dev, directory.st_ino}, name.filename().string()};
}

// The path that `path` leads to through symbolic links, also to a file that
// does not exist yet: a manifest named by a dangling link is created where
// the link points.
std::filesystem::path link_target(const std::string& path) {
  std::filesystem::path target(path);
  for (int hops = 0; hops < 40; ++hops) {  // a loop of links ends the search
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
      break;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) {
      break;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

}  // namespace

std::optional<host::SameFileFailure> list_is_manifest(const std::string& list,
                                                      const std::string& manifest) {
  if (manifest.empty()) {
    return std::nullopt;
  }
  const std::optional<FileId> listed = file_of(list);
  if (listed && listed == file_of(manifest, STDOUT_FILENO)) {
    return host::SameFileFailure{list, manifest};
  }
  return std::nullopt;
}

std::optional<host::SameFileFailure> path_among_outputs(const std::string& path,
                                                        const std::vector<std::string>& outputs) {
  // Each lookup is a call to the system, which on a shared file system
  // costs more than a render: a directory is looked up only for an output
  // of the same name, and outputs only when `path` exists already.
  const std::optional<FileId> file = file_of(path);
  const std::filesystem::path target = link_target(path);
  const std::string name = target.filename().string();
  const auto place = place_of(target.string());
  for (const std::string& output : outputs) {
    const bool same_place =
        place && std::filesystem::path(output).filename() == name && place == place_of(output);
    if (same_place || (file && file == file_of(output))) {
      return host::SameFileFailure{path, output};
    }
  }
  return std::nullopt;
}

std::optional<host::SameFileFailure> output_overwriting_input(
    const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  std::unordered_map<FileId, std::size_t, FileIdHash> input_files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (const std::optional<FileId> id = file_of(inputs[i])) {
      input_files.emplace(*id, i);
    }
  }
  for (const std::string& output : outputs) {
    if (output == "-") {
      continue;
    }
    if (const std::optional<FileId> id = file_of(output)) {
      if (const auto found = input_files.find(*id); found != input_files.end()) {
        return host::SameFileFailure{inputs[found->second], output};
      }
    }
  }
  return std::nullopt;
}

}  // namespace melody::program
