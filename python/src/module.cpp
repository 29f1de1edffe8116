// melody._melody: the compiled part of the Python package. Its functions
// take arguments that melody/__init__.py has checked and converted, and
// read inputs with the host core, as the program and the page do; each
// releases the GIL while it reads, schedules, renders or encodes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>  // std::isfinite, std::fabs
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>  // std::generic_category
#include <variant>
#include <vector>

#include "block_stream.h"
#include "input/file_input.h"
#include "input/memory_reader.h"
#include "input/read_input.h"
#include "interruptible_runner.h"
#include "melody.h"
#include "output/labels.h"
#include "output/stems.h"
#include "owned_stream.h"
#include "placed_notes.h"
#include "runtime/worker_threads.h"  // the host core's pool of threads
#include "sample_arrays.h"
#include "settings/limits.h"
#include "thread_count.h"
#include "wav_files.h"
#include "words/failure_words.h"
#include "words/input_notices.h"
#include "words/range_words.h"

namespace melody::python {

namespace py = pybind11;

namespace {

// Where the input comes from: the bytes of a Python bytes object (held
// alive by the caller), or a file's path.
struct InputSource {
  const char* bytes = nullptr;
  std::size_t size = 0;
  std::string path;  // a path when `bytes` is null
};

InputSource source_of(const py::bytes& data, bool is_path) {
  if (is_path) {
    return InputSource{nullptr, 0, std::string(data)};
  }
  return InputSource{
      PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr())), {}};
}

// Reads the input as every host reads it. Bytes are named as the MIDI
// reader names them, "<bytes>".
std::variant<host::LoadedScore, host::Failure> load_input(const InputSource& source,
                                                          double unit_seconds, host::InputKind kind,
                                                          const RenderSettings& settings) {
  if (source.bytes == nullptr) {
    return host::load_file(source.path, unit_seconds, kind, settings);
  }
  host::MemoryReader reader(source.bytes, source.size);
  return host::read_input(reader, host::InputOrigin{"<bytes>", false}, unit_seconds, kind,
                          settings);
}

// The settings of a read and a render as the package's arguments give
// them, checked there: 1 or 2 channels, MIDI read as it was played or not,
// with its instruments (which reads it as played) or not.
RenderSettings settings_of(std::int32_t harmonics, std::int32_t rate, std::int32_t channels,
                           bool performance, bool instruments = false) {
  RenderSettings settings;
  settings.harmonics = harmonics;
  settings.rate = SampleRate{rate};
  settings.channels = channels;
  settings.performance = performance || instruments ? 1 : 0;
  settings.instruments = instruments ? 1 : 0;
  return settings;
}

// `text` as a Python str, its bytes decoded as os.fsdecode decodes a
// path's, so that a name that is not UTF-8 comes back from os.fsencode.
py::str fs_text(const std::string& text) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  if (decoded == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(decoded);
}

// The failure as Python raises it: OSError (errno and filename) for the
// system's, MemoryError, and ValueError with the message every host gives,
// after the input's `name` where it has one.
[[noreturn]] void raise_failure(const host::Failure& failure, const std::string& name,
                                const py::object& filename) {
  if (const auto* system = std::get_if<host::SystemFailure>(&failure)) {
    const py::tuple arguments =
        py::make_tuple(system->reason, std::generic_category().message(system->reason), filename);
    PyErr_SetObject(PyExc_OSError, arguments.ptr());
    throw py::error_already_set();
  }
  const py::str message = fs_text(host::input_failure_message(name, failure));
  PyErr_SetObject(
      std::holds_alternative<host::OutOfMemory>(failure) ? PyExc_MemoryError : PyExc_ValueError,
      message.ptr());
  throw py::error_already_set();
}

// What a read gives to Python: the placed notes and the notices to warn.
struct ReadInput {
  host::LoadedScore score;
  std::vector<std::string> notices;
};

ReadInput read_checked(const py::bytes& data, bool is_path, const std::string& name,
                       const py::object& filename, double unit_seconds, bool unit_given,
                       host::InputKind kind, const RenderSettings& settings) {
  const InputSource source = source_of(data, is_path);
  std::variant<host::LoadedScore, host::Failure> loaded;
  {
    const py::gil_scoped_release release;
    loaded = load_input(source, unit_seconds, kind, settings);
  }
  if (const auto* failure = std::get_if<host::Failure>(&loaded)) {
    raise_failure(*failure, name, filename);
  }
  ReadInput read{std::move(std::get<host::LoadedScore>(loaded)), {}};
  read.notices = host::ignored_rest_notices(name, read.score);
  for (std::string& notice : host::midi_notices(unit_given ? "unit" : "", name, read.score)) {
    read.notices.push_back(std::move(notice));
  }
  if (std::string empty = host::empty_result_notice(name, read.score, "the result");
      !empty.empty()) {
    read.notices.push_back(std::move(empty));
  }
  return read;
}

// How far a note may run past the output's end and still be rendered
// whole: 16 MiB of one note. Past it
// the whole rendering would be held for samples no one hears.
constexpr std::int64_t held_unheard_samples = (std::int64_t{16} << 20) / sizeof(float);

bool is_placeable(const PlacedNote& note) {
  const auto pitch = static_cast<std::int32_t>(note.note);
  return note.start >= 0 && note.length >= 0 && note.length <= max_wav_samples && pitch >= 0 &&
         pitch <= 11;
}

// Whether a note that the output hears runs on far past its end, and for
// longer than it is heard: the stream makes the heard part again after
// its peak, so it costs at most half as much time again as the note.
// Only for notes that render_score takes, so that its checks give their
// own words.
bool cuts_a_long_note(const std::vector<PlacedNote>& notes, std::int64_t length) {
  if (length < 0 || length > max_wav_samples ||
      !std::all_of(notes.begin(), notes.end(), is_placeable)) {
    return false;
  }
  return std::any_of(notes.begin(), notes.end(), [&](const PlacedNote& note) {
    const std::int64_t unheard = note.start + note.length - length;
    const std::int64_t heard = length - note.start;
    return heard > 0 && unheard > held_unheard_samples && unheard > heard;
  });
}

// render_score's samples through the stream, which never holds a note
// longer than its window: the memory of the output, and for a mix that may
// pass 1.0 and fits the stream's hold budget (96 MiB) a copy of it kept
// from the first pass, so that dividing it needs no second synthesis. The
// output can be made again, so a second pass is made only where the peak
// did pass 1.0, not wherever it might.
SampleBuffer streamed_into_buffer(const std::vector<PlacedNote>& notes, std::int64_t length,
                                  const RenderSettings& settings, const TaskRunner& runner) {
  SampleBuffer out;
  out.reserve(static_cast<std::size_t>(length) * static_cast<std::size_t>(channel_count(settings)));
  const SampleSink append = [&](const float* samples, std::size_t count) {
    out.insert(out.end(), samples, samples + count);
  };
  stream_score_with_restart(notes, length, settings, runner, append, [&] { out.clear(); });
  return out;
}

// Renders on up to `jobs` threads, as many as the renderer has tasks (a
// long note is cut into many), and stops at Ctrl-C.
SampleBuffer render_on_threads(const std::vector<PlacedNote>& notes, std::int64_t length,
                               const RenderSettings& settings, unsigned jobs) {
  InterruptibleRunner runner(jobs);
  if (cuts_a_long_note(notes, length)) {
    return streamed_into_buffer(notes, length, settings, runner.runner());
  }
  return render_score(notes, length, settings, runner.runner());
}

// `render` run with the GIL released; a signal handler's exception
// (KeyboardInterrupt) raised when it stopped the render.
template <typename Render>
SampleBuffer without_gil(const Render& render) {
  try {
    const py::gil_scoped_release release;
    return render();
  } catch (const Interrupted&) {
    throw py::error_already_set();
  }
}

host::InputKind kind_of(int kind) {
  switch (kind) {
    case static_cast<int>(host::InputKind::midi):
      return host::InputKind::midi;
    case static_cast<int>(host::InputKind::score):
      return host::InputKind::score;
    default:
      return host::InputKind::sniffed;
  }
}

py::list notices_list(const std::vector<std::string>& notices) {
  py::list list;
  for (const std::string& notice : notices) {
    list.append(fs_text(notice));
  }
  return list;
}

// Reads an input (`data`: its bytes, or a path when `is_path`) and
// renders it; the samples and the notices.
py::tuple render_input(const py::bytes& data, bool is_path, const std::string& name,
                       const py::object& filename, double unit_seconds, bool unit_given, int kind,
                       std::int32_t harmonics, std::int32_t rate, unsigned jobs,
                       std::int32_t channels, bool performance, bool instruments) {
  const RenderSettings settings = settings_of(harmonics, rate, channels, performance, instruments);
  const ReadInput read = read_checked(data, is_path, name, filename, unit_seconds, unit_given,
                                      kind_of(kind), settings);
  SampleBuffer samples = without_gil([&] {
    return render_on_threads(read.score.schedule.notes, read.score.schedule.length, settings, jobs);
  });
  return py::make_tuple(samples_array(std::move(samples), SampleRate{rate}, channels),
                        notices_list(read.notices));
}

// `notes` mixed by the stream's passes into a buffer, divided by
// `divisor`: 0 for the mix's own (1, or its peak where that passes 1),
// which `divisor` then holds. A stem is given the mix's divisor, and every
// sample of it, also where it passes full scale while the mix does not.
void stream_divided(const std::vector<PlacedNote>& notes, std::int64_t length,
                    const RenderSettings& settings, const TaskRunner& runner, float& divisor,
                    SampleBuffer& out) {
  const auto count =
      static_cast<std::size_t>(length) * static_cast<std::size_t>(channel_count(settings));
  out.clear();
  out.reserve(count);
  const SampleSink append = [&](const float* samples, std::size_t handed) {
    out.insert(out.end(), samples, samples + handed);
  };
  if (divisor == 0.0F) {
    const float peak = stream_score_pass(notes, length, settings, runner, append, 1.0F);
    divisor = 1.0F;
    if (peak > 1.0F) {
      out.clear();
      stream_score_pass(notes, length, settings, runner, append, peak);
      divisor = peak;
    }
    return;
  }
  stream_score_part(notes, length, settings, runner, append, divisor);
}

// Reads a MIDI file (as render_input) and renders its mix and its stems
// grouped `by` ("channel", "program" or "track"), each stem divided by the
// mix's divisor: a dict of the mix ("mix") and the stems by group, and
// the notices.
py::tuple render_stems_input(const py::bytes& data, bool is_path, const std::string& name,
                             const py::object& filename, double unit_seconds, bool unit_given,
                             int kind, std::int32_t harmonics, std::int32_t rate, unsigned jobs,
                             std::int32_t channels, bool performance, bool instruments,
                             const std::string& by) {
  const RenderSettings settings = settings_of(harmonics, rate, channels, performance, instruments);
  const ReadInput read = read_checked(data, is_path, name, filename, unit_seconds, unit_given,
                                      kind_of(kind), settings);
  if (!read.score.midi) {
    throw py::value_error("stems need a MIDI file: a score has no channels, tracks or programs");
  }
  const host::StemBy grouping = by == "program" ? host::StemBy::program
                                : by == "track" ? host::StemBy::track
                                                : host::StemBy::channel;
  const std::vector<host::StemGroup> groups =
      host::stem_groups(read.score.schedule.notes, read.score.origins, grouping);
  const std::int64_t length = read.score.schedule.length;
  std::vector<SampleBuffer> rendered(groups.size() + 1);
  without_gil([&] {
    InterruptibleRunner runner(jobs);
    float divisor = 0.0F;
    stream_divided(read.score.schedule.notes, length, settings, runner.runner(), divisor,
                   rendered[0]);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      stream_divided(groups[i].notes, length, settings, runner.runner(), divisor, rendered[i + 1]);
    }
    return SampleBuffer{};
  });
  py::dict stems;
  stems["mix"] = samples_array(std::move(rendered[0]), SampleRate{rate}, channels);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    stems[py::str(groups[i].name)] =
        samples_array(std::move(rendered[i + 1]), SampleRate{rate}, channels);
  }
  return py::make_tuple(stems, notices_list(read.notices));
}

// Reads an input (as render_input) and starts its render in blocks of
// `block` samples; the stream and the notices.
py::tuple stream_input(const py::bytes& data, bool is_path, const std::string& name,
                       const py::object& filename, double unit_seconds, bool unit_given, int kind,
                       std::int32_t harmonics, std::int32_t rate, unsigned jobs, std::size_t block,
                       std::int32_t channels, bool performance, bool instruments) {
  const RenderSettings settings = settings_of(harmonics, rate, channels, performance, instruments);
  ReadInput read = read_checked(data, is_path, name, filename, unit_seconds, unit_given,
                                kind_of(kind), settings);
  StreamRequest request{std::move(read.score.schedule.notes), read.score.schedule.length, settings,
                        jobs};
  auto stream =
      std::make_unique<OwnedStream>(std::make_unique<BlockStream>(std::move(request), block));
  return py::make_tuple(py::cast(std::move(stream)), notices_list(read.notices));
}

std::unique_ptr<OwnedStream> stream_notes(const py::array& notes, std::int64_t length,
                                          std::int32_t harmonics, std::int32_t rate, unsigned jobs,
                                          std::size_t block, std::int32_t channels) {
  StreamRequest request{placed_notes_from(notes), length,
                        settings_of(harmonics, rate, channels, false), jobs};
  return std::make_unique<OwnedStream>(std::make_unique<BlockStream>(std::move(request), block));
}

py::array next_block(OwnedStream& stream) {
  std::optional<SampleBuffer> block = stream.next();
  if (!block) {
    throw py::stop_iteration();
  }
  return samples_array(std::move(*block), SampleRate{stream.rate()}, stream.channels());
}

// Reads an input: the placed notes, the length, the dropped counts, the
// notices and, for a MIDI file, the notes' origins (else None).
py::tuple read_input(const py::bytes& data, bool is_path, const std::string& name,
                     const py::object& filename, double unit_seconds, bool unit_given, int kind,
                     std::int32_t rate, bool performance, bool instruments) {
  ReadInput read = read_checked(data, is_path, name, filename, unit_seconds, unit_given,
                                kind_of(kind), settings_of(1, rate, 1, performance, instruments));
  const std::int64_t length = read.score.schedule.length;
  const py::object origins =
      read.score.midi
          ? py::object(note_origins_array(std::move(read.score.origins), SampleRate{rate}))
          : py::object(py::none());
  return py::make_tuple(placed_notes_array(std::move(read.score.schedule.notes), SampleRate{rate}),
                        length, read.score.dropped_percussion, read.score.dropped_out_of_range,
                        notices_list(read.notices), origins, read.score.dropped_above_nyquist);
}

// Where each note's sound stops in the render of `length` samples at
// `rate`, as the program's labels give it.
py::array_t<std::int64_t> sound_ends(const py::array& notes, std::int64_t length,
                                     std::int32_t rate) {
  const std::vector<PlacedNote> placed = placed_notes_from(notes);
  RenderSettings settings;
  settings.rate = SampleRate{rate};
  py::array_t<std::int64_t> ends(static_cast<py::ssize_t>(placed.size()));
  auto out = ends.mutable_unchecked<1>();
  for (std::size_t i = 0; i < placed.size(); ++i) {
    out(static_cast<py::ssize_t>(i)) = host::sound_end_of(placed[i], settings, length);
  }
  return ends;
}

py::array render_notes(const py::array& notes, std::int64_t length, std::int32_t harmonics,
                       std::int32_t rate, unsigned jobs, std::int32_t channels) {
  const std::vector<PlacedNote> placed = placed_notes_from(notes);
  const RenderSettings settings = settings_of(harmonics, rate, channels, false);
  SampleBuffer samples =
      without_gil([&] { return render_on_threads(placed, length, settings, jobs); });
  return samples_array(std::move(samples), SampleRate{rate}, channels);
}

// The float nearest to `seconds`; beyond the floats' range, where a plain
// conversion is undefined, an infinity of its sign, which create_note
// refuses as it refuses the largest floats.
float duration_of(double seconds) {
  if (std::isfinite(seconds) && std::fabs(seconds) > std::numeric_limits<float>::max()) {
    const float infinity = std::numeric_limits<float>::infinity();
    return seconds > 0 ? infinity : -infinity;
  }
  return static_cast<float>(seconds);
}

py::array note(std::int32_t note, std::uint8_t height, double seconds, std::int32_t harmonics,
               std::int32_t rate) {
  SampleBuffer samples;
  {
    const py::gil_scoped_release release;
    samples = create_note(static_cast<Note>(note), height, duration_of(seconds), harmonics,
                          SampleRate{rate});
  }
  return samples_array(std::move(samples), SampleRate{rate});
}

}  // namespace

}  // namespace melody::python

PYBIND11_MODULE(_melody, module) {
  namespace py = pybind11;
  using namespace melody::python;
  module.doc() = "The compiled part of melody; use the functions of the package melody.";
  module.attr("__version__") = MELODY_VERSION;
  module.attr("SAMPLE_RATE") = melody::sample_rate;
  module.attr("MAX_WAV_SAMPLES") = melody::max_wav_samples;
  module.attr("MAX_MIDI_FILE_BYTES") = melody::max_midi_file_bytes;
  module.attr("MAX_HARMONICS") = melody::host::max_harmonics;
  module.attr("MAX_JOBS") = melody::host::max_jobs;
  module.attr("DEFAULT_UNIT") = melody::host::default_unit_seconds;
  module.attr("DEFAULT_HARMONICS") = melody::host::default_harmonics;
  module.attr("NOTE_DTYPE") = placed_note_dtype();
  module.attr("ORIGIN_DTYPE") = note_origin_dtype();
  // What an input is read as: known by its first bytes, or taken as a MIDI
  // file or a score whatever it starts with.
  module.attr("SNIFFED") = static_cast<int>(melody::host::InputKind::sniffed);
  module.attr("MIDI") = static_cast<int>(melody::host::InputKind::midi);
  module.attr("SCORE") = static_cast<int>(melody::host::InputKind::score);
  module.def("render_input", &render_input, py::arg("data"), py::arg("is_path"), py::arg("name"),
             py::arg("filename"), py::arg("unit"), py::arg("unit_given"), py::arg("kind"),
             py::arg("harmonics"), py::arg("rate"), py::arg("jobs"), py::arg("channels") = 1,
             py::arg("performance") = false, py::arg("instruments") = false);
  module.def("render_stems_input", &render_stems_input, py::arg("data"), py::arg("is_path"),
             py::arg("name"), py::arg("filename"), py::arg("unit"), py::arg("unit_given"),
             py::arg("kind"), py::arg("harmonics"), py::arg("rate"), py::arg("jobs"),
             py::arg("channels"), py::arg("performance"), py::arg("instruments"), py::arg("by"));
  module.def("read_input", &read_input, py::arg("data"), py::arg("is_path"), py::arg("name"),
             py::arg("filename"), py::arg("unit"), py::arg("unit_given"), py::arg("kind"),
             py::arg("rate"), py::arg("performance") = false, py::arg("instruments") = false);
  module.def("sound_ends", &sound_ends, py::arg("notes"), py::arg("length"), py::arg("rate"));
  module.def("render_notes", &render_notes, py::arg("notes"), py::arg("length"),
             py::arg("harmonics"), py::arg("rate"), py::arg("jobs"), py::arg("channels") = 1);
  py::class_<OwnedStream>(module, "Blocks",
                          R"(A render in blocks, from stream(), stream_text() or stream_notes().

Iterate for the blocks: 1-D float32 arrays, each of the block size but the
last, whose concatenation is the array the matching render gives. The
render runs on threads of its own, a few blocks ahead of the caller.

length: the samples of the whole render. rate: the samples a second it is
made at, which each block carries and write_wav() writes. position: the
samples handed out so far. close(), a with block or dropping it stops the
render and ends its threads; write_wav(path, blocks) writes a whole stream
as its blocks come.)")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &next_block)
      .def("close", &OwnedStream::close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](OwnedStream& stream, const py::args&) { stream.close(); })
      .def_property_readonly("length", &OwnedStream::length)
      .def_property_readonly("rate", &OwnedStream::rate)
      .def_property_readonly("channels", &OwnedStream::channels)
      .def_property_readonly("_thread_notice", &OwnedStream::thread_notice)
      .def_property_readonly("position", &OwnedStream::taken)
      .def("__repr__", [](const OwnedStream& stream) {
        return "<melody.Blocks length=" + std::to_string(stream.length()) +
               " rate=" + std::to_string(stream.rate()) +
               " position=" + std::to_string(stream.taken()) + ">";
      });
  module.def("stream_input", &stream_input, py::arg("data"), py::arg("is_path"), py::arg("name"),
             py::arg("filename"), py::arg("unit"), py::arg("unit_given"), py::arg("kind"),
             py::arg("harmonics"), py::arg("rate"), py::arg("jobs"), py::arg("block"),
             py::arg("channels") = 1, py::arg("performance") = false,
             py::arg("instruments") = false);
  module.def("stream_notes", &stream_notes, py::arg("notes"), py::arg("length"),
             py::arg("harmonics"), py::arg("rate"), py::arg("jobs"), py::arg("block"),
             py::arg("channels") = 1);
  module.def("note", &note, py::arg("note"), py::arg("height"), py::arg("seconds"),
             py::arg("harmonics"), py::arg("rate"));
  module.def("wav_bytes", &wav_file_bytes, py::arg("samples").noconvert(), py::arg("rate"),
             py::arg("sample_format"), py::arg("channels") = 1);
  module.def("write_wav", &write_wav_file, py::arg("path"), py::arg("samples").noconvert(),
             py::arg("rate"), py::arg("format"), py::arg("sample_format"), py::arg("channels") = 1);
  module.def("write_stream_wav", &write_stream_file, py::arg("path"), py::arg("stream"),
             py::arg("format"), py::arg("sample_format"));
  module.def("wav_header", &wav_header_bytes, py::arg("count"), py::arg("rate"),
             py::arg("sample_format"), py::arg("channels") = 1);
  module.def(
      "check_format",
      [](const std::string& container, const std::string& samples) {
        (void)audio_format(container, samples);
      },
      py::arg("format"), py::arg("sample_format"));
  module.def("carried_rate", &carried_rate, py::arg("array").noconvert());
  // For the tests: the threads the module and its pools have started.
  module.def("threads_started", &threads_started);
  module.def("_runner_counts", [] {
    const RunnerCounts counts = runner_counts();
    py::dict result;
    result["lists"] = counts.lists;
    result["tasks_listed"] = counts.tasks_listed;
    result["tasks_run"] = counts.tasks_run;
    result["shares"] = counts.shares;
    return result;
  });
  module.attr("MIN_SAMPLE_RATE") = melody::min_sample_rate;
  module.attr("MAX_SAMPLE_RATE") = melody::max_sample_rate;
  module.attr("MAX_NOTE_HEIGHT") = melody::max_note_height;
  module.attr("DRUM_KIT_TIMBRE") = melody::drum_kit_timbre;
  module.attr("MAX_VELOCITY") = melody::max_velocity;
  module.def(
      "whole_number_message",
      [](const std::string& what, std::int64_t low, std::int64_t high, const std::string& got) {
        return melody::host::whole_number_message(what, low, high, got);
      },
      py::arg("what"), py::arg("low"), py::arg("high"), py::arg("got"));
  module.def(
      "positive_seconds_message",
      [](const std::string& what, const std::string& got) {
        return melody::host::positive_seconds_message(what, got);
      },
      py::arg("what"), py::arg("got"));
}
