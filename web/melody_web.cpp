// The page's renderer: what the melody program does with one input, for a
// Web Worker. The worker copies the input into the module's memory, calls
// melody_web_render, reads the result through the accessors and frees it.
#include <emscripten/emscripten.h>  // EMSCRIPTEN_KEEPALIVE, EM_JS

#include <algorithm>  // std::max, std::min
#include <cstddef>
#include <cstdint>
#include <cstdio>   // std::snprintf
#include <cstring>  // std::memcpy
#include <exception>
#include <functional>
#include <memory>  // std::make_shared
#include <new>     // std::nothrow
#include <stdexcept>
#include <string>
#include <vector>

#include "melody.h"

// Tells the worker how far the render is: `done` of `total` tasks.
EM_JS(void, melody_web_progress, (double done, double total), {
  if (Module["onRenderProgress"]) {
    Module["onRenderProgress"](done, total);
  }
});

namespace melody::web {

// What one render gives: the WAV file, or the message of what failed.
struct Render {
  std::vector<std::uint8_t> wav;
  std::string error;
  bool midi = false;
  // Lines of a score by kind; for a MIDI file `notes` counts its notes.
  std::int64_t notes = 0;
  std::int64_t rests = 0;
  std::int64_t chords = 0;
  std::int64_t samples = 0;
  std::int64_t dropped_percussion = 0;
  std::int64_t dropped_out_of_range = 0;
};

namespace {

// A file that starts with this tag is a MIDI file whatever its name, as
// the melody program decides.
constexpr char midi_tag[] = "MThd";

Schedule read_midi(const std::string& bytes, const std::string& name, Render& render) {
  MidiScore midi = read_midi_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), name);
  render.midi = true;
  render.notes = static_cast<std::int64_t>(midi.notes.size());
  render.dropped_percussion = midi.dropped_percussion;
  render.dropped_out_of_range = midi.dropped_out_of_range;
  return Schedule{std::move(midi.notes), midi.length};
}

// Thrown from the event sink at the line whose event takes the score past
// the longest WAV file.
struct ScoreTooLong {
  std::int64_t line;
};

// "Line N: the score lasts longer than the 13.5 hours a WAV file holds",
// as melody words it.
std::string too_long_message(std::int64_t line) {
  char hours[32];
  std::snprintf(hours, sizeof hours, "%.1f hours",
                static_cast<double>(max_wav_samples) / static_cast<double>(sample_rate) / 3600.0);
  return "Line " + std::to_string(line) + ": the score lasts longer than the " + hours +
         " a WAV file holds";
}

// Reads the score line by line and places each event as it is read, as
// melody does: the notes that sound, one after another as schedule_score
// places them, and a score longer than a WAV file holds refused at the
// line that passes the limit, before the lines after it are read.
Schedule read_score(const std::string& bytes, double unit_seconds, Render& render) {
  Schedule schedule;
  std::size_t served = 0;
  const ByteSource source = [&](char* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, bytes.size() - served);
    std::memcpy(buffer, bytes.data() + served, count);
    served += count;
    return count;
  };
  const ScoreEventSink place = [&](const ScoreEvent& event, std::int64_t line) {
    const std::size_t pitches = event.pitches.size();
    ++(pitches == 0 ? render.rests : pitches == 1 ? render.notes : render.chords);
    Schedule placed;
    try {
      placed = schedule_score(std::vector<ScoreEvent>{event}, unit_seconds);
    } catch (const std::length_error&) {
      throw ScoreTooLong{line};
    }
    for (PlacedNote note : placed.notes) {
      if (note.length > 0) {  // a note of no samples adds nothing
        note.start += schedule.length;
        schedule.notes.push_back(note);
      }
    }
    schedule.length += placed.length;  // each event is below 2^31 samples: no overflow
    if (schedule.length > max_wav_samples) {
      throw ScoreTooLong{line};
    }
  };
  try {
    read_score_stream(source, place);
  } catch (const ScoreTooLong& limit) {
    throw std::length_error(too_long_message(limit.line));
  }
  return schedule;
}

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

void render_input(const std::string& bytes, const std::string& name, double unit_seconds,
                  std::int32_t harmonics, Render& render) {
  const Schedule schedule = bytes.rfind(midi_tag, 0) == 0 ? read_midi(bytes, name, render)
                                                          : read_score(bytes, unit_seconds, render);
  const SampleBuffer samples = render_score(schedule.notes, schedule.length, harmonics,
                                            counting_runner(schedule.notes.size()));
  render.wav = encode_wav_file(samples);
  render.samples = schedule.length;
}

}  // namespace

}  // namespace melody::web

using melody::web::Render;

extern "C" {

// Renders `size` bytes, a score or a MIDI file named `name`, with
// `harmonics` partials a note and `unit_seconds` a score step. Returns null
// only when not even the result fits in memory.
EMSCRIPTEN_KEEPALIVE Render* melody_web_render(const std::uint8_t* bytes, std::size_t size,
                                               const char* name, double unit_seconds,
                                               std::int32_t harmonics) {
  auto* render = new (std::nothrow) Render;
  if (render == nullptr) {
    return nullptr;
  }
  try {
    try {
      melody::web::render_input(std::string(reinterpret_cast<const char*>(bytes), size), name,
                                unit_seconds, harmonics, *render);
    } catch (const std::bad_alloc&) {
      *render = Render{};
      render->error = "not enough memory in this browser tab for this render";
    } catch (const std::exception& failure) {
      render->wav.clear();
      render->error = failure.what();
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

// The message of what failed, bytes as the library gave them; empty when
// the render succeeded.
EMSCRIPTEN_KEEPALIVE const char* melody_web_error_data(const Render* render) {
  return render->error.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t melody_web_error_size(const Render* render) {
  return render->error.size();
}

// Writes the counts to out[0..6], as doubles, which JavaScript numbers
// hold exactly up to 2^53: notes (for a MIDI file its notes), rests,
// chords, samples, 1 for a MIDI file or 0, the dropped percussion notes and
// the dropped notes outside heights 0 to 8.
EMSCRIPTEN_KEEPALIVE void melody_web_counts(const Render* render, double* out) {
  const std::int64_t counts[] = {render->notes,
                                 render->rests,
                                 render->chords,
                                 render->samples,
                                 render->midi ? 1 : 0,
                                 render->dropped_percussion,
                                 render->dropped_out_of_range};
  for (const std::int64_t count : counts) {
    *out++ = static_cast<double>(count);
  }
}

}  // extern "C"
