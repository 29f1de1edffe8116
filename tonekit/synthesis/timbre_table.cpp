#include "synthesis/timbre_table.h"

#include <cstddef>

namespace melody::detail {

namespace {

// Each row: the partial levels in 256ths, then attack, decay half-life,
// sustain level (256ths) and release. Plucked and struck families fall
// from a short attack; bowed, blown and synthetic ones swell and hold.
// Even against odd partials, the spectral centroid and the attack keep
// every two families apart (tests/tonekit/test_timbre_note.cpp).
constexpr std::array<Timbre, family_count> timbres = {{
    // piano: a fast 1/h^1.2-like fall, struck
    {{256, 141, 90, 64, 46, 31, 23, 15, 10, 8, 5, 4, 0, 0, 0, 0}, {2, 350, 0, 120}},
    // chromatic percussion: the bar's fundamental, 4th and 10th partials
    {{256, 0, 0, 179, 0, 0, 0, 0, 0, 115, 0, 0, 0, 0, 0, 0}, {1, 250, 0, 250}},
    // organ: drawbars at 1, 2, 3, 4, 6, 8, 12 and 16
    {{256, 256, 179, 205, 0, 154, 0, 179, 0, 0, 0, 102, 0, 0, 0, 90}, {8, 100, 256, 40}},
    // guitar: bright pluck with a low sustain
    {{256, 205, 154, 128, 90, 64, 46, 31, 20, 13, 8, 5, 0, 0, 0, 0}, {2, 600, 31, 90}},
    // bass: nearly all fundamental
    {{256, 90, 31, 13, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 500, 64, 70}},
    // strings: a bowed sawtooth, 1/h
    {{256, 128, 85, 64, 51, 43, 37, 32, 28, 26, 23, 21, 20, 18, 17, 16}, {90, 300, 218, 260}},
    // ensemble: darker and slower than one section
    {{256, 179, 102, 77, 51, 36, 26, 18, 13, 9, 6, 0, 0, 0, 0, 0}, {180, 400, 230, 420}},
    // brass: strongest at the third partial
    {{141, 218, 256, 243, 205, 154, 115, 82, 56, 38, 26, 18, 13, 0, 0, 0}, {35, 200, 205, 120}},
    // reed: a clarinet's odd partials
    {{256, 0, 154, 0, 102, 0, 77, 0, 51, 0, 31, 0, 20, 0, 13, 0}, {25, 250, 230, 90}},
    // pipe: a flute, almost a sine
    {{256, 31, 10, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {60, 300, 230, 150}},
    // synth lead: a square wave, odd partials at 1/h, fast
    {{256, 0, 85, 0, 51, 0, 37, 0, 28, 0, 23, 0, 20, 0, 17, 0}, {5, 200, 243, 60}},
    // synth pad: soft and slow
    {{256, 154, 77, 51, 31, 20, 13, 8, 0, 0, 0, 0, 0, 0, 0, 0}, {400, 600, 230, 700}},
    // synth effects: a formant around the sixth partial
    {{51, 90, 128, 179, 230, 256, 230, 179, 128, 90, 64, 46, 31, 20, 0, 0}, {250, 500, 179, 500}},
    // ethnic: sitar- and banjo-like, every partial strong
    {{256, 230, 218, 205, 179, 154, 128, 115, 102, 90, 77, 64, 51, 38, 26, 13}, {1, 300, 13, 150}},
    // percussive: a short knock, odd partials above the fundamental
    {{256, 51, 154, 26, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 90, 0, 80}},
    // sound effects: high odd partials over a faint even comb
    {{77, 26, 128, 26, 205, 26, 256, 26, 205, 26, 154, 26, 102, 26, 77, 26}, {120, 250, 154, 300}},
}};

constexpr std::array<const char*, family_count> names = {"piano",         "chromatic_percussion",
                                                         "organ",         "guitar",
                                                         "bass",          "strings",
                                                         "ensemble",      "brass",
                                                         "reed",          "pipe",
                                                         "synth_lead",    "synth_pad",
                                                         "synth_effects", "ethnic",
                                                         "percussive",    "sound_effects"};

}  // namespace

const Timbre& timbre_of(InstrumentFamily family) {
  return timbres[static_cast<std::size_t>(family)];
}

const char* family_name(InstrumentFamily family) { return names[static_cast<std::size_t>(family)]; }

}  // namespace melody::detail
