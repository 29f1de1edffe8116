// Outputs that would overwrite an input.
#ifndef MELODY_PROGRAM_JOB_SAME_FILE_H
#define MELODY_PROGRAM_JOB_SAME_FILE_H

#include <optional>
#include <string>
#include <vector>

#include "job/input_list.h"
#include "job/output_names.h"
#include "job/shard.h"
#include "runtime/failure.h"
#include "settings/audio_format.h"

namespace melody::program {

// The first output that is the same file (device and inode) as an input,
// a link to one included, or "-" whose standard input is that file;
// only outputs that exist as regular files count. `outputs` "-" is
// standard output, which is never checked.
std::optional<host::SameFileFailure> output_overwriting_input(
    const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// What a batch is about to write, for the check below.
struct BatchFiles {
  const PathList& listed;      // every input given, of which the batch renders a shard
  const PathList& inputs;      // the batch's own: those of `listed` in `shard`
  Shard shard;                 // that the batch renders
  const OutputNaming& naming;  // where the outputs go
  std::string manifest;        // appended to as the batch goes; empty or "-": no file
  host::AudioFormat format;    // of the outputs
};

// The first file that the batch would write over which is also an input,
// however it is spelt (a link to one included), or the manifest as one of
// the outputs (the same name in the same directory, or the same file).
// Any input of the batch counts, and so does another shard's, so that no
// shard destroys what another reads. Each output is looked up once, and
// that is all a first run costs. When an output or the manifest exists
// already, the batch's own inputs are looked up once each; another
// shard's only when one of them holds what could be read as an input:
// a whole WAV from melody or a manifest cannot, so a resumed shard does
// not look up the whole list.
std::optional<host::SameFileFailure> batch_overwriting_input(const BatchFiles& files);

// The list of inputs `list` ("-": standard input) and the manifest
// `manifest` ("-": standard output; empty: none) as one existing file.
std::optional<host::SameFileFailure> list_is_manifest(const std::string& list,
                                                      const std::string& manifest);

}  // namespace melody::program

#endif  // MELODY_PROGRAM_JOB_SAME_FILE_H
