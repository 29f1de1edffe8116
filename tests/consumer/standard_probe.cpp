// Built through pkg-config at the language standard the consumer chose: the
// package's flags must leave that choice alone. C++23 code fails to build
// under any earlier standard, and the C++17 build checks its own standard.
#include <melody.h>

#if PROBE_STANDARD == 23
#include <utility>  // std::to_underlying
#define NOTE_NUMBER(note) std::to_underlying(note)
#else
static_assert(__cplusplus == 201703L, "the consumer asked for C++17");
#define NOTE_NUMBER(note) static_cast<int>(note)
#endif

int main() {
  const melody::SampleBuffer note = melody::create_note(melody::Note::A, 4, 0.01F, 1);
  return note.size() == 441 && NOTE_NUMBER(melody::Note::A) == 9 ? 0 : 1;
}
