#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"
#include "synthesis/note_store.h"

namespace melody::detail {
namespace {

constexpr std::int64_t note_length = 1000;
constexpr std::int64_t note_bytes = note_length * 4;

// Placements of the notes a score names by letter, one after another, all
// of one length, so that each letter is one rendering: a small letter is
// its capital's note bent up a quarter tone, and so another rendering.
std::vector<PlacedNote> placements(const std::string& letters) {
  std::vector<PlacedNote> notes;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const bool bent = letters[i] >= 'a';
    PlacedNote note{static_cast<std::int64_t>(i) * note_length, note_length,
                    static_cast<Note>(letters[i] - (bent ? 'a' : 'A')), 4, 1.0F};
    note.bend = bent ? bend_of_cents(50) : 0;
    note.pan = static_cast<std::int8_t>(i % 2 == 0 ? -64 : 63);  // never part of a rendering
    notes.push_back(note);
  }
  return notes;
}

struct TakenInOrder {
  int renderings = 0;
  std::int64_t most_kept = 0;
};

// Takes the placements in list order, each rendered where the store has no
// rendering of its note, planned, mixed and released, as the renderer does
// one window of one placement at a time.
TakenInOrder take_in_order(const std::vector<PlacedNote>& notes, std::int64_t cap_bytes) {
  std::vector<std::size_t> heard(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    heard[i] = i;
  }
  NoteStore store(notes, heard, true, cap_bytes);
  TakenInOrder run;
  for (std::size_t position = 0; position < notes.size(); ++position) {
    const std::size_t note = store.note_of(position);
    if (store.needs_rendering(position)) {
      ++run.renderings;
      store.plan(position);
      store.samples(note).assign(static_cast<std::size_t>(notes[position].length), 0.5F);
    } else {
      store.plan(position);
      EXPECT_EQ(store.samples(note).size(), static_cast<std::size_t>(notes[position].length))
          << "position " << position;
    }
    store.release(position);
    EXPECT_LE(store.kept_bytes(), cap_bytes);
    run.most_kept = std::max(run.most_kept, store.kept_bytes());
  }
  EXPECT_EQ(store.kept_bytes(), 0);  // nothing is kept past its last placement
  return run;
}

// The note needed furthest ahead gives way; a note kept is kept for its
// next placement, which moves on with each placement taken.
TEST(NoteStore, RendersEachScoreAsOftenAsTheFurthestNextUseRuleGives) {
  const struct {
    const char* score;
    std::int64_t cap_notes;
    int renderings;
  } cases[] = {
      {"AAAA", 0, 4},                                          // nothing may be kept
      {"AAAA", 1, 1},     {"ABAB", 2, 2},     {"ABAB", 1, 3},  // B gives way to A, needed sooner
      {"ABAAB", 1, 3},    // A stays for its next two placements
      {"ABBAB", 1, 3},    // A, needed later than B, gives way to it
      {"ABCABC", 2, 4},   // C gives way each time: A and B stay
      {"ABCBA", 2, 3},    // the latest placement of each is its last
      {"ABCBCBA", 2, 4},  // A, needed last, gives way to C
      {"ABCDABCD", 3, 5}, {"ABCDDCBA", 3, 5}, {"AaAa", 2, 2},
      {"AaAa", 1, 3},     {"AAaa", 1, 2},  // a bend is a note of its own
      {"aAaaA", 1, 3},
  };
  for (const auto& c : cases) {
    const TakenInOrder run = take_in_order(placements(c.score), c.cap_notes * note_bytes);
    EXPECT_EQ(run.renderings, c.renderings) << c.score << " within " << c.cap_notes;
  }
}

TEST(NoteStore, ReleasesANoteWithNoLaterPlacementOnceItIsMixed) {
  const std::vector<PlacedNote> notes = placements("ABA");
  const std::vector<std::size_t> heard = {0, 1, 2};
  NoteStore store(notes, heard, true, 10 * note_bytes);
  for (std::size_t position = 0; position < notes.size(); ++position) {
    store.plan(position);
    if (store.samples(store.note_of(position)).empty()) {
      store.samples(store.note_of(position)).assign(note_length, 0.5F);
    }
    store.release(position);
  }
  // B after its only placement, A after its second: both gone.
  EXPECT_TRUE(store.samples(store.note_of(1)).empty());
  EXPECT_TRUE(store.samples(store.note_of(2)).empty());
  EXPECT_TRUE(store.needs_rendering(1));
  EXPECT_EQ(store.kept_bytes(), 0);
}

}  // namespace
}  // namespace melody::detail
