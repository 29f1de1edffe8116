// melody: render simple melodies to sound.
//
// tonekit synthesises notes into sample buffers and saves them as WAV files;
// scorebook reads music files into notes, heights and durations. The two
// libraries share only this header and the Note type.
#ifndef MELODY_H
#define MELODY_H

#include <cstdint>  // std::int32_t, std::uint8_t
#include <string>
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

// ---- scorebook -------------------------------------------------------------

// Reads a music file (one "<note> <height> <duration>" per line, '#'
// comments) into three parallel lists, which are emptied first once the file
// is open. Throws std::runtime_error naming the path or the bad line; the
// lists then hold the entries of the lines before it.
SCOREBOOK_API void parse_music_file(std::string path, std::vector<Note>& notes,
                                    std::vector<std::int32_t>& heights,
                                    std::vector<std::int32_t>& durations);

}  // namespace melody

#endif  // MELODY_H
