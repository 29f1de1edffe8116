// Notes of an instrument's timbre or of the drum kit, which sound beyond
// their length: the renderers plan, share and mix them by the samples they
// sound, so each render first lengthens them to that.
#ifndef TONEKIT_SYNTHESIS_SOUNDING_NOTES_H
#define TONEKIT_SYNTHESIS_SOUNDING_NOTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {

// The samples a note sounds for at `rate`: its length for timbre 0, its
// family's timbre_note_length for 1 to 16 (the release after its length),
// drum_note_length of its key for the drum kit, whatever its length.
std::int64_t sounding_length(const PlacedNote& note, const RateParameters& rate);

// `notes` itself where every note has timbre 0 (today's renders, untouched);
// otherwise `storage`, filled with a copy of `notes` whose lengths are their
// sounding lengths. Throws std::length_error, after `caller`, where one
// passes max_wav_samples. The notes' timbres are checked before.
const std::vector<PlacedNote>& sounding_notes(const std::string& caller,
                                              const std::vector<PlacedNote>& notes,
                                              const RateParameters& rate,
                                              std::vector<PlacedNote>& storage);

// The samples of a note of sounding_notes: render_note_samples' for timbre
// 0; the family's timbre note held for its length less its release; the
// drum of the MIDI key (height + 1) * 12 + note.
SampleBuffer render_sounding_note(const PlacedNote& shape, std::int32_t harmonics, Kernel kernel,
                                  const RateParameters& rate);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_SOUNDING_NOTES_H
