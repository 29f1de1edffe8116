// Where a batch writes each input, and inputs that would share an output.
#ifndef MELODY_PROGRAM_JOB_OUTPUT_NAMES_H
#define MELODY_PROGRAM_JOB_OUTPUT_NAMES_H

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "job/input_list.h"
#include "runtime/failure.h"

namespace melody::program {

// `out_dir` ending in one '/', to which output names are appended.
std::string output_directory(const std::string& out_dir);

// `path` made absolute from `cwd` (when relative) and lexically normal:
// no empty or "." components, and ".." taking away the one before it.
// Links are not followed, so the result does not depend on the disk.
std::string normal_path(std::string_view path, const std::string& cwd);

// The deepest folder that holds every input, from their normal paths,
// ending in '/'; "/" for an empty list.
std::string common_folder(const PathList& inputs, const std::string& cwd);

// How a batch names each input's output.
class OutputNaming {
 public:
  OutputNaming() = default;
  // Each output straight in `out_dir`: <the input's name without its
  // extension>.wav (or the extension set below).
  explicit OutputNaming(const std::string& out_dir) : directory_(output_directory(out_dir)) {}
  // Each output under `out_dir` at its input's folder below `root` (a
  // normal path ending in '/'), relative inputs taken from `cwd`.
  OutputNaming(const std::string& out_dir, std::string root, std::string cwd)
      : directory_(output_directory(out_dir)), root_(std::move(root)), cwd_(std::move(cwd)) {}

  // The outputs' extension with its dot: ".wav" unless set.
  void set_extension(std::string_view extension) { extension_ = extension; }

  bool keeps_folders() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  const std::string& directory() const { return directory_; }

  // Whether `input` lies below the root (always, when the folders are not
  // kept).
  bool holds(std::string_view input) const;
  // The output's path below the output folder, for an input it holds.
  std::string name_of(std::string_view input) const;
  // The output's path: the output folder and name_of.
  std::string path_of(std::string_view input) const { return directory_ + name_of(input); }

 private:
  std::string directory_;
  std::string root_;  // empty: the folders are not kept
  std::string cwd_;
  std::string extension_ = ".wav";
};

// The naming of a batch into `out_dir`: flat, or keeping the folders below
// `relative_to` (a folder; empty: the inputs' common folder) when
// `keep_folders`. Either the naming or why it cannot be had, such as an
// input outside `relative_to`.
std::variant<OutputNaming, std::string> batch_naming(const std::string& out_dir, bool keep_folders,
                                                     const std::string& relative_to,
                                                     const PathList& inputs);

// Every pair of `inputs` that `naming` would write to one output, each
// pair once: each later input of an output with the first input of the
// list that has it. Takes a few bytes an input beside the list, and time
// in proportion to its length.
std::vector<host::OutputNameClash> output_name_clashes(const PathList& inputs,
                                                       const OutputNaming& naming);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_OUTPUT_NAMES_H
