// The scores that every renderer's tests mix: notes that overlap, repeat,
// come out of order, outlast a window, a round or the whole output, are
// cut, last nothing or sound alone, with gains of every kind, bends, pans
// that a render of two channels places, and instruments' timbres and drums
// that sound past their length.
#ifndef MELODY_TESTS_RENDER_CASES_H
#define MELODY_TESTS_RENDER_CASES_H

#include <cstdint>
#include <random>
#include <vector>

#include "melody.h"

namespace melody::testing_support {

struct RenderCase {
  const char* name;
  std::vector<PlacedNote> notes;
  std::int64_t length;
};

inline std::vector<PlacedNote> random_notes(std::uint32_t seed, int count, std::int64_t span,
                                            std::int64_t longest) {
  std::mt19937 random(seed);
  const float gains[] = {1.0F, 0.5F, 1.0F / 3.0F, 2.0F, -1.0F, 0.25F, 3.5F};
  std::vector<PlacedNote> notes;
  for (int i = 0; i < count; ++i) {
    PlacedNote note;
    note.start = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(span));
    note.length = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(longest));
    note.note = static_cast<Note>(random() % 12);
    note.height = static_cast<std::uint8_t>(random() % 9);
    note.gain = gains[random() % 7];
    // Every pan across the notes, drawn apart from the rest so that the
    // notes stay those of before.
    note.pan = static_cast<std::int8_t>((i * 37) % 128 - 64);
    notes.push_back(note);
  }
  return notes;
}

inline std::vector<RenderCase> render_cases() {
  std::vector<RenderCase> cases;
  cases.push_back({"random overlapping notes", random_notes(7, 40, 3000, 1500), 3500});
  {
    // Members repeat, as in "C+E+C+E+G"; the chord is louder than 1.
    std::vector<PlacedNote> chord;
    const Note members[] = {Note::C, Note::E, Note::G, Note::C, Note::E};
    for (int i = 0; i < 60; ++i) {
      chord.push_back({100, 2000, members[i % 5], static_cast<std::uint8_t>(3 + i % 2), 0.1F});
    }
    cases.push_back({"a chord of repeated members", chord, 2500});
  }
  {
    // Three notes again and again, overlapping the one before.
    std::vector<PlacedNote> tune;
    const PlacedNote motif[] = {
        {0, 900, Note::A, 4, 1.0F}, {0, 600, Note::D, 5, 0.5F}, {0, 1500, Note::F, 2, 0.75F}};
    for (int i = 0; i < 120; ++i) {
      PlacedNote note = motif[i % 3];
      note.start = 400 * i;
      tune.push_back(note);
    }
    cases.push_back({"a motif repeated", tune, 400 * 120 + 700});
  }
  cases.push_back({"notes cut at the end, at it and beyond it, one cancelled",
                   {{0, 5000, Note::B, 3, 1.0F},
                    {4000, 3000, Note::C, 6, 1.0F},
                    {4999, 3000, Note::C, 6, 0.5F},
                    {5000, 10, Note::E, 4, 1.0F},
                    {9000, 4000, Note::E, 4, 1.0F},
                    {0, 5000, Note::B, 3, -1.0F}},
                   5000});
  cases.push_back({"zero-length notes among others",
                   {{10, 0, Note::A, 4, 1.0F},
                    {0, 300, Note::A, 4, 1.0F},
                    {200, 0, Note::A, 4, 1.0F},
                    {299, 0, Note::G, 1, 2.0F},
                    {150, 300, Note::G, 1, 2.0F},
                    {449, 0, Note::G, 1, 2.0F}},
                   600});
  cases.push_back({"gains of every kind",
                   {{0, 3000, Note::D, 4, 0.0F},
                    {0, 3000, Note::D, 4, -0.0F},
                    {100, 3000, Note::D, 4, 7.5F},
                    {200, 3000, Note::D, 4, -3.25F},
                    {300, 3000, Note::F_sharp, 4, 1.0F / 3.0F},
                    {400, 100, Note::A_sharp, 8, 1e-30F}},
                   3500});
  cases.push_back({"long notes, overlapping and alone",
                   {{0, 70000, Note::C, 4, 0.5F},
                    {30000, 70000, Note::G, 4, 0.5F},
                    {100000, 90000, Note::E, 2, 3.0F},  // alone: ends where the next starts
                    {200000, 20000, Note::E, 2, 1.0F},
                    {190000, 10000, Note::C, 4, 1.0F},
                    {230000, 9000, Note::B, 7, -0.5F},  // alone, and again later
                    {250000, 9000, Note::B, 7, -0.5F},
                    {270000, 9000, Note::D, 1, 1.0F}},  // alone, but cut at the end
                   275000});
  cases.push_back({"one long note alone", {{5, 12345, Note::F, 3, -2.0F}}, 20000});
  cases.push_back({"nothing heard", {{100, 50, Note::C, 4, 1.0F}}, 100});
  cases.push_back({"random long notes", random_notes(8, 12, 60000, 30000), 70000});
  {
    std::vector<PlacedNote> tune;
    for (int i = 0; i < 90; ++i) {
      const Note notes[] = {Note::C, Note::E, Note::G};
      tune.push_back({400 * i, 900, notes[i % 3], 4, 1.0F});
    }
    cases.push_back({"one after another, each reaching into the next", tune, 400 * 90 + 100});
    std::vector<PlacedNote> backwards(tune.rbegin(), tune.rend());
    cases.push_back({"the same, last note first", backwards, 400 * 90 + 100});
  }
  {
    std::vector<PlacedNote> sequence;
    for (int i = 0; i < 60; ++i) {
      sequence.push_back({300 * i, 300, i % 2 == 0 ? Note::A : Note::D, 5, 1.0F});
    }
    cases.push_back({"a melody of two notes, touching", sequence, 300 * 60});
  }
  {
    std::vector<PlacedNote> chords;
    for (int i = 0; i < 20; ++i) {
      for (const Note member : {Note::C, Note::E, Note::G}) {
        chords.push_back({1000 * i, 1000, member, 4, 1.0F / 3.0F});
      }
    }
    cases.push_back({"chords of three", chords, 20000});
  }
  cases.push_back(
      {"one note longer than everything else", {{3, 100000, Note::F, 3, -2.0F}}, 90000});
  cases.push_back({"notes cut at the end, at it and beyond it",
                   {{0, 5000, Note::B, 3, 1.0F},
                    {4000, 3000, Note::C, 6, 1.0F},
                    {4999, 3000, Note::C, 6, 0.5F},
                    {5000, 10, Note::E, 4, 1.0F},
                    {9000, 4000, Note::E, 4, 1.0F}},
                   5000});
  cases.push_back({"silence after the notes", {{0, 100, Note::C, 4, 1.0F}}, 9000});
  cases.push_back({"silence before them", {{8000, 1000, Note::C, 4, 1.0F}}, 9000});
  cases.push_back({"no samples", {}, 0});
  {
    // The same note at three bends, each again: three renderings shared
    // twice; and long notes bent, whose pieces keep the bend, one of
    // them alone.
    std::vector<PlacedNote> bent;
    const std::int32_t bends[] = {0, bend_of_cents(50), -8192 * 200};
    const std::int8_t pans[] = {-64, 0, 63, -63, 20, -1};
    for (int i = 0; i < 6; ++i) {
      PlacedNote note{250 * i, 1200, Note::G, 4, 0.5F};
      note.bend = bends[i % 3];
      note.pan = pans[i];
      bent.push_back(note);
    }
    PlacedNote low{100, 70000, Note::C, 0, 0.75F};
    low.bend = bend_of_cents(-1200) - 8191 * 200;
    low.pan = 30;
    bent.push_back(low);
    PlacedNote alone{80000, 70000, Note::D, 2, -1.0F};  // straight into a mono output
    alone.bend = 8192 * 37;
    alone.pan = -40;
    bent.push_back(alone);
    cases.push_back({"bent notes, each bend shared, and long ones panned", bent, 150000});
  }
  {
    // A loud note hard left alone, then a quiet one hard right with it.
    PlacedNote loud{0, 4000, Note::A, 3, 2.5F};
    loud.pan = -64;
    PlacedNote quiet{3000, 3000, Note::E, 5, 0.125F};
    quiet.pan = 63;
    cases.push_back({"a loud note hard left, a quiet one hard right", {loud, quiet}, 6000});
  }
  {
    // Instruments among plain notes: shared, bent, panned, longer than a
    // piece, of length 0 (its release from silence), cut at the end; drums again
    // and again, one held longer than its sound and one not at all.
    const auto timbred = [](PlacedNote note, std::uint8_t timbre, std::int8_t pan) {
      note.timbre = timbre;
      note.pan = pan;
      return note;
    };
    const std::uint8_t drums = drum_kit_timbre;
    std::vector<PlacedNote> band = {
        timbred({0, 3000, Note::C, 4, 0.5F}, 1, -20),     // piano
        timbred({2000, 3000, Note::C, 4, 0.5F}, 1, 20),   // the same, shared
        timbred({1000, 9000, Note::G, 2, 0.4F}, 6, -50),  // strings, longer than a piece
        // The one timbre, as long as the organ's sound (its release is
        // 40 ms, 1764 samples): the same shape, not the same samples.
        timbred({3000, 3764, Note::A, 4, 0.3F}, 0, 10),
        timbred({3000, 2000, Note::A, 4, 0.3F}, 3, 0),
        timbred({8000, 0, Note::D, 5, 0.6F}, 11, 63),        // synth lead, silent: held for none
        timbred({15000, 3000, Note::E, 3, 0.5F}, 12, -64),   // synth pad, cut at the end
        timbred({0, 100, Note::C, 2, 1.0F}, drums, 0),       // kick
        timbred({4000, 0, Note::D, 2, 0.8F}, drums, 30),     // snare, released at once
        timbred({9000, 90000, Note::C, 2, 1.0F}, drums, 0),  // kick, held long
        timbred({12000, 10, Note::C_sharp, 3, 0.7F}, drums, -30),  // crash, cut at the end
    };
    band[5].bend = bend_of_cents(-30);
    for (int i = 0; i < 4; ++i) {
      band.push_back(timbred({3000 * i + 500, 50, Note::F_sharp, 2, 0.5F}, drums, -10));  // hats
    }
    cases.push_back({"instruments and drums among plain notes", band, 18000});
    std::vector<PlacedNote> kit;
    for (int i = 0; i < 6; ++i) {
      const Note keys[] = {Note::C, Note::D, Note::F_sharp};  // kick, snare, hat
      kit.push_back(timbred({2500 * i, 100, keys[i % 3], 2, 0.9F}, drums,
                            static_cast<std::int8_t>(20 * i - 50)));
    }
    cases.push_back({"drums alone", kit, 16000});
  }
  return cases;
}

}  // namespace melody::testing_support

#endif  // MELODY_TESTS_RENDER_CASES_H
