/*
 * Works out how many samples a note really sounds for and renders it at that length, taking one of
 * three paths by timbre: 0 for plain partials, the drum kit's value for a drum, anything else for
 * an instrument family. Lengthening comes first: sounding_notes rewrites the lengths, and
 * render_sounding_note then expects those lengths, not the written ones. The public
 * sounding_length validates a single note before asking the same question.
 */
#include "synthesis/sounding_notes.h"

#include <algorithm>  // std::none_of
#include <stdexcept>

#include "synthesis/drum_kit.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"
#include "synthesis/timbre_note.h"
#include "synthesis/timbre_table.h"

namespace melody::detail {

namespace {

SampleRate sample_rate_of(const RateParameters& rate) {
  return SampleRate{static_cast<std::int32_t>(rate.hz)};  // exact: a whole number below 2^24
}

// Timbre 1 is the family with value 0, so callers must first branch away timbre 0, which would
// give -1, and the drum kit.
InstrumentFamily family_of(const PlacedNote& note) {
  return static_cast<InstrumentFamily>(note.timbre - 1);
}

// Height 4 with note value 0 gives (4 + 1) * 12 + 0 = 60.
std::uint8_t drum_key_of(const PlacedNote& note) {
  return static_cast<std::uint8_t>((note.height + 1) * 12 + static_cast<std::int32_t>(note.note));
}

}  // namespace

std::int64_t sounding_length(const PlacedNote& note, const RateParameters& rate) {
  if (note.timbre == 0) {
    return note.length;
  }
  if (note.timbre == drum_kit_timbre) {
    return drum_note_length(drum_key_of(note), sample_rate_of(rate));
  }
  // The renderers' checks keep the length within max_wav_samples.
  return timbre_note_length(family_of(note), static_cast<std::int32_t>(note.length),
                            sample_rate_of(rate));
}

const std::vector<PlacedNote>& sounding_notes(const std::string& caller,
                                              const std::vector<PlacedNote>& notes,
                                              const RateParameters& rate,
                                              std::vector<PlacedNote>& storage) {
  // The result refers to either `notes` or `storage`, so both must outlive its use.
  if (std::none_of(notes.begin(), notes.end(),
                   [](const PlacedNote& note) { return note.timbre != 0; })) {
    return notes;
  }
  storage = notes;
  for (PlacedNote& note : storage) {
    // Lengthen a list once only: a second pass would add an instrument's release again.
    note.length = sounding_length(note, rate);
    if (note.length > max_wav_samples) {
      throw std::length_error(caller + ": a note longer than a WAV file holds");
    }
  }
  return storage;
}

SampleBuffer render_sounding_note(const PlacedNote& shape, std::int32_t harmonics, Kernel kernel,
                                  const RateParameters& rate) {
  if (shape.timbre == 0) {
    return render_note_samples(shape, harmonics, kernel, rate);
  }
  if (shape.timbre == drum_kit_timbre) {
    return render_drum_note(drum_key_of(shape), sample_rate_of(rate));
  }
  const InstrumentFamily family = family_of(shape);
  // A held length of 0 leaves just the release. With a release of 4800, a sounding length of 28800
  // is held for 24000.
  const std::int64_t release = timbre_note_length(family, 0, sample_rate_of(rate));
  return render_timbre_note(family, bent_frequency(shape.note, shape.height, shape.bend),
                            static_cast<std::int32_t>(shape.length - release), sample_rate_of(rate),
                            kernel);
}

}  // namespace melody::detail

namespace melody {

std::int64_t sounding_length(const PlacedNote& note, const RenderSettings& settings) {
  detail::check_sample_rate(settings.rate, "sounding_length");
  if (!detail::is_valid_note(note.note)) {
    throw std::invalid_argument("sounding_length: invalid note " +
                                std::to_string(static_cast<std::int32_t>(note.note)));
  }
  if (note.timbre > drum_kit_timbre) {
    throw std::invalid_argument("sounding_length: invalid timbre " + std::to_string(note.timbre));
  }
  // Checked before the family path narrows the length to 32 bits.
  if (note.length < 0) {
    throw std::invalid_argument("sounding_length: a note with a negative length");
  }
  if (note.length > max_wav_samples) {
    throw std::length_error("sounding_length: a note longer than a WAV file holds");
  }
  return detail::sounding_length(note, detail::rate_parameters(settings.rate));
}

}  // namespace melody
