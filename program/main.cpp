// melody: renders music files to WAV files with scorebook and tonekit.
#include <fcntl.h>   // fcntl, open
#include <limits.h>  // PATH_MAX
#include <unistd.h>  // isatty, getpid, readlink

#include <algorithm>  // std::find
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // realpath, free
#include <exception>
#include <new>  // std::bad_alloc
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_line/help_text.h"
#include "command_line/option_table.h"
#include "command_line/options.h"
#include "console/messages.h"
#include "console/progress.h"
#include "console/thread_start_report.h"
#include "input/read_input.h"
#include "job/batch.h"
#include "job/exit_status.h"
#include "job/input_list.h"
#include "job/output_names.h"
#include "job/render_job.h"
#include "job/same_file.h"
#include "job/shard.h"
#include "melody.h"
#include "output/deferred_close.h"
#include "output/labels.h"
#include "output/output_name.h"
#include "output/stale_temporaries.h"
#include "output/temporary_files.h"
#include "runtime/memory.h"
#include "runtime/worker_threads.h"
#include "words/counts.h"
#include "words/failure_words.h"

namespace {

using namespace melody::program;
namespace host = melody::host;

// "song.wav: 60 notes, 2 rests, 3 chords, 32.000 s"; rests and chords only
// where there are some.
std::string summary(const std::string& output, const RenderResult& result,
                    melody::SampleRate rate) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s",
                static_cast<double>(result.samples) / static_cast<double>(rate.hz));
  return (output == "-" ? "standard output" : output) + ": " +
         host::counts_text(result.notes, result.rests, result.chords) + ", " + seconds;
}

// Says so and fails when an output would overwrite an input.
bool overwrites_input(const std::vector<std::string>& inputs,
                      const std::vector<std::string>& outputs) {
  const std::optional<host::SameFileFailure> same = output_overwriting_input(inputs, outputs);
  if (same) {
    print_message(describe(*same));
  }
  return same.has_value();
}

int run_single(const Options& options) {
  // Binary bytes would garble the terminal, as gzip also knows.
  if (options.output == "-" && ::isatty(STDOUT_FILENO) == 1) {
    print_message(
        "the WAV file is not written to a terminal; redirect standard output or "
        "give an OUTPUT file (see melody --help)");
    return exit_usage;
  }
  std::vector<std::string> outputs{options.output};
  if (options.job.labels) {  // the labels beside the output would replace an input too
    outputs.push_back(host::labels_path(options.output));
  }
  if (overwrites_input(options.inputs, outputs)) {
    return exit_failure;
  }
  if (options.output != "-") {  // what a killed run left beside the output
    const std::size_t slash = options.output.rfind('/');
    host::remove_stale_temporaries(
        slash == std::string::npos ? "." : options.output.substr(0, slash + 1));
  }
  // A score typed at the terminal: say how to end it, and draw no progress
  // line over what is typed.
  const bool typed = options.inputs.front() == "-" && ::isatty(STDIN_FILENO) == 1;
  if (typed) {
    print_message("reading the score from the terminal; end it with Ctrl-D on a line of its own");
  }
  ProgressCounters progress;
  progress.files_total = 1;
  progress.sample_rate = options.job.rate.hz;
  RenderResult result;
  // The file that the output replaced is freed while the summary is printed.
  host::DeferredClose closer;
  {
    const ProgressDisplay display(
        progress,
        typed ? ProgressMode::off : choose_progress_mode(options.progress, options.quiet));
    host::FlushGroup flush_group;
    JobSettings job = options.job;
    job.sync.group = &flush_group;
    result =
        render_job(options.inputs.front(), options.output, job, options.jobs, progress, closer);
  }
  if (result.failure) {
    print_message(
        describe_input_failure(host::input_name(options.inputs.front()), *result.failure));
    return exit_failure;
  }
  if (!options.quiet && options.job.format.container == host::AudioContainer::wav &&
      host::other_audio_format_named(options.output)) {
    print_message(options.output + ": " + host::output_is_wav_notice(options.output));
  }
  if (!options.quiet) {
    print_status(summary(options.output, result, options.job.rate));
  }
  return exit_success;
}

// The entries of `listed` that fall in `shard`; all of them, moved, for
// the one shard of one.
PathList shard_entries(PathList& listed, const Shard& shard) {
  if (shard.count == 1) {
    return std::move(listed);
  }
  PathList entries;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (in_shard(listed[i], shard)) {
      entries.add(listed[i]);
    }
  }
  return entries;
}

// Says so and refuses the batch when inputs would share an output: every
// such pair, and whether keeping the folders would part them.
bool refuses_output_clashes(const PathList& listed, const OutputNaming& naming,
                            const Options& options) {
  const std::vector<host::OutputNameClash> clashes = output_name_clashes(listed, naming);
  if (clashes.empty()) {
    return false;
  }
  for (const host::OutputNameClash& clash : clashes) {
    print_message(describe(clash));
  }
  if (!naming.keeps_folders()) {
    try {
      std::variant<OutputNaming, std::string> kept =
          batch_naming(options.out_dir, true, "", listed);
      const OutputNaming* keeping = std::get_if<OutputNaming>(&kept);
      if (keeping != nullptr && output_name_clashes(listed, *keeping).empty()) {
        print_message("--keep-folders writes them apart, each at its input's folder under " +
                      naming.directory());
      }
    } catch (const std::bad_alloc&) {
      // Only a hint, after the refusal has been said.
    }
  }
  return true;
}

int check_and_render_batch(const Options& options) {
  // The manifest is appended to as the batch goes: were it a list, a run
  // resumed from that list would read its records as paths.
  for (const std::string& list : options.inputs_from) {
    if (const std::optional<host::SameFileFailure> same =
            list_is_manifest(list, options.manifest)) {
      print_message(describe(*same));
      return exit_failure;
    }
  }
  PathList listed;
  for (const std::string& input : options.inputs) {
    listed.add(input);
  }
  for (const std::string& list : options.inputs_from) {
    if (const std::optional<ListFailure> failure =
            read_input_list(list, options.null_separated, listed)) {
      if (const host::SystemFailure* system = std::get_if<host::SystemFailure>(&*failure)) {
        print_message(describe(*system));
      } else if (const host::OutOfMemory* memory = std::get_if<host::OutOfMemory>(&*failure)) {
        print_message(describe(*memory));
      } else {
        const NulInList& nul = std::get<NulInList>(*failure);
        print_message(
            (nul.list == "-" ? std::string("the list on standard input") : "\"" + nul.list + "\"") +
            " holds a NUL byte at line " + std::to_string(nul.line) +
            "; give --null for a list apart by NUL bytes (find -print0)");
      }
      return exit_failure;
    }
  }
  Batch batch;
  const std::size_t count = listed.size();
  try {
    // Named from all the inputs, so that every shard of a list names its
    // outputs alike and refuses the same clashes, and no two shards write
    // one file.
    std::variant<OutputNaming, std::string> named =
        batch_naming(options.out_dir, options.keep_folders, options.relative_to, listed);
    if (const std::string* refusal = std::get_if<std::string>(&named)) {
      print_message(*refusal);
      return exit_usage;
    }
    std::get<OutputNaming>(named).set_extension(
        host::container_extension(options.job.format.container));
    if (refuses_output_clashes(listed, std::get<OutputNaming>(named), options)) {
      return exit_usage;
    }
    batch.naming = std::move(std::get<OutputNaming>(named));
    batch.inputs = shard_entries(listed, options.shard);
    // The whole list stays for the check, which looks up another shard's
    // inputs only when an output holds what might be one. The manifest,
    // written as the batch goes, may be neither an input nor an output.
    const BatchFiles files{options.shard.count == 1 ? batch.inputs : listed,
                           batch.inputs,
                           options.shard,
                           batch.naming,
                           options.manifest,
                           options.job.format};
    if (const std::optional<host::SameFileFailure> same = batch_overwriting_input(files)) {
      print_message(describe(*same));
      return exit_failure;
    }
  } catch (const std::bad_alloc&) {
    listed = PathList();  // room for the message
    batch.inputs = PathList();
    print_message(describe(host::OutOfMemory{
        "checking the outputs of " + host::count_of(static_cast<std::int64_t>(count), "input") +
        " before rendering"}));
    return exit_failure;
  }
  listed = PathList();  // the shard's own are all that is left to read
  batch.out_dir = options.out_dir;
  batch.skip_existing = options.skip_existing;
  batch.manifest = options.manifest;
  batch.jobs = options.jobs;
  batch.progress = choose_progress_mode(options.progress, options.quiet);
  batch.quiet = options.quiet;
  return render_batch(batch, options.job);
}

// Which standard streams the caller closed; melody reopened them on
// /dev/null.
struct ClosedStreams {
  bool input = false;
  bool output = false;
};

// The folder that holds `path`'s last part, without links, or "".
std::string real_folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return "";
  }
  std::string real(resolved);
  std::free(resolved);
  return real;
}

// Whether `path`, followed through its links, is this process's entry for
// descriptor `fd` in /proc: "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"
// and links to them all are. That entry's own link, to what the
// descriptor is open on, is not followed.
bool names_own_descriptor(std::string path, int fd) {
  const std::string own_folder = "/proc/" + std::to_string(::getpid());
  const std::string entry = std::to_string(fd);
  for (int links = 0; links < 40; ++links) {  // the system's own limit on a chain of links
    const std::string folder = real_folder_of(path);
    if (folder.empty()) {
      return false;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    const bool own_fd_folder =
        folder == own_folder + "/fd" ||
        (folder.starts_with(own_folder + "/task/") && folder.ends_with("/fd"));
    if (own_fd_folder && name == entry) {
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink((folder + "/" + name).c_str(), target, sizeof target);
    if (length < 0) {
      return false;
    }
    const std::string link(target, static_cast<std::size_t>(length));
    path = link.starts_with('/') ? link : folder + "/" + link;
  }
  return false;
}

// Whether `path` is "-" or names standard stream `fd` by its path.
bool names_standard_stream(const std::string& path, int fd) {
  return path == "-" || (!path.empty() && names_own_descriptor(path, fd));
}

// A standard stream that was closed, named by "-" on the command line or
// by a path such as /dev/stdout: reading or writing it would quietly read
// nothing or write nowhere, so it fails as a closed descriptor would.
std::optional<host::SystemFailure> closed_stream_named(const Options& options,
                                                       const ClosedStreams& closed) {
  using Action = host::SystemFailure::Action;
  const auto names_input = [](const std::string& path) {
    return names_standard_stream(path, STDIN_FILENO);
  };
  const bool reads_input =
      closed.input &&
      ((!options.batch && names_input(options.inputs.front())) ||
       (options.batch && std::any_of(options.inputs.begin(), options.inputs.end(),
                                     [](const std::string& path) {
                                       return names_own_descriptor(path, STDIN_FILENO);
                                     })) ||
       std::any_of(options.inputs_from.begin(), options.inputs_from.end(), names_input));
  const bool writes_output =
      closed.output && ((!options.batch && names_standard_stream(options.output, STDOUT_FILENO)) ||
                        names_standard_stream(options.manifest, STDOUT_FILENO));
  if (closed.input && reads_input) {
    return host::SystemFailure{Action::read, "", true, EBADF};
  }
  if (closed.output && writes_output) {
    return host::SystemFailure{Action::write, "", true, EBADF};
  }
  return std::nullopt;
}

int run(const std::vector<std::string>& arguments, const ClosedStreams& closed_streams) {
  const CommandLine line = parse_command_line(arguments, host::available_cpus());
  switch (line.request) {
    case Request::help:
      std::fputs(usage_text, stdout);
      std::fputs(help_text().c_str(), stdout);
      return exit_success;
    case Request::version:
      std::fputs(version_text, stdout);
      return exit_success;
    case Request::usage:
      print_message(line.error + " (see melody --help)");
      return exit_usage;
    case Request::render:
      break;
  }
  if (const std::optional<host::SystemFailure> closed =
          closed_stream_named(line.options, closed_streams)) {
    print_message(describe(*closed));
    return exit_failure;
  }
  return line.options.batch ? check_and_render_batch(line.options) : run_single(line.options);
}

}  // namespace

int main(int argc, char** argv) {
  // A descriptor 0, 1 or 2 that the caller closed would be taken by the
  // first file melody opens, and messages or the manifest would land in an
  // output.
  ClosedStreams closed;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (::open("/dev/null", O_RDWR) != fd) {
        return exit_failure;
      }
      closed.input = closed.input || fd == STDIN_FILENO;
      closed.output = closed.output || fd == STDOUT_FILENO;
    }
  }
  // A closed pipe and a file size limit then show as failed writes, which
  // are reported and cleaned up, instead of signals that end melody.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  host::stop_on_signals();
  host::reuse_freed_memory();
  if (argc < 2) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc), closed);
  } catch (const std::bad_alloc&) {
    // What no step caught itself: the arguments, the inputs' names and
    // the checks before the first render.
    print_message(describe(host::OutOfMemory{"reading the command line and the inputs' names"}));
    return exit_failure;
  } catch (const std::exception& failure) {
    print_message(failure.what());
    return exit_failure;
  }
}
