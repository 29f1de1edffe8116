/*
 * Turns the argument list into a filled Options, or into a request to print the help text, the
 * version or a usage error. A first scan settles --help and --version; then one pass from left to
 * right gathers the operands and hands each option to a setter, which writes straight into the
 * Options and returns an error text or nothing. Rules that span several options wait until that
 * pass has ended, so they hold whatever order the options came in. The first error found ends the
 * parsing.
 */
#include "command_line/options.h"

#include <algorithm>
#include <cctype>  // std::tolower
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "command_line/option_suggestion.h"
#include "command_line/option_table.h"
#include "words/range_words.h"

namespace melody::program {

namespace {

// All of `text` as a number of type T, nothing left over.
template <typename T>
bool parse_entire_text(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  // from_chars skips no leading blanks and takes no leading "+", so " 5" and "+5" fail, as does
  // empty text. For "12x" it reads 12 and stops at the "x", which only the comparison with `end`
  // catches.
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && stop == end;
}

// The text of an option's value as a message shows it.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Empty when `text` set the option, else the usage error.
using Setting = std::optional<std::string>;

Setting set_unit(const std::string& text, Options& options) {
  double unit = 0.0;
  // from_chars also reads "inf" and "nan" as doubles, hence the isfinite test; the last test
  // refuses zero and negative numbers.
  if (!parse_entire_text(text, unit) || !std::isfinite(unit) || !(unit > 0.0)) {
    return host::positive_seconds_message("--unit", quoted(text));
  }
  options.job.unit_seconds = unit;
  options.job.unit_given = true;
  return std::nullopt;
}

// Accepts 1 to `most`, both included. The number is stored in `value` before its range is checked,
// so after an error `value` may hold a refused number; the caller must then not use it.
Setting whole_number_from_one(const std::string& option, const std::string& text, std::int32_t most,
                              std::int32_t& value) {
  if (!parse_entire_text(text, value) || value < 1 || value > most) {
    return host::whole_number_message(option, 1, most, quoted(text));
  }
  return std::nullopt;
}

Setting set_jobs(const std::string& text, Options& options) {
  std::int32_t jobs = 0;
  Setting error = whole_number_from_one("--jobs", text, max_jobs, jobs);
  if (!error) {
    // `jobs` is at least 1 here, so the cast to unsigned cannot wrap.
    options.jobs = static_cast<unsigned>(jobs);
  }
  return error;
}

Setting set_rate(const std::string& text, Options& options) {
  std::int32_t hz = 0;
  if (!parse_entire_text(text, hz) || !is_supported_sample_rate(hz)) {
    return host::whole_number_message("--rate", min_sample_rate, max_sample_rate, quoted(text));
  }
  options.job.rate = SampleRate{hz};
  return std::nullopt;
}

Setting set_format(const std::string& text, Options& options) {
  const std::optional<host::AudioContainer> container = host::container_named(text);
  if (!container) {
    return "--format needs wav or flac, got " + quoted(text);
  }
  options.job.format.container = *container;
  // Remembered so that parse_command_line no longer picks the container from the output's name:
  // "--format wav" with out.flac stays WAV.
  options.job.format_given = true;
  return std::nullopt;
}

Setting set_sample_format(const std::string& text, Options& options) {
  const std::optional<SampleFormat> format = host::sample_format_named(text);
  if (!format) {
    return "--sample-format needs s16, s24 or f32, got " + quoted(text);
  }
  options.job.format.samples = *format;
  return std::nullopt;
}

// Whether `path` ends in ".flac", in any case.
bool named_flac(const std::string& path) {
  constexpr std::string_view ending = ".flac";
  // A path no longer than the ending has no name before it. This also keeps the index in the last
  // line from going below zero.
  if (path.size() <= ending.size()) {
    return false;
  }
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const char c = path[path.size() - ending.size() + i];
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold
    // for non-ASCII bytes.
    if (std::tolower(static_cast<unsigned char>(c)) != ending[i]) {
      return false;
    }
  }
  // In "out/.flac" the whole file name is ".flac", a hidden file without an ending, so it does not
  // count. For "a.flac" the character looked at is the "a".
  return path[path.size() - ending.size() - 1] != '/';
}

// Compares the text itself, not a number, so "01" is refused.
Setting set_channels(const std::string& text, Options& options) {
  if (text != "1" && text != "2") {
    return "--channels needs 1 or 2, got " + quoted(text);
  }
  options.job.channels = text == "1" ? 1 : 2;
  return std::nullopt;
}

Setting set_stem_by(const std::string& text, Options& options) {
  if (text == "channel") {
    options.job.stem_by = host::StemBy::channel;
  } else if (text == "program") {
    options.job.stem_by = host::StemBy::program;
  } else if (text == "track") {
    options.job.stem_by = host::StemBy::track;
  } else {
    return "--stem-by needs channel, program or track, got " + quoted(text);
  }
  return std::nullopt;
}

Setting set_out_dir(const std::string& text, Options& options) {
  if (text.empty()) {
    return "--out-dir needs a directory";
  }
  options.out_dir = text;
  // This flag, not the directory's text, is what makes take_operands treat all operands as inputs.
  options.batch = true;
  return std::nullopt;
}

// "K/N" with 0 <= K < N.
Setting set_shard(const std::string& text, Options& options) {
  const std::size_t slash = text.find('/');
  Shard shard;
  // The order matters: a missing slash must be caught before the text around it is cut out. "1/4"
  // gives index 1 of count 4; "4/4" and "0/0" fail the last test, and "1/4/2" fails because "4/2"
  // is not entirely a number.
  if (slash == std::string::npos || !parse_entire_text(text.substr(0, slash), shard.index) ||
      !parse_entire_text(text.substr(slash + 1), shard.count) || shard.index >= shard.count) {
    return "--shard needs K/N, whole numbers with 0 <= K < N, got \"" + text + "\"";
  }
  options.shard = shard;
  return std::nullopt;
}

Setting set_sync(const std::string& text, Options& options) {
  using Kind = host::SyncMode::Kind;
  if (text == "group") {
    options.job.sync.kind = Kind::group;
  } else if (text == "file") {
    options.job.sync.kind = Kind::file;
  } else if (text == "none") {
    options.job.sync.kind = Kind::none;
  } else {
    return "--sync needs group, file or none, got \"" + text + "\"";
  }
  return std::nullopt;
}

Setting set_file(const OptionSpec& option, const std::string& text, std::string& file) {
  if (text.empty()) {
    return std::string(option.name) + " needs a file";
  }
  file = text;
  return std::nullopt;
}

// For options that take a value only; flags go to set_flag. An id without a case of its own falls
// through to set_out_dir, so a new option with a value needs a case here.
Setting set_value(const OptionSpec& option, const std::string& value, Options& options) {
  switch (option.id) {
    case OptionId::unit:
      return set_unit(value, options);
    case OptionId::harmonics:
      return whole_number_from_one(option.name, value, max_harmonics, options.job.harmonics);
    case OptionId::rate:
      return set_rate(value, options);
    case OptionId::jobs:
      return set_jobs(value, options);
    case OptionId::format:
      return set_format(value, options);
    case OptionId::sample_format:
      return set_sample_format(value, options);
    case OptionId::channels:
      return set_channels(value, options);
    case OptionId::stems:
      if (value.empty()) {
        return "--stems needs a directory";
      }
      options.job.stems_dir = value;
      return std::nullopt;
    case OptionId::stem_by:
      options.stem_by_given = true;
      return set_stem_by(value, options);
    case OptionId::inputs_from:
      // Each --inputs-from appends an entry of its own, which set_file fills through the
      // reference, so repeated lists add up in the order given. A repeated --manifest instead
      // replaces the earlier one.
      return set_file(option, value, options.inputs_from.emplace_back());
    case OptionId::manifest:
      return set_file(option, value, options.manifest);
    case OptionId::shard:
      return set_shard(value, options);
    case OptionId::sync:
      return set_sync(value, options);
    case OptionId::relative_to:
      if (value.empty()) {
        return "--relative-to needs a directory";
      }
      // --relative-to implies --keep-folders, so later checks need to look at keep_folders alone.
      options.keep_folders = true;
      options.relative_to = value;
      return std::nullopt;
    default:
      return set_out_dir(value, options);
  }
}

// An id without a branch here changes nothing and raises no error, so a new flag needs a branch.
void set_flag(const OptionSpec& option, Options& options) {
  if (option.id == OptionId::quiet) {
    options.quiet = true;
    options.job.quiet_notices = true;
  } else if (option.id == OptionId::progress) {
    options.progress = true;
  } else if (option.id == OptionId::null_separated) {
    options.null_separated = true;
  } else if (option.id == OptionId::skip_existing) {
    options.skip_existing = true;
  } else if (option.id == OptionId::keep_folders) {
    options.keep_folders = true;
  } else if (option.id == OptionId::performance) {
    options.job.performance = true;
  } else if (option.id == OptionId::instruments) {
    options.job.instruments = true;
  } else if (option.id == OptionId::labels) {
    options.job.labels = true;
  }
}

bool batch_only(OptionId id) {
  return id == OptionId::inputs_from || id == OptionId::null_separated || id == OptionId::shard ||
         id == OptionId::skip_existing || id == OptionId::manifest ||
         id == OptionId::keep_folders || id == OptionId::relative_to;
}

// Empty, or the usage error of a batch's option given without a batch
// (`batch_option`: the first such option, or nullptr).
std::optional<std::string> check_batch_options(const OptionSpec* batch_option,
                                               const Options& options) {
  // Tested first because --null is itself a batch option: given alone it breaks both rules, and
  // this message names the option it belongs to.
  if (options.null_separated && options.inputs_from.empty()) {
    return "--null needs --inputs-from";
  }
  if (batch_option != nullptr && !options.batch) {
    return std::string(batch_option->name) + " needs --out-dir";
  }
  return std::nullopt;
}

// Empty, or why --stems or --stem-by cannot be given so.
std::optional<std::string> stems_refusal(const Options& options) {
  // Empty means that --stems was not given, since set_value refuses an empty directory.
  if (options.job.stems_dir.empty()) {
    if (options.stem_by_given) {
      return "--stem-by needs --stems";
    }
    return std::nullopt;
  }
  if (!options.batch && options.output == "-") {
    return "--stems needs an OUTPUT file to name the stems after, not -";
  }
  if (options.keep_folders) {  // inputs of one name in two folders would share stems
    // Both options set keep_folders; a non-empty relative_to tells which one to name.
    return std::string(options.relative_to.empty() ? "--keep-folders" : "--relative-to") +
           " cannot be given with --stems";
  }
  return std::nullopt;
}

// --help anywhere before "--" wins over every error; --version over all
// but --help.
std::optional<Request> printing_request(const std::vector<std::string>& arguments) {
  std::optional<Request> request;
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      break;
    }
    const OptionSpec* option = find_option(argument);
    if (option != nullptr && option->id == OptionId::help) {
      return Request::help;
    }
    if (option != nullptr && option->id == OptionId::version) {
      // The scan goes on, since a later --help still wins. Values are scanned too, so "--out-dir
      // --help" asks for help.
      request = Request::version;
    }
  }
  return request;
}

// Sorts the operands into inputs and output. A batch takes any number of inputs, even none when
// --inputs-from supplies them; otherwise there must be exactly two operands, the input and then
// the output. `operands` may be moved from, so the caller must not use it afterwards.
std::optional<std::string> take_operands(std::vector<std::string>& operands, Options& options) {
  if (options.batch) {
    if (operands.empty() && options.inputs_from.empty()) {
      return "missing INPUT";
    }
    if (std::find(operands.begin(), operands.end(), "-") != operands.end()) {
      return "standard input (-) needs an OUTPUT, not --out-dir";
    }
    options.inputs = std::move(operands);
    return std::nullopt;
  }
  if (operands.empty()) {
    return "missing INPUT and OUTPUT";
  }
  if (operands.size() == 1) {
    return "missing OUTPUT, the WAV file to write after \"" + operands[0] + "\" (or --out-dir DIR)";
  }
  if (operands.size() > 2) {
    return "too many arguments (more than one INPUT needs --out-dir)";
  }
  options.inputs = {operands[0]};
  options.output = operands[1];
  return std::nullopt;
}

// Builds a fresh CommandLine, so options set before the error are dropped and never reach the
// caller.
CommandLine usage_error(std::string error) {
  CommandLine line;
  line.request = Request::usage;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments, unsigned cpus) {
  CommandLine line;
  if (const std::optional<Request> request = printing_request(arguments)) {
    line.request = *request;
    return line;
  }
  Options& options = line.options;
  // The default, set before the loop so that --jobs can replace it. A `cpus` of 0 becomes 1, and a
  // count above max_jobs becomes max_jobs.
  options.jobs = std::min(std::max(cpus, 1U), static_cast<unsigned>(max_jobs));
  std::vector<std::string> operands;
  const OptionSpec* batch_option = nullptr;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument are operands too. After "--" everything is, even a second
    // "--", because this test comes before the one below.
    if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Only long options are split, at the first "=": "--rate=48000" has it at 6, giving the name
    // "--rate" and the value "48000", and "--out-dir=a=b" keeps "a=b". Without one, npos makes
    // substr take the whole argument as the name.
    const std::size_t equals =
        argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    const OptionSpec* option = find_option(name);
    // --help and --version were taken above; "--help=x" is none of them.
    if (option == nullptr || option->id == OptionId::help || option->id == OptionId::version) {
      const std::string nearest = nearest_option(name);
      return usage_error("unknown option \"" + name + "\"" +
                         (nearest.empty() ? "" : "; did you mean " + nearest + "?"));
    }
    // Only noted here, since --out-dir may still follow; check_batch_options decides after the
    // loop.
    if (batch_only(option->id) && batch_option == nullptr) {
      batch_option = option;
    }
    if (option->value == nullptr) {
      // Even "--quiet=" with nothing after the sign is refused.
      if (equals != std::string::npos) {
        return usage_error(name + " takes no value");
      }
      set_flag(*option, options);
      continue;
    }
    if (equals == std::string::npos && i + 1 == arguments.size()) {
      return usage_error(name + " needs a value");
    }
    // Takes the next argument whatever it looks like, so "--out-dir --quiet" names a directory
    // "--quiet". The increment keeps the loop from reading the value again as an argument, and
    // relies on the check above that there is one.
    const std::string value =
        equals == std::string::npos ? arguments[++i] : argument.substr(equals + 1);
    if (Setting error = set_value(*option, value, options)) {
      return usage_error(std::move(*error));
    }
  }
  if (std::optional<std::string> error = check_batch_options(batch_option, options)) {
    return usage_error(std::move(*error));
  }
  // Must come before the checks below, which read the output name it fills in.
  if (std::optional<std::string> error = take_operands(operands, options)) {
    return usage_error(std::move(*error));
  }
  // Has to precede audio_format_refusal, so that a container chosen by the output's name is
  // checked together with the sample format. A batch has no single output name to go by.
  if (!options.job.format_given && !options.batch && named_flac(options.output)) {
    options.job.format.container = host::AudioContainer::flac;
  }
  if (options.job.labels && !options.batch && options.output == "-") {
    return usage_error("--labels needs an OUTPUT file to write NAME.notes.csv beside, not -");
  }
  if (std::optional<std::string> refusal = stems_refusal(options)) {
    return usage_error(std::move(*refusal));
  }
  if (std::optional<std::string> refusal =
          host::audio_format_refusal(options.job.format, "--format", "--sample-format")) {
    return usage_error(std::move(*refusal));
  }
  return line;
}

}  // namespace melody::program
