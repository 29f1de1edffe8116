// melody: render simple melodies to sound.
//
// tonekit synthesises notes, mixes placed notes and encodes WAV files;
// scorebook reads music files, scores and MIDI files. The two libraries never
// call each other; they share only this header and the plain types it
// declares (Note, Pitch, ScoreEvent, PlacedNote, Schedule, MidiScore), which
// the host carries from one to the other. Everything else of each library
// lives in melody::detail and is not exported.
#ifndef MELODY_H
#define MELODY_H

#include <array>
#include <cstddef>  // std::size_t
#include <cstdint>  // std::int32_t, std::int64_t, std::uint8_t
#include <functional>
#include <memory>  // std::unique_ptr
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Each library exports exactly the functions marked with its own macro; the
// build of that library defines the matching *_BUILDING_LIBRARY switch.
#if defined(TONEKIT_BUILDING_LIBRARY)
#define TONEKIT_API __attribute__((visibility("default")))
#else
#define TONEKIT_API
#endif

#if defined(SCOREBOOK_BUILDING_LIBRARY)
#define SCOREBOOK_API __attribute__((visibility("default")))
#else
#define SCOREBOOK_API
#endif

namespace melody {

// The twelve pitch classes in rising pitch, C = 0 to B = 11.
enum class Note : std::int32_t {
  C = 0,
  C_sharp = 1,
  D = 2,
  D_sharp = 3,
  E = 4,
  F = 5,
  F_sharp = 6,
  G = 7,
  G_sharp = 8,
  A = 9,
  A_sharp = 10,
  B = 11,
};

// Mono samples at 44100 samples per second, single precision.
using SampleBuffer = std::vector<float>;

// Samples per second of every buffer and every WAV file.
inline constexpr std::int32_t sample_rate = 44100;

// The most 16-bit mono samples a WAV file holds: its RIFF size field,
// 36 + 2 * samples, must fit in 32 bits. The limit is in samples at every
// rate: 13.5 hours at 44100, 74.6 at 8000.
inline constexpr std::int64_t max_wav_samples = 2147483629;

// The sample rates the functions that take a SampleRate accept.
inline constexpr std::int32_t min_sample_rate = 8000;
inline constexpr std::int32_t max_sample_rate = 192000;

// A sample rate in samples per second, for the forms of the functions
// below that render or encode at a rate other than 44100. Those forms throw
// std::invalid_argument for a rate outside min_sample_rate..max_sample_rate;
// at 44100 each gives exactly what the form without a rate gives.
//
// At rate R: a note of d seconds has d * R samples (single precision,
// truncated); partial h's phase at sample j is (j * w) / R with
// w = (f0 * h) * 2pi, partials above R / 2 included; the fade lasts
// fade_sample_count(R) samples, as long as 220 at 44100 to the nearest
// sample; a MIDI tick falls on sample floor(seconds * R); the WAV header
// gives R and 2 * R bytes a second.
struct SampleRate {
  std::int32_t hz = sample_rate;
};

inline constexpr bool is_supported_sample_rate(std::int32_t hz) {
  return hz >= min_sample_rate && hz <= max_sample_rate;
}

// What a render or an encoding is made with besides its notes or samples.
// The functions that take it give exactly what their forms with the same
// values as separate arguments give, and throw what those throw (an
// encoding uses only the rate). What a render can be given from now on is
// a field here, whose default keeps the sound of the files before it; the
// forms that take the harmonics and a SampleRate apart stay for the callers
// built against them, and pass their values on here.
//
// Its size and layout stay as they are, so that a later library takes the
// settings of a host built before it: a field added takes the place of
// part of `reserved`, and its 0 means what the library did without it.
struct RenderSettings {
  std::int32_t harmonics = 1;  // sine partials a note, partial h at amplitude 1/h
  SampleRate rate{};
  // 2 renders two channels, interleaved left then right, each note placed
  // by its `pan`; 0 or 1 renders one, where pan is not read.
  std::int32_t channels = 0;
  // 1 reads a MIDI file as it was played: the sustain pedal, each
  // channel's volume, expression, pitch bend and pan at a note's start,
  // and every key 0 to 127 (see read_midi_bytes). 0 reads the notes, their
  // velocities and the tempo alone. Rendering does not read it.
  std::int32_t performance = 0;
  // 1 reads a MIDI file with its instruments: each note in the timbre of
  // its channel's program's family, channel 10 as the drum kit (see
  // PlacedNote::timbre); it reads the file as it was played too. 0 gives
  // every note the one timbre. Rendering does not read it.
  std::int32_t instruments = 0;
  std::int32_t reserved[3] = {};  // zero
};

// The channels a render with `settings` gives: 1 or 2.
inline constexpr std::int32_t channel_count(const RenderSettings& settings) {
  return settings.channels == 2 ? 2 : 1;
}

// A note placed in time, as a score or a MIDI file gives it.
struct PlacedNote {
  std::int64_t start = 0;   // index of its first sample
  std::int64_t length = 0;  // samples it lasts
  Note note = Note::C;
  std::uint8_t height = 0;
  float gain = 1.0F;
  // A pitch bend, in 1/8192 of a range, times that range in cents: the
  // note sounds at its pitch times 2^(float(bend) / 9830400.0F), the
  // exponential correctly rounded; 0 is the pitch itself. 8192 * 200 is a
  // bend up by a whole tone.
  std::int32_t bend = 0;
  // Where the note sounds in a render of two channels: -64 (left) to 63
  // (right), a MIDI pan value less 64; 0 is the centre.
  std::int8_t pan = 0;
  // The sound the note is made of: 0 the one timbre of every note above
  // (partial h at amplitude 1/h); 1 + f the timbre of General MIDI family
  // f, 0 to 15 (programs 8f to 8f + 7), whose release sounds after the
  // note's length; drum_kit_timbre the drum of the MIDI key that note and
  // height give, whatever the length.
  std::uint8_t timbre = 0;
};

inline constexpr std::uint8_t drum_kit_timbre = 17;

// The bend that moves a pitch by `cents`: cents * 8192.
inline constexpr std::int32_t bend_of_cents(std::int32_t cents) { return cents * 8192; }

// A pitch of a score: a pitch class at a height (octave) 0 to 8.
struct Pitch {
  Note note = Note::C;
  std::int32_t height = 0;
};

// The highest height of a pitch: B at height 8 is MIDI key 119, C at 0 key 12.
inline constexpr std::int32_t max_note_height = 8;

// The loudest velocity, of a loudness line as of a MIDI note-on.
inline constexpr std::int32_t max_velocity = 127;

// The gain of each pitch of an event of `velocity` 1 to max_velocity, as a
// MIDI note-on of that velocity sounds: velocity / 127 in single precision.
inline constexpr float velocity_gain(std::int32_t velocity) {
  return static_cast<float>(velocity) / static_cast<float>(max_velocity);
}

// One line of a score: `pitches` sound together for `duration` steps. No
// pitch is a rest, one a single note, two or more a chord. `velocity` is
// the loudness the last loudness line before it set ("velocity 96", "f"),
// 1 to 127, each pitch then sounding at gain velocity / 127 as a MIDI
// note-on of that velocity does, chord members included; 0 before any
// loudness line, where a single note has gain 1 and each of k chord
// members 1 / k. `timbre` is the one the last timbre line before it named
// ("instrument strings", "program 41"), as PlacedNote::timbre numbers
// them; 0, the one timbre, before any. Under drum_kit_timbre each pitch is
// the drum of its MIDI key, 12 * (height + 1) + note: C at height 2 (key
// 36) a bass drum, D at 2 a snare, F# at 2 a closed hi-hat.
struct ScoreEvent {
  std::vector<Pitch> pitches;
  std::int32_t duration = 1;
  std::int32_t velocity = 0;
  std::uint8_t timbre = 0;
};

// The placed notes of a score and the samples the whole score lasts.
struct Schedule {
  std::vector<PlacedNote> notes;
  std::int64_t length = 0;
};

// Runs task(0) .. task(count - 1), in any order and on any threads, and
// returns once every one has finished. Hosts that render on several threads
// pass their own; the libraries start no threads.
using TaskRunner =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// ---- tonekit ---------------------------------------------------------------

// Renders one note: `harmonics` sine partials at whole multiples of the
// pitch (partial h at amplitude 1/h), normalised to a peak of 1.0 and faded
// out over the last 220 samples. The note has duration * 44100 samples,
// truncated.
// Throws std::invalid_argument for a note outside C..B and
// std::length_error("vector too long") for a duration that gives a negative,
// NaN or unrepresentable sample count.
TONEKIT_API SampleBuffer create_note(Note note, std::uint8_t height, float duration,
                                     std::int32_t harmonics);
// The same note at `rate`: duration * R samples, the phases divided by R
// and a fade of fade_sample_count(rate) samples.
TONEKIT_API SampleBuffer create_note(Note note, std::uint8_t height, float duration,
                                     std::int32_t harmonics, SampleRate rate);
// The same note with `settings.harmonics` partials at `settings.rate`.
TONEKIT_API SampleBuffer create_note(Note note, std::uint8_t height, float duration,
                                     const RenderSettings& settings);

// Appends create_note(note, height, duration, harmonics) to `target`.
// On any exception `target` is left exactly as it was.
TONEKIT_API void append_note(SampleBuffer& target, Note note, std::uint8_t height, float duration,
                             std::int32_t harmonics);

// Appends every sample of `source` to `target`; `source` may be `target`
// itself, which doubles it. On any exception `target` is left as it was.
TONEKIT_API void concatenate_sounds(SampleBuffer& target, const SampleBuffer& source);

// Writes `samples` to `path` as a 16-bit mono 44100 Hz PCM WAV file.
// Throws std::runtime_error("save_audio: failed to write \"<path>\"").
TONEKIT_API void save_audio(std::string path, const SampleBuffer& samples);
// The same file with `rate` in its header.
TONEKIT_API void save_audio(std::string path, const SampleBuffer& samples, SampleRate rate);
// The same at settings.rate, in channel_count(settings) channels: for two,
// `samples` are interleaved, left then right (an even count, else
// std::invalid_argument).
TONEKIT_API void save_audio(std::string path, const SampleBuffer& samples,
                            const RenderSettings& settings);

// The number of samples create_note renders for `duration` seconds:
// duration * 44100 in single precision, truncated toward zero; -1 where
// create_note throws std::length_error.
TONEKIT_API std::int32_t note_sample_count(float duration);
// The same at `rate`: duration * R in single precision, truncated.
TONEKIT_API std::int32_t note_sample_count(float duration, SampleRate rate);

// The samples a note's fade lasts at `rate`: 220 * R / 44100 rounded to the
// nearest whole number (no supported rate falls halfway): 220 at 44100, 40
// at 8000, 80 at 16000, 110 at 22050, 239 at 48000, 958 at 192000.
TONEKIT_API std::int32_t fade_sample_count(SampleRate rate);

// The exact bytes that save_audio writes for `samples`: a complete 16-bit
// mono 44100 Hz PCM WAV file. Throws std::length_error for more than
// max_wav_samples samples.
TONEKIT_API std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples);
TONEKIT_API std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples, SampleRate rate);
// The same at settings.rate in channel_count(settings) channels: for two,
// `samples` interleaved (an even count, else std::invalid_argument), at
// most max_wav_samples / 2 frames, block align 4 and byte rate 4 * rate.
TONEKIT_API std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples,
                                                      const RenderSettings& settings);

// The bytes of the header of every WAV file the library writes, and the
// bytes each sample takes after it.
inline constexpr std::size_t wav_header_size = 44;
inline constexpr std::size_t wav_bytes_per_sample = 2;

// encode_wav_file in pieces, for hosts that write a long file as it is
// encoded. The header bytes of the file of `sample_count` samples;
// throws std::invalid_argument for a negative count and std::length_error
// for more than max_wav_samples.
TONEKIT_API std::array<std::uint8_t, wav_header_size> wav_header(std::int64_t sample_count);
// The same with `rate` as the sample rate and 2 * rate as the byte rate.
TONEKIT_API std::array<std::uint8_t, wav_header_size> wav_header(std::int64_t sample_count,
                                                                 SampleRate rate);
// The same at settings.rate in channel_count(settings) channels, the count
// in frames (a sample of each channel): for two, block align 4, byte rate
// 4 * rate, data size 4 * count, at most max_wav_samples / 2 frames.
TONEKIT_API std::array<std::uint8_t, wav_header_size> wav_header(std::int64_t sample_count,
                                                                 const RenderSettings& settings);

// Writes the wav_bytes_per_sample * count bytes that encode_wav_file gives
// for these samples after its header, to `out`.
TONEKIT_API void encode_pcm16(const float* samples, std::size_t count, std::uint8_t* out);

// How a WAV file stores each sample: 16-bit PCM (every file above), 24-bit
// PCM, or the 32-bit float samples as they are rendered.
enum class SampleFormat : std::int32_t { s16, s24, f32 };

// The bytes one sample takes in `format`: 2, 3 or 4.
inline constexpr std::size_t sample_format_bytes(SampleFormat format) {
  return format == SampleFormat::s16 ? 2 : format == SampleFormat::s24 ? 3 : 4;
}

// The bytes of the header of a WAV file in `format`: 44 for s16; 68 for
// s24 and 80 for f32, whose fmt chunk is WAVE_FORMAT_EXTENSIBLE (and f32's
// followed by a fact chunk), as readers of those formats expect.
inline constexpr std::size_t wav_header_size_of(SampleFormat format) {
  return format == SampleFormat::s16 ? 44 : format == SampleFormat::s24 ? 68 : 80;
}

// The byte after the samples of `count` samples in `format`: a RIFF chunk
// of an odd size is followed by one zero byte (an odd count of s24).
inline constexpr std::size_t wav_pad_bytes(std::int64_t count, SampleFormat format) {
  return format == SampleFormat::s24 && count % 2 != 0 ? 1 : 0;
}

// The most mono samples a WAV file in `format` holds: its RIFF size field,
// 8 bytes short of the header plus the samples and their pad byte, must
// fit in 32 bits.
inline constexpr std::int64_t max_wav_samples_of(SampleFormat format) {
  const std::int64_t room =
      std::int64_t{0xFFFFFFFF} - static_cast<std::int64_t>(wav_header_size_of(format) - 8);
  const auto bytes = static_cast<std::int64_t>(sample_format_bytes(format));
  const std::int64_t most = room / bytes;
  return most * bytes + static_cast<std::int64_t>(wav_pad_bytes(most, format)) > room ? most - 1
                                                                                      : most;
}

// The header of the WAV file of `sample_count` frames in `format` at
// settings.rate in channel_count(settings) channels: wav_header's bytes for
// s16. Block align is the channels times sample_format_bytes(format), the
// byte rate the rate times that, the data size the count times that; two
// channels' speakers are front left and right. Throws as wav_header does,
// with max_wav_samples_of(format) / channel_count(settings) as the limit.
TONEKIT_API std::vector<std::uint8_t> wav_header(std::int64_t sample_count,
                                                 const RenderSettings& settings,
                                                 SampleFormat format);

// Writes the sample_format_bytes(format) * count bytes of these samples in
// `format` to `out`: for s16 encode_pcm16's; for s24 each sample clamped
// to [-1, 1], scaled by 8388607 in single precision and truncated toward
// zero (NaN gives 0), three bytes little-endian; for f32 each float's
// bits, little-endian.
TONEKIT_API void encode_samples(const float* samples, std::size_t count, SampleFormat format,
                                std::uint8_t* out);

// The integers that encode_samples stores for these samples in `format`,
// s16 or s24, for encoders of other formats that take integer samples.
// Throws std::invalid_argument for f32, which stores no integers.
TONEKIT_API void pcm_samples(const float* samples, std::size_t count, SampleFormat format,
                             std::int32_t* out);

// The whole WAV file of `samples` in `format`, its pad byte included:
// encode_wav_file's bytes for s16. For two channels `samples` are
// interleaved, an even count (else std::invalid_argument).
TONEKIT_API std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples,
                                                      const RenderSettings& settings,
                                                      SampleFormat format);

// The samples `note` sounds for from its start in a render with
// `settings` (its rate alone counts), as every renderer mixes it: its
// length for timbre 0, its length and its family's release after it for 1
// to 16, its key's drum whatever its length for drum_kit_timbre. Throws
// std::invalid_argument for a rate outside min_sample_rate..max_sample_rate,
// a note outside C..B, a negative length or a timbre above drum_kit_timbre,
// and std::length_error for a length beyond max_wav_samples.
TONEKIT_API std::int64_t sounding_length(const PlacedNote& note, const RenderSettings& settings);

// Places the events of a score one after another at `unit_seconds` per
// step: each lasts note_sample_count(float(duration * unit_seconds))
// samples, a rest only moves the start, and the k pitches of a chord start
// together, each with gain 1.0F / k, or float(velocity) / 127.0F for an
// event with a velocity, each in the event's timbre; the product duration
// * unit_seconds is taken in double. Throws std::length_error when the score is longer than
// max_wav_samples, and std::invalid_argument for a negative or NaN step, a
// duration below 1, a velocity outside 0 to 127, or a pitch outside C..B
// or heights 0 to 8, or a timbre above drum_kit_timbre.
TONEKIT_API Schedule schedule_score(const std::vector<ScoreEvent>& events, double unit_seconds);
// The same at `rate`: each event lasts note_sample_count(float(duration *
// unit_seconds), rate) samples.
TONEKIT_API Schedule schedule_score(const std::vector<ScoreEvent>& events, double unit_seconds,
                                    SampleRate rate);

// Mixes placed notes into `length` samples of silence, note by note in list
// order: out[start + i] = out[start + i] + gain * s[i], where s is
// create_note's rendering of a note of that many samples with `harmonics`
// partials; a note is cut at the end. If the peak magnitude then exceeds
// 1.0, every sample is divided by it. The result is the same for every
// task runner; the first form runs its tasks one after another. Throws,
// before any synthesis, std::length_error for a length or a note longer
// than max_wav_samples and std::invalid_argument for a note outside C..B,
// a negative start or length, or an empty runner. A task's exception is
// rethrown once the runner returns (the first by task number), and
// std::logic_error when the runner left a task out.
TONEKIT_API SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                                      std::int32_t harmonics);
TONEKIT_API SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                                      std::int32_t harmonics, const TaskRunner& run_tasks);
// The same with each note rendered as create_note renders it at `rate`.
TONEKIT_API SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                                      std::int32_t harmonics, SampleRate rate);
TONEKIT_API SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                                      std::int32_t harmonics, SampleRate rate,
                                      const TaskRunner& run_tasks);
// The same with each note rendered as create_note renders it with
// `settings`, at its bend: its fundamental is base_frequency times
// 2^(float(bend) / 9830400.0F), so that bend 0 is the pitch itself. Where
// channel_count(settings) is 2, `length` is in frames and the result holds
// 2 * length samples, left then right: note i adds (gain * left) * s[j] to
// the left and (gain * right) * s[j] to the right, where, with q =
// clamp(pan + 64, 1, 127) - 1 and H = 0x1.921fb6p0F, right =
// sine((q * H) / 126) and left = sine(((126 - q) * H) / 126), each step in
// float, the sine correctly rounded; the peak over both channels divides
// both. Two channels hold at most max_wav_samples / 2 frames. Every form
// renders a note of timbre 1 + f as family f's note held for its length,
// its release after it, and one of drum_kit_timbre as its key's drum, each
// mixed from its start over all its samples and cut at the end; a timbre
// above drum_kit_timbre is refused (std::invalid_argument), and one whose
// sound is longer than max_wav_samples too (std::length_error).
TONEKIT_API SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                                      const RenderSettings& settings);
TONEKIT_API SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                                      const RenderSettings& settings, const TaskRunner& run_tasks);

// Takes the samples of a render in order, `count` at a time; they stay
// valid only during the call. It is called from the runner's tasks (or,
// for a mix divided as it was kept, from the caller's thread), one call at
// a time, while the render goes on; what it throws stops the render and is
// rethrown.
using SampleSink = std::function<void(const float* samples, std::size_t count)>;

// render_score's samples handed to `sink` in order, as soon as they are
// final, instead of returned whole: memory is the notes sounding at once,
// a few dozen MB of renderings and two stretches of about 50 s of output,
// whatever the length. render_score divides the mix by its peak when the
// peak exceeds 1.0, which only the whole mix gives; where the gains of the
// notes that overlap could add up beyond 1.0, the notes are therefore
// mixed in a first pass for the peak before any sample is handed on; where
// the whole mix fits 96 MiB it is kept and divided, and elsewhere mixed
// again. Throws as render_score does, before `sink` is called, and
// std::invalid_argument for an empty sink.
TONEKIT_API void stream_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                              std::int32_t harmonics, const TaskRunner& run_tasks,
                              const SampleSink& sink);
// The same with each note rendered as create_note renders it at `rate`.
TONEKIT_API void stream_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                              std::int32_t harmonics, SampleRate rate, const TaskRunner& run_tasks,
                              const SampleSink& sink);
// The same with `settings`, as render_score renders with them: for two
// channels `count` is of interleaved samples, two a frame, and the memory
// of the output twice as much.
TONEKIT_API void stream_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                              const RenderSettings& settings, const TaskRunner& run_tasks,
                              const SampleSink& sink);

// One pass of stream_score, for a host that can take back what it was
// handed (a file it can write again): hands on the mix divided by
// `divisor` and returns the peak magnitude of the mix before the division.
// With divisor 1.0F the samples are render_score's as long as the peak is
// at most 1.0; once it passes 1.0 nothing more is handed on, and a second
// pass with the returned peak as the divisor gives render_score's samples.
// Throws as stream_score does, and std::invalid_argument for a divisor
// that is neither 1.0F nor above it.
TONEKIT_API float stream_score_pass(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    const SampleSink& sink, float divisor);
TONEKIT_API float stream_score_pass(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, SampleRate rate,
                                    const TaskRunner& run_tasks, const SampleSink& sink,
                                    float divisor);
TONEKIT_API float stream_score_pass(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    const RenderSettings& settings, const TaskRunner& run_tasks,
                                    const SampleSink& sink, float divisor);

// A part of a mix (a stem: some of its notes, in list order) divided by
// the whole mix's divisor: stream_score_pass's samples of `notes` divided
// by `divisor`, every one handed on, also where the part's own peak passes
// 1.0 while the mix's does not (`divisor` 1.0F). Returns the part's peak
// before the division. Throws as stream_score_pass does.
TONEKIT_API float stream_score_part(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    const RenderSettings& settings, const TaskRunner& run_tasks,
                                    const SampleSink& sink, float divisor);

// stream_score for a host that can take back what it was handed (a file it
// can write again, a buffer it can empty): one pass, and only where the
// peak of the mix passes 1.0, a call of `restart` and a second pass divided
// by that peak, so that what is handed on after the last restart is
// render_score's samples. Throws as stream_score_pass does, and
// std::invalid_argument for an empty `restart`; what `restart` throws
// stops the render and is rethrown.
TONEKIT_API void stream_score_with_restart(const std::vector<PlacedNote>& notes,
                                           std::int64_t length, const RenderSettings& settings,
                                           const TaskRunner& run_tasks, const SampleSink& sink,
                                           const std::function<void()>& restart);

// schedule_score one event at a time, for a host that places a score as it
// reads it: schedule_score itself places each event through one.
class ScoreScheduler {
 public:
  // Throws std::invalid_argument as schedule_score does, in its words, for
  // a rate outside min_sample_rate..max_sample_rate and a negative or NaN
  // step.
  TONEKIT_API explicit ScoreScheduler(double unit_seconds, SampleRate rate = SampleRate{});

  // Appends the notes of `event`, placed after the events added before it
  // as schedule_score places them, to `notes` and returns true; or returns
  // false and appends nothing when the score would then be longer than
  // max_wav_samples. Throws std::invalid_argument as schedule_score does,
  // in its words, for an event it refuses.
  TONEKIT_API bool add(const ScoreEvent& event, std::vector<PlacedNote>& notes);

  // The samples that the events added so far last.
  std::int64_t length() const { return length_; }

 private:
  double unit_seconds_;
  SampleRate rate_;
  std::int64_t length_ = 0;
};

// ---- a render split between workers ----------------------------------------

// For a host whose threads share no memory, such as a page's Web Workers:
// other workers render the distinct notes in pieces with render_note_piece,
// and a SplitRender plans the render in windows of list order, takes the
// pieces' samples and peaks back, and mixes them, to render_score's samples
// however and in whatever order the pieces were rendered, in the channels
// of its settings.

// Samples [from, from + count) of the partial sums of a note of `length`
// samples: what one worker renders at a time.
struct NotePiece {
  Note note = Note::C;
  std::uint8_t height = 0;
  std::int64_t length = 0;
  std::int64_t from = 0;
  std::int64_t count = 0;
  std::int32_t bend = 0;  // the note's, as PlacedNote has it
};

// The most samples a piece has: about 1.5 s at 44100.
inline constexpr std::int64_t max_piece_samples = std::int64_t{1} << 16;

// Writes the partial sums of `piece`, as create_note adds them up with
// `settings` at the piece's bend, to `samples` (piece.count floats) and
// returns their peak
// magnitude. Throws std::invalid_argument for a rate outside
// min_sample_rate..max_sample_rate, a note outside C..B, or a piece that
// lies outside its note or has more than max_piece_samples samples.
TONEKIT_API float render_note_piece(const NotePiece& piece, const RenderSettings& settings,
                                    float* samples);

// The render of a schedule whose pieces other workers make. Windows of
// consecutive placements are planned in list order, numbered from 0; a
// window's new notes are asked for as pieces, and once each piece's
// samples and peak are in, each new note is divided by its peak and faded,
// as create_note does, and the window's placements are added to the output
// in list order. The next window can be planned, and its pieces rendered,
// while the one before waits for its own.
//
// Memory is the output, the windows planned and not yet mixed, and the
// notes kept for later placements, within a cap. A note longer than a
// piece that no other note reaches, heard whole and only once, is rendered
// straight into the output, as render_score renders it, so a single long
// note needs no memory beside the output; in two channels it is mixed as
// any other. A note of another timbre (an instrument's or a drum) has no
// pieces: plan_window makes it whole, with its release, on its own.
class SplitRender {
 public:
  // Keeps notes for later placements within `kept_bytes`. Throws as
  // render_score does for the notes, the length and the rate it refuses,
  // and std::bad_alloc when the output does not fit.
  TONEKIT_API SplitRender(const Schedule& schedule, const RenderSettings& settings,
                          std::int64_t kept_bytes = std::int64_t{64} << 20);
  TONEKIT_API ~SplitRender();
  SplitRender(const SplitRender&) = delete;
  SplitRender& operator=(const SplitRender&) = delete;

  // Plans a window after those planned before, of at most `max_notes`
  // placements whose new notes take at most `max_bytes` (a note larger
  // than that is a window of its own); false when every placement has one.
  TONEKIT_API bool plan_window(std::int64_t max_bytes, std::size_t max_notes);
  // The pieces the last window planned needs rendered, and its number.
  TONEKIT_API const std::vector<NotePiece>& pieces() const;
  TONEKIT_API std::size_t window_number() const;
  // Where piece `index` of window `window`'s samples go, and its peak once
  // they are there: null and nothing for a window or piece not planned.
  TONEKIT_API float* piece_samples(std::size_t window, std::size_t index);
  TONEKIT_API void take_peak(std::size_t window, std::size_t index, float peak);

  // Finishes the new notes of the first window planned and not yet mixed,
  // once its pieces are in, and mixes its placements.
  TONEKIT_API void mix_window();

  // The output frames that no placement still to mix reaches (for two
  // channels the output holds two samples a frame): final unless the
  // whole mix is later divided by its peak.
  TONEKIT_API std::int64_t final_samples() const;
  // Whether the mix may exceed 1.0 and so be divided by its peak at the end.
  TONEKIT_API bool may_divide() const;
  // The samples of every distinct note of timbre 0, each counted once: a
  // measure of the pieces' work ahead.
  TONEKIT_API std::int64_t distinct_samples() const;

  TONEKIT_API const SampleBuffer& output() const;
  // Divides the whole mix by its peak where that exceeds 1.0, once every
  // window is mixed, and gives the output up.
  TONEKIT_API SampleBuffer finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- scorebook -------------------------------------------------------------

// Reads a music file (one "<note> <height> <duration>" per line, '#'
// comments) into three parallel lists, which are emptied first once the file
// is open. Throws std::runtime_error naming the path or the bad line; the
// lists then hold the entries of the lines before it.
SCOREBOOK_API void parse_music_file(std::string path, std::vector<Note>& notes,
                                    std::vector<std::int32_t>& heights,
                                    std::vector<std::int32_t>& durations);

// Reads a score file: every line that parse_music_file accepts, with the
// same meaning, plus rests ("R 2"), chords ("C+E+G 4 2", where a member
// may carry its own height: "G3+C+E 4 2") and loudness lines ("velocity N"
// for N from 1 to 127, or a dynamic mark alone on its line: ppp 16, pp 33,
// p 49, mp 64, mf 80, f 96, ff 112, fff 127), which set the velocity of
// the events after them, and timbre lines ("instrument NAME", NAME a
// General MIDI family as "piano", "chromatic_percussion", "organ",
// "guitar", "bass", "strings", "ensemble", "brass", "reed", "pipe",
// "synth_lead", "synth_pad", "synth_effects", "ethnic", "percussive",
// "sound_effects", or "drums" or "plain" for the one timbre; "program P"
// for P from 1 to 128 as players number programs, its family's timbre),
// which set the timbre of the events after them. A UTF-8 byte-order mark at the
// start of the file, as some editors write, is skipped. Throws std::runtime_error:
// "read_score_file: cannot open \"<path>\"" or "... I/O error reading ...",
// or "Line N: ..." for the first bad line, with parse_music_file's message
// for a line that is no rest or chord.
SCOREBOOK_API std::vector<ScoreEvent> read_score_file(std::string path);

// The same for the bytes of a score held in memory.
SCOREBOOK_API std::vector<ScoreEvent> read_score_text(const std::string& text);

// Fills up to `capacity` bytes of `buffer` and returns how many it filled,
// 0 only at the end of the input. A failure to read is the source's own
// exception, which passes through the reader unchanged.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// Takes each event of a score with the number of the line it was read from.
using ScoreEventSink = std::function<void(const ScoreEvent& event, std::int64_t line_number)>;

// Reads a score from `read_some` line by line, with read_score_text's rules
// and messages, and hands every event to `on_event` as soon as its line is
// read, so that a host keeps only what it needs and can stop at any line by
// throwing from `on_event`. The reader itself keeps no more than
// max_score_line_bytes of the line being read, besides the first word of a
// chord (a few bytes a member). Throws std::runtime_error "Line N: ..."
// for the first bad line.
SCOREBOOK_API void read_score_stream(const ByteSource& read_some, const ScoreEventSink& on_event);

// The most of a line that read_score_stream holds whole. A longer line is
// held compressed as it is read, which changes nothing it means: each run
// of white space as one byte of it, the leading zeros of a number as one
// zero, and the first word of a chord whole while its members are valid.
// Should what is held still outgrow this, the line is read from that start
// when it decides the line alone (a comment starts in it, or it holds a
// whole note line, after which anything is ignored), the rest skipped as
// it is read; any other such line can be nothing valid and is refused as
// soon as that start is read, with "Line N: longer than 4096 bytes before
// its comment: " and the start in double quotes. Every message about a
// longer line, and the rest handed to on_ignored, quote it as held.
inline constexpr std::size_t max_score_line_bytes = 4096;

// Takes the number of a note line that holds more than its three fields,
// and the rest, which the line is read without ("C 4 2.5" plays 2 steps,
// "C 4 1e3" 1, "C 4 2 loud" 2), as the line stands before its comment.
using IgnoredTextSink = std::function<void(std::int64_t line_number, std::string_view rest)>;

// read_score_stream, also handing each such line to `on_ignored` before its
// event; the events are the same.
SCOREBOOK_API void read_score_stream(const ByteSource& read_some, const ScoreEventSink& on_event,
                                     const IgnoredTextSink& on_ignored);

// The largest MIDI file the readers take: far beyond any melody, small
// enough that every list they build from it stays modest. A host that reads
// a file itself needs no more than one byte past it to have it refused.
inline constexpr std::size_t max_midi_file_bytes = std::size_t{16} << 20;

// Where a note of a MIDI file came from, for a host that makes stems or
// labels; rendering never reads it.
struct NoteOrigin {
  std::uint32_t track = 0;    // the track chunk, from 0 in file order
  std::uint8_t channel = 0;   // 0 to 15 (players number them 1 to 16)
  std::uint8_t program = 0;   // the channel's program at the note's start; 0 before any
  std::uint8_t key = 0;       // the MIDI key, 0 to 127
  std::uint8_t velocity = 0;  // of its note-on, 1 to 127
  // The sample where its key was released (its note-off, or the end of
  // its track). A note read as it was played may sound past it while the
  // sustain pedal holds it; it ends at start + length either way.
  std::int64_t release = 0;
};

// What a MIDI file holds that changes the sound in other players and that
// melody reads past: one timbre, at full volume, at the keys' own pitches.
// Read as it was played, a change of volume (7), pan (10) or expression
// (11) and a pitch bend count only where they come while a note of their
// channel sounds, which does not take them; controllers 6, 38, 64, 100
// and 101 are then used and never counted.
struct IgnoredMidiEvents {
  std::int64_t program_changes = 0;                 // beyond the first of each channel
  std::array<std::int64_t, 128> control_changes{};  // by controller number
  std::int64_t pitch_bends = 0;
};

// The notes of a Standard MIDI File, placed in samples.
struct MidiScore {
  std::vector<PlacedNote> notes;          // by start, then track, then position in the track
  std::vector<NoteOrigin> origins;        // one for each of `notes`, in the same order
  std::int64_t length = 0;                // samples up to the latest end of track
  std::int64_t dropped_percussion = 0;    // channel 10's, which has no pitch; 0 with instruments
  std::int64_t dropped_out_of_range = 0;  // keys outside 12 to 119; 0 read as played
  IgnoredMidiEvents ignored;
  // Read as it was played: keys whose pitch lies above half the rate, so
  // that every partial would.
  std::int64_t dropped_above_nyquist = 0;
};

// Reads a Standard MIDI File (format 0 or 1). Throws std::runtime_error
// naming the file and the byte offset where reading failed.
SCOREBOOK_API MidiScore read_midi_file(std::string path);
// The same placed at `rate`: a tick at t seconds falls on sample
// floor(t * rate), in exact integer arithmetic.
SCOREBOOK_API MidiScore read_midi_file(std::string path, SampleRate rate);

// The same for the bytes of a MIDI file held in memory; `name` is the name
// that error messages give.
SCOREBOOK_API MidiScore read_midi_bytes(const std::vector<std::uint8_t>& bytes,
                                        const std::string& name);
SCOREBOOK_API MidiScore read_midi_bytes(const std::vector<std::uint8_t>& bytes,
                                        const std::string& name, SampleRate rate);

// The same read with `settings`: placed at settings.rate and, where
// settings.performance is 1, as it was played (docs/midi.md gives every
// rule): a note released while its channel's sustain pedal (controller
// 64) is down sounds on until the pedal is lifted or its key is struck
// again on that channel; its gain is velocity_gain times the channel's
// volume (controller 7, 100 before any) and expression (controller 11,
// 127 before any), each float(v) / 127.0F, multiplied in that order; its
// bend is the channel's pitch bend at its start times the bend range (2
// semitones unless registered parameter 0 sets it); its pan the channel's
// (controller 10, 64 before any) less 64; and every key sounds, keys 0 to
// 11 at height 0 an octave down (a bend less bend_of_cents(1200)) and 120
// to 127 at height 9, but for those above half the rate. What changes
// during a note is counted in `ignored`. Where settings.instruments is 1
// the file is read as played whatever `performance` says, each note takes
// the timbre of its channel's program at its start (program changes are
// then not counted), and channel 10's keys 12 to 119 are drums of timbre
// drum_kit_timbre, which the pedal does not hold and which are kept
// however short (the other keys counted in dropped_out_of_range).
SCOREBOOK_API MidiScore read_midi_file(std::string path, const RenderSettings& settings);
SCOREBOOK_API MidiScore read_midi_bytes(const std::vector<std::uint8_t>& bytes,
                                        const std::string& name, const RenderSettings& settings);

// Why the MIDI readers refuse a file, in parts, for a host that names the
// file its own way: "chunk length past the end" at byte 14.
struct MidiFileFault {
  std::string reason;
  std::size_t offset = 0;  // where reading failed
};

// read_midi_bytes, with a file it refuses handed back as the fault its
// message gives instead of thrown (running out of memory still throws).
SCOREBOOK_API std::variant<MidiScore, MidiFileFault> try_read_midi_bytes(
    const std::vector<std::uint8_t>& bytes);
SCOREBOOK_API std::variant<MidiScore, MidiFileFault> try_read_midi_bytes(
    const std::vector<std::uint8_t>& bytes, SampleRate rate);
SCOREBOOK_API std::variant<MidiScore, MidiFileFault> try_read_midi_bytes(
    const std::vector<std::uint8_t>& bytes, const RenderSettings& settings);

}  // namespace melody

#endif  // MELODY_H
