// The page's renderer, for Web Workers: the binding of the host core that
// the melody program and the Python package read their inputs with, and
// the render that several workers share. The coordinating worker copies
// the input into the module's memory, opens a render, and then, a window
// at a time, hands the window's pieces to the render workers
// (melody_web_render_piece in their own instances of the module), copies
// their samples and peaks back in and mixes the window; it finishes the
// render, reads the result through the named accessors and frees it. The
// limits and defaults it asks for once.
#include <emscripten/emscripten.h>  // EMSCRIPTEN_KEEPALIVE

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>     // std::unique_ptr
#include <new>        // std::nothrow, std::bad_alloc
#include <stdexcept>  // std::length_error
#include <string>
#include <variant>
#include <vector>

#include "input/memory_reader.h"
#include "input/read_input.h"
#include "melody.h"
#ifdef MELODY_WITH_FLAC
#include "output/flac_encoder.h"
#endif
#include "settings/limits.h"
#include "words/counts.h"
#include "words/escape.h"
#include "words/failure_words.h"
#include "words/input_notices.h"
#include "words/range_words.h"
#include "worker_render.h"

namespace melody::web {

// The page's words for memory running out, which has no other cure there.
constexpr char out_of_memory_message[] = "not enough memory in this browser tab for this render";

// The numbers that describe a piece to JavaScript, which reads them as doubles.
constexpr std::size_t piece_fields = 6;  // note, height, length, from, count, bend

// One render from its input to its WAV file: what the page shows of it, or
// the message of what failed.
struct Render {
  std::vector<std::uint8_t> wav;
  std::string error;    // the finished message, escaped as every host shows it
  std::string summary;  // "62 notes, 2 rests, 3 chords"
  std::string notices;  // what a MIDI file dropped, a line a notice
  host::LoadedScore score;
  RenderSettings settings;  // its rate, its channels, and how a MIDI file is read
  std::unique_ptr<WorkerRender> mix;
  std::vector<double> pieces;         // the window's, piece_fields a piece
  std::vector<std::uint8_t> stretch;  // final samples, as the WAV file holds them
};

namespace {

// The page shows its one input's messages without its name, and its step
// length cannot be set for a MIDI file, so no unit notice comes up.
void open_input(const std::uint8_t* bytes, std::size_t size, const std::string& name,
                double unit_seconds, bool played_as_it_goes, Render& render) {
  host::MemoryReader reader(bytes, size);
  std::variant<host::LoadedScore, host::Failure> loaded =
      host::read_input(reader, host::InputOrigin{name, false}, unit_seconds,
                       host::InputKind::sniffed, render.settings);
  if (const auto* failure = std::get_if<host::Failure>(&loaded)) {
    render.error = std::holds_alternative<host::OutOfMemory>(*failure)
                       ? out_of_memory_message
                       : host::input_failure_message("", *failure);
    return;
  }
  render.score = std::move(std::get<host::LoadedScore>(loaded));
  render.summary = host::counts_text(render.score);
  std::vector<std::string> notices = host::ignored_rest_notices(name, render.score);
  for (std::string& notice : host::midi_notices("", name, render.score)) {
    notices.push_back(std::move(notice));
  }
  if (std::string empty = host::empty_wav_notice(name, render.score); !empty.empty()) {
    notices.push_back(std::move(empty));
  }
  for (const std::string& notice : notices) {
    render.notices += (render.notices.empty() ? "" : "\n") + notice;
  }
  render.mix =
      std::make_unique<WorkerRender>(render.score.schedule, render.settings, played_as_it_goes);
}

void list_pieces(Render& render) {
  const std::vector<Piece>& pieces = render.mix->pieces();
  render.pieces.clear();
  render.pieces.reserve(pieces.size() * piece_fields);
  for (const Piece& piece : pieces) {
    render.pieces.insert(render.pieces.end(),
                         {static_cast<double>(piece.note), static_cast<double>(piece.height),
                          static_cast<double>(piece.length), static_cast<double>(piece.from),
                          static_cast<double>(piece.count), static_cast<double>(piece.bend)});
  }
}

// Runs one step of a render; false, with the message in `render.error` and
// its memory given back, when it failed.
template <typename Step>
bool guarded(Render& render, const Step& step) {
  try {
    try {
      step();
      return render.error.empty();
    } catch (const std::length_error&) {
      // The score fits a WAV file, so this is a buffer longer than a
      // wasm32 tab can address (libc++ words it in its own terms): no memory.
      throw std::bad_alloc();
    }
  } catch (const std::bad_alloc&) {
    render.error = out_of_memory_message;
  } catch (const std::exception& failure) {
    render.error = host::escape_unprintable(failure.what());
  }
  render.mix.reset();
  render.pieces = {};
  render.stretch = {};
  render.wav = {};
  return false;
}

}  // namespace

}  // namespace melody::web

using melody::web::Render;

extern "C" {

// Opens a render of `size` bytes, a score or a MIDI file named `name`, with
// `unit_seconds` a score step and `rate_hz` samples a second (the page
// checks it first), in `channels` (1 or 2), a MIDI file read as it was
// played where `performance` is 1, and with its instruments and drums (as
// played too) where `instruments` is 1; the render workers take the
// partials a note. With
// `played_as_it_goes` the first windows are small, so that the first
// samples are final soon. Returns null only when not
// even the render fits in memory; melody_web_error says what else failed.
EMSCRIPTEN_KEEPALIVE Render* melody_web_open(const std::uint8_t* bytes, std::size_t size,
                                             const char* name, double unit_seconds,
                                             std::int32_t rate_hz, int played_as_it_goes,
                                             std::int32_t channels, int performance,
                                             int instruments) {
  auto* render = new (std::nothrow) Render;
  if (render == nullptr) {
    return nullptr;
  }
  try {
    render->settings.rate = melody::SampleRate{rate_hz};
    render->settings.channels = channels == 2 ? 2 : 1;
    // As the program's --instruments, which implies --performance.
    render->settings.performance = performance != 0 || instruments != 0 ? 1 : 0;
    render->settings.instruments = instruments != 0 ? 1 : 0;
    const std::string input_name = name;
    melody::web::guarded(*render, [&] {
      melody::web::open_input(bytes, size, input_name, unit_seconds, played_as_it_goes != 0,
                              *render);
    });
  } catch (...) {  // no memory left even for the name or the message
    delete render;
    return nullptr;
  }
  return render;
}

// Plans a window after those planned before: the number of pieces it
// needs rendered (which may be 0, when it only places notes rendered
// before), -1 when every note has a window, -2 when it failed.
EMSCRIPTEN_KEEPALIVE int melody_web_next_window(Render* render) {
  bool more = false;
  if (!melody::web::guarded(*render, [&] {
        more = render->mix->plan_window();
        if (more) {
          melody::web::list_pieces(*render);
        }
      })) {
    return -2;
  }
  return more ? static_cast<int>(render->mix->pieces().size()) : -1;
}

// The number of the window planned last (0, 1, ...), and its pieces, six
// doubles each: the note (0 to 11), its height, its samples, the first
// sample of the piece, its count and the note's bend.
EMSCRIPTEN_KEEPALIVE double melody_web_window_number(const Render* render) {
  return static_cast<double>(render->mix->window_number());
}
EMSCRIPTEN_KEEPALIVE const double* melody_web_pieces(const Render* render) {
  return render->pieces.data();
}

// Where the samples of piece `index` of window `window` go (null for one
// not planned), and its peak once they are there.
EMSCRIPTEN_KEEPALIVE float* melody_web_piece_samples(Render* render, int window, int index) {
  if (window < 0 || index < 0) {
    return nullptr;
  }
  return render->mix->piece_samples(static_cast<std::size_t>(window),
                                    static_cast<std::size_t>(index));
}
EMSCRIPTEN_KEEPALIVE void melody_web_take_peak(Render* render, int window, int index, float peak) {
  if (window >= 0 && index >= 0) {
    render->mix->take_peak(static_cast<std::size_t>(window), static_cast<std::size_t>(index), peak);
  }
}

// Mixes the first window not yet mixed, once every piece of it is in.
EMSCRIPTEN_KEEPALIVE void melody_web_mix_window(Render* render) { render->mix->mix_window(); }

// The samples of the distinct notes, each once: the work of the render.
EMSCRIPTEN_KEEPALIVE double melody_web_distinct_samples(const Render* render) {
  return static_cast<double>(render->mix->distinct_samples());
}

// Whether the mix may exceed 1.0 and so be divided by its peak at the end:
// then no sample is final before the last window is mixed.
EMSCRIPTEN_KEEPALIVE int melody_web_may_divide(const Render* render) {
  return render->mix->may_divide() ? 1 : 0;
}

// The output frames (a sample of each channel) that no note still to
// come reaches.
EMSCRIPTEN_KEEPALIVE double melody_web_final_samples(const Render* render) {
  return static_cast<double>(render->mix->final_samples());
}

// The 2 * channels * count bytes that the WAV file will hold for output
// frames [from, from + count), final ones; null when they do not fit in
// memory or lie outside the output.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* melody_web_stretch(Render* render, double from,
                                                            double count) {
  const melody::SampleBuffer& output = render->mix->output();
  const auto channels = static_cast<std::size_t>(melody::channel_count(render->settings));
  const double frames = static_cast<double>(output.size() / channels);
  if (!(from >= 0.0 && count >= 0.0 && from + count <= frames)) {
    return nullptr;
  }
  const auto first = static_cast<std::size_t>(from) * channels;
  const auto samples = static_cast<std::size_t>(count) * channels;
  try {
    render->stretch.resize(2 * samples);
  } catch (const std::exception&) {
    return nullptr;
  }
  melody::encode_pcm16(output.data() + first, samples, render->stretch.data());
  return render->stretch.data();
}

// Encodes the WAV file once every window is mixed; 0, or -2 when it failed.
EMSCRIPTEN_KEEPALIVE int melody_web_finish(Render* render) {
  const bool done = melody::web::guarded(*render, [&] {
    render->stretch = {};  // the last stretch played is not kept beside the file
    render->wav = melody::encode_wav_file(render->mix->finish(), render->settings);
    render->mix.reset();
  });
  return done ? 0 : -2;
}

// For a render worker: the partial sums of one piece into `samples`
// (count floats), and their peak; -1 for a piece that no render asks for.
EMSCRIPTEN_KEEPALIVE float melody_web_render_piece(float* samples, int note, int height,
                                                   double length, double from, double count,
                                                   std::int32_t harmonics, std::int32_t rate_hz,
                                                   double bend) {
  // The coordinating worker sends only what it was given, but a piece
  // outside the notes would read past the pitch table.
  const auto longest = static_cast<double>(melody::max_wav_samples);
  if (!melody::is_supported_sample_rate(rate_hz) || harmonics < 1 ||
      harmonics > melody::host::max_harmonics || note < 0 || note > 11 || height < 0 ||
      height > 255 || !(length >= 0.0 && length <= longest) || !(from >= 0.0 && from <= longest) ||
      !(count >= 0.0 && count <= static_cast<double>(melody::max_piece_samples)) ||
      !(bend >= -2147483648.0 && bend <= 2147483647.0)) {
    return -1.0F;
  }
  const melody::NotePiece piece{
      static_cast<melody::Note>(note),   static_cast<std::uint8_t>(height),
      static_cast<std::int64_t>(length), static_cast<std::int64_t>(from),
      static_cast<std::int64_t>(count),  static_cast<std::int32_t>(bend)};
  if (piece.from > piece.length - piece.count) {
    return -1.0F;
  }
  return melody::render_note_piece(piece, melody::RenderSettings{harmonics, {rate_hz}}, samples);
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
EMSCRIPTEN_KEEPALIVE int melody_web_channels(const Render* render) {
  return melody::channel_count(render->settings);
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
// The words for a field outside its range, with {what}, {low}, {high} and
// {got} where the page puts the field's name, its limits and its text.
EMSCRIPTEN_KEEPALIVE const char* melody_web_whole_number_words() {
  static const std::string words =
      melody::host::whole_number_message("{what}", "{low}", "{high}", "{got}");
  return words.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* melody_web_positive_seconds_words() {
  static const std::string words = melody::host::positive_seconds_message("{what}", "{got}");
  return words.c_str();
}

// The bytes of a WAV file's header, before its samples.
EMSCRIPTEN_KEEPALIVE int melody_web_wav_header_size() {
  return static_cast<int>(melody::wav_header_size);
}

// Whether the page can offer FLAC: libFLAC was built for this module.
EMSCRIPTEN_KEEPALIVE int melody_web_has_flac() {
#ifdef MELODY_WITH_FLAC
  return 1;
#else
  return 0;
#endif
}

namespace {
std::vector<std::uint8_t> flac_file;  // the last one made, until the next
}  // namespace

// The FLAC file of `count` 16-bit samples at `rate_hz` in `channels`
// channels, the bytes of a WAV file's data after its header: the program's FLAC of the same render.
// Its size, or -1 when libFLAC failed, memory ran out or it was not built;
// melody_web_flac_data gives its bytes.
EMSCRIPTEN_KEEPALIVE double melody_web_encode_flac(const std::uint8_t* samples, double count,
                                                   std::int32_t rate_hz, std::int32_t channels) {
  flac_file = {};
#ifdef MELODY_WITH_FLAC
  if (count >= 0.0 && count <= static_cast<double>(melody::max_wav_samples) &&
      melody::is_supported_sample_rate(rate_hz)) {
    flac_file = melody::host::flac_file_of_pcm16(samples, static_cast<std::size_t>(count), rate_hz,
                                                 channels == 2 ? 2U : 1U);
  }
#else
  (void)samples;
  (void)count;
  (void)rate_hz;
  (void)channels;
#endif
  return flac_file.empty() ? -1.0 : static_cast<double>(flac_file.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* melody_web_flac_data() { return flac_file.data(); }

}  // extern "C"
