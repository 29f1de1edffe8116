// melody._melody: the compiled part of the Python package. Its functions
// take arguments that melody/__init__.py has checked and converted; each
// releases the GIL while it reads, schedules, renders or encodes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>  // std::isfinite, std::fabs
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"
#include "placed_notes.h"
#include "runtime/worker_threads.h"  // the host core's pool of threads
#include "sample_arrays.h"
#include "wav_files.h"

namespace melody::python {

namespace py = pybind11;

namespace {

// What a score or a MIDI file places, as the program renders it.
struct LoadedNotes {
  std::vector<PlacedNote> notes;
  std::int64_t length = 0;
  std::int64_t dropped_percussion = 0;
  std::int64_t dropped_out_of_range = 0;
};

// The readers' std::runtime_errors are faults of the input: ValueError
// with their message.
template <typename Read>
auto reading_input(const Read& read) {
  try {
    return read();
  } catch (const std::runtime_error& fault) {
    throw py::value_error(fault.what());
  }
}

LoadedNotes load_score(const std::string& text, double unit_seconds) {
  const std::vector<ScoreEvent> events = reading_input([&] { return read_score_text(text); });
  Schedule schedule = schedule_score(events, unit_seconds);
  return {std::move(schedule.notes), schedule.length};
}

LoadedNotes load_midi(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  MidiScore midi = reading_input([&] { return read_midi_bytes(bytes, name); });
  return {std::move(midi.notes), midi.length, midi.dropped_percussion, midi.dropped_out_of_range};
}

std::vector<std::uint8_t> bytes_of(const py::bytes& data) {
  const char* const begin = PyBytes_AS_STRING(data.ptr());
  return std::vector<std::uint8_t>(begin, begin + PyBytes_GET_SIZE(data.ptr()));
}

// Renders on a pool of up to `jobs` threads. The renderer's work comes
// mostly a note per task, so more threads than notes would mostly wait,
// and each costs its start: a one-note render starts none.
SampleBuffer render_on_threads(const std::vector<PlacedNote>& notes, std::int64_t length,
                               std::int32_t harmonics, unsigned jobs) {
  const std::size_t useful = std::max<std::size_t>(1, notes.size());
  host::WorkerPool pool(static_cast<unsigned>(std::min<std::size_t>(jobs, useful)));
  return render_score(notes, length, harmonics, pool.runner());
}

SampleBuffer render_loaded(const LoadedNotes& loaded, std::int32_t harmonics, unsigned jobs) {
  return render_on_threads(loaded.notes, loaded.length, harmonics, jobs);
}

py::array render_score_text(const std::string& text, double unit_seconds, std::int32_t harmonics,
                            unsigned jobs) {
  SampleBuffer samples;
  {
    const py::gil_scoped_release release;
    samples = render_loaded(load_score(text, unit_seconds), harmonics, jobs);
  }
  return samples_array(std::move(samples));
}

py::array render_midi(const py::bytes& data, const std::string& name, std::int32_t harmonics,
                      unsigned jobs) {
  const std::vector<std::uint8_t> bytes = bytes_of(data);
  SampleBuffer samples;
  {
    const py::gil_scoped_release release;
    samples = render_loaded(load_midi(bytes, name), harmonics, jobs);
  }
  return samples_array(std::move(samples));
}

py::tuple loaded_tuple(LoadedNotes&& loaded) {
  return py::make_tuple(placed_notes_array(std::move(loaded.notes)), loaded.length,
                        loaded.dropped_percussion, loaded.dropped_out_of_range);
}

py::tuple read_score(const std::string& text, double unit_seconds) {
  LoadedNotes loaded;
  {
    const py::gil_scoped_release release;
    loaded = load_score(text, unit_seconds);
  }
  return loaded_tuple(std::move(loaded));
}

py::tuple read_midi(const py::bytes& data, const std::string& name) {
  const std::vector<std::uint8_t> bytes = bytes_of(data);
  LoadedNotes loaded;
  {
    const py::gil_scoped_release release;
    loaded = load_midi(bytes, name);
  }
  return loaded_tuple(std::move(loaded));
}

py::array render_notes(const py::array& notes, std::int64_t length, std::int32_t harmonics,
                       unsigned jobs) {
  const std::vector<PlacedNote> placed = placed_notes_from(notes);
  SampleBuffer samples;
  {
    const py::gil_scoped_release release;
    samples = render_on_threads(placed, length, harmonics, jobs);
  }
  return samples_array(std::move(samples));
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

py::array note(std::int32_t note, std::uint8_t height, double seconds, std::int32_t harmonics) {
  SampleBuffer samples;
  {
    const py::gil_scoped_release release;
    samples = create_note(static_cast<Note>(note), height, duration_of(seconds), harmonics);
  }
  return samples_array(std::move(samples));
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
  module.attr("NOTE_DTYPE") = placed_note_dtype();
  module.def("render_score_text", &render_score_text, py::arg("text"), py::arg("unit"),
             py::arg("harmonics"), py::arg("jobs"));
  module.def("render_midi", &render_midi, py::arg("data"), py::arg("name"), py::arg("harmonics"),
             py::arg("jobs"));
  module.def("read_score", &read_score, py::arg("text"), py::arg("unit"));
  module.def("read_midi", &read_midi, py::arg("data"), py::arg("name"));
  module.def("render_notes", &render_notes, py::arg("notes"), py::arg("length"),
             py::arg("harmonics"), py::arg("jobs"));
  module.def("note", &note, py::arg("note"), py::arg("height"), py::arg("seconds"),
             py::arg("harmonics"));
  module.def("wav_bytes", &wav_file_bytes, py::arg("samples").noconvert());
  module.def("write_wav", &write_wav_file, py::arg("path"), py::arg("samples").noconvert());
}
