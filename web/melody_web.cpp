// The page's renderer, for a Web Worker: the binding of the host core that
// the melody program and the Python package read their inputs with. The
// worker copies the input into the module's memory, calls
// melody_web_render, reads the result through the named accessors and
// frees it; the limits and defaults it asks for once.
#include <emscripten/emscripten.h>  // EMSCRIPTEN_KEEPALIVE, EM_JS

#include <algorithm>  // std::max
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>     // std::make_shared
#include <new>        // std::nothrow, std::bad_alloc
#include <stdexcept>  // std::length_error
#include <string>
#include <variant>
#include <vector>

#include "input/memory_reader.h"
#include "input/read_input.h"
#include "melody.h"
#include "settings/limits.h"
#include "words/counts.h"
#include "words/escape.h"
#include "words/failure_words.h"
#include "words/input_notices.h"

// Tells the worker how far the render is: `done` of `total` tasks.
EM_JS(void, melody_web_progress, (double done, double total), {
  if (Module["onRenderProgress"]) {
    Module["onRenderProgress"](done, total);
  }
});

namespace melody::web {

// The page's words for memory running out, which has no other cure there.
constexpr char out_of_memory_message[] = "not enough memory in this browser tab for this render";

// What one render gives: the WAV file and what the page shows of it, or
// the message of what failed.
struct Render {
  std::vector<std::uint8_t> wav;
  std::string error;    // the finished message, escaped as every host shows it
  std::string summary;  // "62 notes, 2 rests, 3 chords"
  std::string notices;  // what a MIDI file dropped, a line a notice
  host::LoadedScore score;
};

namespace {

// Runs the tasks one after another and says how many are done. The total
// is at least the number of notes, so the figure does not run ahead while
// the first notes are being rendered.
TaskRunner counting_runner(std::size_t notes) {
  auto announced = std::make_shared<double>(0.0);
  auto done = std::make_shared<double>(0.0);
  return [=](std::size_t count, const std::function<void(std::size_t)>& task) {
    *announced += static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
      *done += 1.0;
      melody_web_progress(*done, std::max(*announced, static_cast<double>(notes)));
    }
  };
}

// The page shows its one input's messages without its name, and its step
// length cannot be set for a MIDI file, so no unit notice comes up.
void render_input(const std::uint8_t* bytes, std::size_t size, const std::string& name,
                  double unit_seconds, std::int32_t harmonics, SampleRate rate, Render& render) {
  host::MemoryReader reader(bytes, size);
  std::variant<host::LoadedScore, host::Failure> loaded = host::read_input(
      reader, host::InputOrigin{name, false}, unit_seconds, host::InputKind::sniffed, rate);
  if (const auto* failure = std::get_if<host::Failure>(&loaded)) {
    render.error = std::holds_alternative<host::OutOfMemory>(*failure)
                       ? out_of_memory_message
                       : host::input_failure_message("", *failure);
    return;
  }
  render.score = std::move(std::get<host::LoadedScore>(loaded));
  const Schedule& schedule = render.score.schedule;
  SampleBuffer samples;
  try {
    samples = render_score(schedule.notes, schedule.length, harmonics, rate,
                           counting_runner(schedule.notes.size()));
  } catch (const std::length_error&) {
    // The schedule fits a WAV file, so this is a buffer longer than a
    // wasm32 tab can address (libc++ words it in its own terms): no memory.
    throw std::bad_alloc();
  }
  render.wav = encode_wav_file(samples, rate);
  render.summary = host::counts_text(render.score);
  std::vector<std::string> notices = host::ignored_rest_notices(name, render.score);
  for (std::string& notice : host::midi_notices("", name, render.score)) {
    notices.push_back(std::move(notice));
  }
  for (const std::string& notice : notices) {
    render.notices += (render.notices.empty() ? "" : "\n") + notice;
  }
}

}  // namespace

}  // namespace melody::web

using melody::web::Render;

extern "C" {

// Renders `size` bytes, a score or a MIDI file named `name`, with
// `harmonics` partials a note, `unit_seconds` a score step and `rate_hz`
// samples a second (the page checks it first). Returns null only when not
// even the result fits in memory.
EMSCRIPTEN_KEEPALIVE Render* melody_web_render(const std::uint8_t* bytes, std::size_t size,
                                               const char* name, double unit_seconds,
                                               std::int32_t harmonics, std::int32_t rate_hz) {
  auto* render = new (std::nothrow) Render;
  if (render == nullptr) {
    return nullptr;
  }
  try {
    try {
      melody::web::render_input(bytes, size, name, unit_seconds, harmonics,
                                melody::SampleRate{rate_hz}, *render);
    } catch (const std::bad_alloc&) {
      *render = Render{};
      render->error = melody::web::out_of_memory_message;
    } catch (const std::exception& failure) {
      render->wav.clear();
      render->error = melody::host::escape_unprintable(failure.what());
    }
  } catch (...) {  // no memory left even for the message
    delete render;
    return nullptr;
  }
  return render;
}

EMSCRIPTEN_KEEPALIVE void melody_web_free(Render* render) { delete render; }

EMSCRIPTEN_KEEPALIVE const std::uint8_t* melody_web_wav_data(const Render* render) {
  return render->wav.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t melody_web_wav_size(const Render* render) {
  return render->wav.size();
}

// The texts, ASCII with a NUL after them: the message of what failed (empty
// when the render succeeded), the counts, and the notices.
EMSCRIPTEN_KEEPALIVE const char* melody_web_error(const Render* render) {
  return render->error.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* melody_web_summary(const Render* render) {
  return render->summary.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* melody_web_notices(const Render* render) {
  return render->notices.c_str();
}
// The message for a render that got no memory at all (a null render).
EMSCRIPTEN_KEEPALIVE const char* melody_web_out_of_memory() {
  return melody::web::out_of_memory_message;
}

// The counts, as doubles, which JavaScript numbers hold exactly up to 2^53.
EMSCRIPTEN_KEEPALIVE double melody_web_samples(const Render* render) {
  return static_cast<double>(render->score.schedule.length);
}
EMSCRIPTEN_KEEPALIVE int melody_web_is_midi(const Render* render) {
  return render->score.midi ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE double melody_web_dropped_percussion(const Render* render) {
  return static_cast<double>(render->score.dropped_percussion);
}
EMSCRIPTEN_KEEPALIVE double melody_web_dropped_out_of_range(const Render* render) {
  return static_cast<double>(render->score.dropped_out_of_range);
}

// The limits and defaults that the page's fields follow.
EMSCRIPTEN_KEEPALIVE double melody_web_default_unit() { return melody::host::default_unit_seconds; }
EMSCRIPTEN_KEEPALIVE int melody_web_default_harmonics() { return melody::host::default_harmonics; }
EMSCRIPTEN_KEEPALIVE int melody_web_max_harmonics() { return melody::host::max_harmonics; }
EMSCRIPTEN_KEEPALIVE int melody_web_sample_rate() { return melody::sample_rate; }
EMSCRIPTEN_KEEPALIVE int melody_web_min_sample_rate() { return melody::min_sample_rate; }
EMSCRIPTEN_KEEPALIVE int melody_web_max_sample_rate() { return melody::max_sample_rate; }

}  // extern "C"
