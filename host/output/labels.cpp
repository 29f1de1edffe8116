/*
 * Turns placed notes into lines of CSV, either as one string or streamed to an output file. Both
 * ways start from the same header and format each note with the same helper, so they yield the
 * same bytes. The streamed way gathers lines in a piece, writes and hashes it once it is large
 * enough, and gives out the hash only after the output has finished without a failure.
 */
#include "output/labels.h"

#include <algorithm>  // std::min, std::max
#include <array>
#include <charconv>  // std::to_chars: the shortest text that reads back as the float
#include <cstddef>
#include <cstdint>

#include "output/destination.h"
#include "runtime/descriptor_io.h"
#include "runtime/sha256.h"

namespace melody::host {

namespace {

// The labels go out in pieces of about this many bytes, so that a file of
// millions of notes is never held whole.
constexpr std::size_t piece_bytes = std::size_t{1} << 16;

template <typename T>
void append_number(std::string& line, T value) {
  // The longest 64-bit integer takes 20 characters and the shortest form of a float fewer than 32,
  // so the conversion always fits and its error code needs no check.
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  line.append(text.data(), result.ptr);
}

void append_label(std::string& text, const PlacedNote& note, const NoteOrigin* origin,
                  const RenderSettings& settings, std::int64_t length) {
  const std::int64_t end = note.start + note.length;
  append_number(text, note.start);
  text += ',';
  append_number(text, origin != nullptr ? origin->release : end);
  text += ',';
  append_number(text, end);
  text += ',';
  append_number(text, sound_end_of(note, settings, length));
  text += ',';
  append_number(text, origin != nullptr
                          ? int{origin->key}
                          : 12 * (int{note.height} + 1) + static_cast<int>(note.note));
  text += ',';
  append_number(text, origin != nullptr ? int{origin->velocity} : 0);
  text += ',';
  append_number(text, note.gain);
  text += ',';
  if (origin != nullptr) {
    append_number(text, int{origin->channel} + 1);
    text += ',';
    append_number(text, origin->track);
    text += ',';
    append_number(text, int{origin->program});
  } else {
    // With the comma already put after the gain, these two leave three empty fields, so the line
    // keeps its ten columns.
    text += ",,";  // no channel, track or program
  }
  text += '\n';
}

// Null past the end of `origins`, so an empty list gives every note a score's values.
const NoteOrigin* origin_of(const std::vector<NoteOrigin>& origins, std::size_t i) {
  return i < origins.size() ? &origins[i] : nullptr;
}

}  // namespace

std::int64_t sound_end_of(const PlacedNote& note, const RenderSettings& settings,
                          std::int64_t length) {
  // The inner maximum keeps the end from falling before the onset. With a length of 1000, a note
  // at 900 sounding 300 samples ends at 1000, while one at 1200 ends at 1200, sounding none.
  return std::min(note.start + sounding_length(note, settings), std::max(length, note.start));
}

std::string labels_path(const std::string& output_path) {
  const std::size_t slash = output_path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // This dot may belong to a directory: in "out.d/song" it lies before the base, so the whole path
  // is kept and gives "out.d/song.notes.csv".
  const std::size_t dot = output_path.rfind('.');
  // A name that starts with its only dot (".wav") has no extension.
  const bool extension = dot != std::string::npos && dot > base;
  return output_path.substr(0, extension ? dot : output_path.size()) + ".notes.csv";
}

std::string labels_csv(const std::vector<PlacedNote>& notes, const std::vector<NoteOrigin>& origins,
                       const RenderSettings& settings, std::int64_t length) {
  std::string text = labels_header;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    append_label(text, notes[i], origin_of(origins, i), settings, length);
  }
  return text;
}

WrittenLabels write_labels(const std::string& path, const std::vector<PlacedNote>& notes,
                           const std::vector<NoteOrigin>& origins, const RenderSettings& settings,
                           std::int64_t length, SyncMode sync, DeferredClose* closer) {
  WrittenLabels written;
  const std::unique_ptr<OpenOutput> output =
      OpenOutput::open(Destination{path, false}, sync, closer, written.failure);
  if (!output) {
    return written;
  }
  Sha256 hash;
  std::string piece = labels_header;
  int reason = 0;
  // Keeps the first error in `reason`, which also ends the loop below. The hash takes a piece even
  // when its write failed, which does no harm since the digest is then never read.
  const auto flush = [&] {
    if (reason == 0) {
      reason = write_all(output->fd(), piece.data(), piece.size());
    }
    hash.update(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    piece.clear();
  };
  for (std::size_t i = 0; i < notes.size() && reason == 0; ++i) {
    append_label(piece, notes[i], origin_of(origins, i), settings, length);
    if (piece.size() >= piece_bytes) {
      flush();
    }
  }
  // Writes what is left below the piece size, which is the header alone when there are no notes.
  flush();
  if (reason != 0) {
    written.failure = output->failure(reason);
    return written;
  }
  written.failure = output->finish();
  if (!written.failure) {
    written.sha256 = hex_digest(hash.digest());
  }
  return written;
}

}  // namespace melody::host
