// How a mix of placed notes is planned, whoever renders its notes: the
// notes the output hears, taken in list order a window at a time; the notes
// a window renders anew, and which of them go straight into the output; the
// window's mixing by stretch; and the finishing of a note rendered in
// pieces. render_score and the split render (PieceRender) both plan here.
#ifndef TONEKIT_SYNTHESIS_MIX_PLAN_H
#define TONEKIT_SYNTHESIS_MIX_PLAN_H

#include <cstddef>
#include <cstdint>
#include <utility>  // std::pair
#include <vector>

#include "melody.h"
#include "synthesis/kernel.h"
#include "synthesis/note_store.h"
#include "synthesis/placed_mix.h"

namespace melody::detail {

// The notes the output hears, by their index in `notes`, in list order; a
// note it never reaches is never rendered.
std::vector<std::size_t> heard_notes(const std::vector<PlacedNote>& notes, std::int64_t length);

// A note that a window renders anew, for the placement that first needs it.
struct NewRendering {
  std::size_t note = 0;    // in the plan's store
  std::int64_t start = 0;  // the placement's, in the output
  float gain = 0.0F;       // the placement's
  bool in_pieces = false;  // of timbre 0 and longer than a piece
  bool in_output = false;  // rendered straight into the output at `start`
};

// Consecutive placements in list order, and the notes they render anew.
struct PlannedWindow {
  std::vector<std::size_t> positions;
  std::vector<NewRendering> renderings;
  std::int64_t new_bytes = 0;  // of the renderings not in the output
};

// A window's mixing, by stretch: every (stretch, position) pair of the
// placements that reach a stretch, the pairs of one stretch together and
// in list order.
struct MixTasks {
  std::int64_t stretch = 1;  // samples a task mixes
  std::vector<std::pair<std::int64_t, std::size_t>> pairs;
  std::vector<std::size_t> starts;  // where each stretch's pairs begin, and the end
  std::size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// The placements of a render and the distinct notes they sound. Windows
// are planned in list order and mixed one after another, so every output
// sample adds its notes in list order however the notes were rendered.
class MixPlan {
 public:
  // `notes` must outlive the plan; `piece` is the longest note rendered
  // whole; `share` and `kept_bytes` are the store's. With `channels` 2
  // the output interleaves two channels, each note placed by its pan, and
  // no note is rendered straight into it.
  MixPlan(const std::vector<PlacedNote>& notes, std::int64_t length, std::int64_t piece, bool share,
          std::int64_t kept_bytes, std::int32_t channels = 1);

  // The output's frames, a sample of each channel.
  std::int64_t length() const { return length_; }
  std::int32_t channels() const { return channels_; }
  std::size_t heard_count() const { return heard_.size(); }
  const PlacedNote& placed(std::size_t position) const { return notes_[heard_[position]]; }
  NoteStore& store() { return store_; }
  const NoteStore& store() const { return store_; }

  // The next placements in list order, at most `max_notes`, whose new
  // renderings (outside the output) take at most `max_bytes`; a note larger
  // than that is a window of its own. Empty once every placement has one.
  PlannedWindow plan_window(std::int64_t max_bytes, std::size_t max_notes);
  // Whether the placement was rendered straight into the output, which
  // then has it mixed.
  bool in_output(std::size_t position) const { return in_output_[position] != 0; }

  // The stretches are of frames.
  MixTasks mix_tasks(const PlannedWindow& window, std::int64_t stretch) const;
  // Adds the placements of one stretch to `out` in list order: for two
  // channels each note's samples times its left gain to the left and its
  // right gain to the right.
  void mix(float* out, const MixTasks& tasks, std::size_t task) const;
  // Lets go of what the window pinned, once it is mixed.
  void release(const PlannedWindow& window);

 private:
  // A note of timbre 0 longer than a piece.
  bool in_pieces(std::size_t note) const;
  // A long note that no other note reaches, heard whole and heard once.
  bool goes_to_output(std::size_t position) const;

  const std::vector<PlacedNote>& notes_;
  std::int64_t length_;
  std::int64_t piece_;
  std::int32_t channels_;
  std::vector<std::size_t> heard_;
  NoteStore store_;
  std::vector<char> alone_;      // by position: no other note reaches its samples
  std::vector<char> in_output_;  // by position: rendered there
  std::vector<PanGains> gains_;  // by position, for two channels: its gain in each
  std::size_t next_position_ = 0;
};

// Finishes samples [from, to) of a new note of `count` samples whose
// partial sums they hold, as create_note does: divided by the note's peak
// (the pieces' in order, by larger_peak) and faded; then, for a note in
// the output, its gain: out = 0 + gain * s, as mixing into silence gives.
void finish_rendering(float* samples, std::int64_t count, std::int64_t from, std::int64_t to,
                      float peak, const NewRendering& rendering, Kernel kernel,
                      std::int32_t fade_samples);

}  // namespace melody::detail

#endif  // TONEKIT_SYNTHESIS_MIX_PLAN_H
