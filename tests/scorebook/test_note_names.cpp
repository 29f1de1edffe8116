/*
 * Checks the note name table and find_note: the exact set and order of keys, the note behind each,
 * and that near misses find nothing. The last test runs lookups from eight threads at once.
 */
#include <gtest/gtest.h>

#include <iterator>  // std::size
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "text/note_names.h"

namespace melody::detail {
namespace {

TEST(NoteNames, HoldsTheNineteenNamesInByteOrder) {
  ASSERT_EQ(note_names.size(), 19U);
  // Joining the keys checks content and order in one comparison. In byte order '#' comes before
  // 'b', hence A# before Ab.
  std::string keys;
  for (const auto& [key, note] : note_names) {
    keys += key + " ";
  }
  EXPECT_EQ(keys, "A A# Ab B Bb C C# Cb D D# Db E Eb F F# Fb G G# Gb ");
}

TEST(NoteNames, EveryNameGivesItsNote) {
  const struct {
    const char* name;
    Note note;
  } cases[] = {
      {"C", Note::C},        {"C#", Note::C_sharp}, {"Db", Note::C_sharp}, {"D", Note::D},
      {"D#", Note::D_sharp}, {"Eb", Note::D_sharp}, {"E", Note::E},        {"Fb", Note::E},
      {"F", Note::F},        {"F#", Note::F_sharp}, {"Gb", Note::F_sharp}, {"G", Note::G},
      {"G#", Note::G_sharp}, {"Ab", Note::G_sharp}, {"A", Note::A},        {"A#", Note::A_sharp},
      {"Bb", Note::A_sharp}, {"B", Note::B},        {"Cb", Note::B},
  };
  // Ties the case list to the table size, so a name dropped from the list fails to compile.
  static_assert(std::size(cases) == 19);
  for (const auto& c : cases) {
    EXPECT_EQ(find_note(c.name), c.note) << c.name;
  }
}

TEST(NoteNames, OnlyExactKeysMatch) {
  for (const std::string word : {"db", "DB", "H", "", "D ", "E#", "B#", "c", "C#4"}) {
    EXPECT_EQ(find_note(word), std::nullopt) << '"' << word << '"';
  }
  // The explicit length keeps the null character in the word; a lookup that stopped there would
  // find C.
  EXPECT_EQ(find_note(std::string("C\0", 2)), std::nullopt);
}

TEST(NoteNames, ConcurrentLookupsAgree) {
  std::vector<std::thread> threads;
  std::vector<int> matches(8, 0);
  for (std::size_t t = 0; t < matches.size(); ++t) {
    // Each thread writes its own element of matches, so no lock is needed; t is captured by value
    // because the loop goes on changing it.
    threads.emplace_back([&matches, t] {
      for (int i = 0; i < 10000; ++i) {
        matches[t] += find_note("Gb") == Note::F_sharp ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const int count : matches) {
    EXPECT_EQ(count, 10000);
  }
}

}  // namespace
}  // namespace melody::detail
