#include "job/same_file.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // stat, fstat
#include <unistd.h>    // STDIN_FILENO, read, close

#include <algorithm>  // std::sort, std::equal_range
#include <cstdint>
#include <filesystem>
#include <functional>  // std::hash
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>  // std::pair

#include "job/manifest.h"
#include "job/output_names.h"
#include "output/audio_writer.h"

namespace melody::program {

namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
  bool operator<(const FileId& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
  }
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

// Whether `path` starts with a manifest line: a file that melody has
// appended records to, which no score or MIDI file does.
bool holds_manifest(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char start[manifest_line_start.size()];
  const ssize_t got = ::read(fd, start, sizeof start);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof start) &&
         std::string_view(start, sizeof start) == manifest_line_start;
}

// A file the batch is about to replace: the output with `order` among the
// batch's (the manifest after them), and the first input found to be it.
struct Replaced {
  FileId file;
  std::size_t order;
  bool inert;  // holds nothing that reads as an input: only the batch's own are checked
  std::size_t input = no_input;
  static constexpr std::size_t no_input = std::numeric_limits<std::size_t>::max();
};

// The outputs of `files` (and its manifest) that exist as regular files,
// in the order of their files; and the manifest's clash with an output, if
// it has one.
std::vector<Replaced> files_replaced(const BatchFiles& files,
                                     std::optional<host::SameFileFailure>& manifest_clash) {
  const bool manifest_file = !files.manifest.empty() && files.manifest != "-";
  FileId manifest{};
  const std::optional<FileId> manifest_found =
      manifest_file ? file_of(files.manifest) : std::nullopt;
  const bool manifest_exists = manifest_found.has_value();
  if (manifest_exists) {
    manifest = *manifest_found;
  }
  // Where the manifest is created: where its links lead.
  const std::filesystem::path manifest_target = link_target(files.manifest);
  const auto manifest_place = manifest_file ? place_of(manifest_target.string()) : std::nullopt;
  const std::string manifest_name = manifest_target.filename().string();
  const bool sharded = files.shard.count != 1;
  std::vector<Replaced> replaced;
  // Room for all up front: pages that no output fills are never touched,
  // and a resume, whose outputs all exist, does not copy the vector as it
  // grows.
  replaced.reserve(files.inputs.size() + 1);
  for (std::size_t i = 0; i < files.inputs.size(); ++i) {
    const std::string output = files.naming.path_of(files.inputs[i]);
    const std::optional<FileId> file = file_of(output);
    // A directory is looked up only for an output of the manifest's name.
    const bool same_place = manifest_place &&
                            std::filesystem::path(output).filename() == manifest_name &&
                            place_of(output) == manifest_place;
    if (!manifest_clash && (same_place || (file && manifest_exists && *file == manifest))) {
      manifest_clash = host::SameFileFailure{files.manifest, output};
    }
    if (file) {
      // Only other shards' inputs are spared by it, and it costs a read.
      replaced.push_back(
          {*file, i, sharded && host::holds_whole_audio_file(output, SampleRate{}, files.format)});
    }
  }
  if (manifest_exists) {
    replaced.push_back({manifest, files.inputs.size(), sharded && holds_manifest(files.manifest)});
  }
  std::sort(replaced.begin(), replaced.end(),
            [](const Replaced& a, const Replaced& b) { return a.file < b.file; });
  return replaced;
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

std::optional<host::SameFileFailure> batch_overwriting_input(const BatchFiles& files) {
  std::optional<host::SameFileFailure> manifest_clash;
  std::vector<Replaced> replaced = files_replaced(files, manifest_clash);
  const bool any_readable = std::any_of(replaced.begin(), replaced.end(),
                                        [](const Replaced& file) { return !file.inert; });
  for (std::size_t i = 0; i < files.listed.size() && !replaced.empty(); ++i) {
    const bool own = files.shard.count == 1 || in_shard(files.listed[i], files.shard);
    if (!own && !any_readable) {
      continue;
    }
    const std::optional<FileId> file = file_of(std::string(files.listed[i]));
    if (!file) {
      continue;
    }
    const auto [first, last] =
        std::equal_range(replaced.begin(), replaced.end(), Replaced{*file, 0, false},
                         [](const Replaced& a, const Replaced& b) { return a.file < b.file; });
    for (auto found = first; found != last; ++found) {
      if (found->input == Replaced::no_input && (own || !found->inert)) {
        found->input = i;
      }
    }
  }
  const Replaced* overwritten = nullptr;
  for (const Replaced& file : replaced) {
    if (file.input != Replaced::no_input && (!overwritten || file.order < overwritten->order)) {
      overwritten = &file;
    }
  }
  if (overwritten) {
    const bool is_manifest = overwritten->order == files.inputs.size();
    return host::SameFileFailure{
        std::string(files.listed[overwritten->input]),
        is_manifest ? files.manifest : files.naming.path_of(files.inputs[overwritten->order])};
  }
  return manifest_clash;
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
