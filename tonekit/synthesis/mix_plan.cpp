/*
 * Plans and mixes placed notes window by window. The constructor fixes the list of heard
 * placements, and plan_window takes the next of them and pins their notes in the store. Once the
 * window's new notes are rendered and passed through finish_rendering, mix_tasks cuts the window
 * into stretches and mix adds them to the output. release must come last, as it lets the store
 * free the samples that mix reads.
 */
#include "synthesis/mix_plan.h"

#include <algorithm>

#include "synthesis/normalise.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/placed_mix.h"

namespace melody::detail {

std::vector<std::size_t> heard_notes(const std::vector<PlacedNote>& notes, std::int64_t length) {
  std::vector<std::size_t> heard;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].start < visible_end(notes[i], length)) {
      heard.push_back(i);
    }
  }
  return heard;
}

// store_ and alone_ are built from heard_, so heard_ must stay declared before them in the class:
// members are initialised in declaration order.
MixPlan::MixPlan(const std::vector<PlacedNote>& notes, std::int64_t length, std::int64_t piece,
                 bool share, std::int64_t kept_bytes, std::int32_t channels)
    : notes_(notes),
      length_(length),
      piece_(piece),
      channels_(channels),
      heard_(heard_notes(notes, length)),
      store_(notes, heard_, share, kept_bytes),
      alone_(alone_in_output(notes, heard_, length)),
      in_output_(heard_.size(), 0) {
  // With one channel gains_ stays empty, and mix uses the note's own gain.
  if (channels_ == 2) {
    gains_.reserve(heard_.size());
    for (const std::size_t index : heard_) {
      gains_.push_back(channel_gains(notes_[index]));
    }
  }
}

bool MixPlan::in_pieces(std::size_t note) const {
  // An instrument's note or a drum is made whole: its envelope follows
  // the division by the peak of all its samples.
  return store_.shape(note).length > piece_ && store_.shape(note).timbre == 0;
}

// Such a note gets no buffer in the store, so the output must have room for all its samples, and
// no second placement may need to read them.
bool MixPlan::goes_to_output(std::size_t position) const {
  const PlacedNote& note = placed(position);
  const std::size_t distinct = store_.note_of(position);
  // In two channels a note is mixed as any other: the output holds it
  // twice, at two gains, interleaved.
  return channels_ == 1 && in_pieces(distinct) && alone_[position] != 0 &&
         note.start + note.length <= length_ && store_.placements_of(distinct) == 1;
}

PlannedWindow MixPlan::plan_window(std::int64_t max_bytes, std::size_t max_notes) {
  PlannedWindow window;
  while (next_position_ < heard_.size() && window.positions.size() < max_notes) {
    const std::size_t position = next_position_;
    // Asked before store_.plan, which marks the note held: a second placement of it in the same
    // window then adds no rendering and no bytes.
    if (store_.needs_rendering(position)) {
      const bool to_output = goes_to_output(position);
      const std::int64_t bytes = to_output ? 0 : store_.bytes_of(position);
      // Leaves before any state changes, so the next call starts with this position. With
      // max_bytes 1000 and two new notes of 600, the second opens the next window; a first note of
      // 1500 is still taken.
      if (!window.positions.empty() && window.new_bytes + bytes > max_bytes) {
        break;
      }
      const std::size_t note = store_.note_of(position);
      window.renderings.push_back(NewRendering{note, placed(position).start, placed(position).gain,
                                               in_pieces(note), to_output});
      in_output_[position] = to_output ? 1 : 0;
      window.new_bytes += bytes;
    }
    // Placements without a new rendering are pinned too, as release unpins each position of the
    // window.
    store_.plan(position);
    window.positions.push_back(position);
    ++next_position_;
  }
  return window;
}

MixTasks MixPlan::mix_tasks(const PlannedWindow& window, std::int64_t stretch) const {
  MixTasks tasks;
  tasks.stretch = stretch;
  for (const std::size_t position : window.positions) {
    if (in_output(position)) {
      continue;  // already in the output
    }
    const PlacedNote& note = placed(position);
    // visible_end is exclusive, hence the - 1: with stretch 100, a note over frames 150 to 299 has
    // end 300 and reaches stretches 1 and 2, not 3.
    const std::int64_t last = (visible_end(note, length_) - 1) / stretch;
    for (std::int64_t s = note.start / stretch; s <= last; ++s) {
      tasks.pairs.emplace_back(s, position);
    }
  }
  std::sort(tasks.pairs.begin(), tasks.pairs.end());  // by stretch, then list order
  // Pairs of stretches 1, 1, 2 give starts 0, 2, 3, which is two tasks; with no pairs only the
  // closing 0 is stored and count() is 0.
  for (std::size_t i = 0; i < tasks.pairs.size(); ++i) {
    if (i == 0 || tasks.pairs[i].first != tasks.pairs[i - 1].first) {
      tasks.starts.push_back(i);
    }
  }
  tasks.starts.push_back(tasks.pairs.size());
  return tasks;
}

// Tasks of one window write disjoint frames. Within a task the order of the pairs matters, because
// float sums round differently in another order.
void MixPlan::mix(float* out, const MixTasks& tasks, std::size_t task) const {
  const std::int64_t begin = tasks.pairs[tasks.starts[task]].first * tasks.stretch;
  const std::int64_t end = std::min(length_, begin + tasks.stretch);
  for (std::size_t i = tasks.starts[task]; i < tasks.starts[task + 1]; ++i) {
    const std::size_t position = tasks.pairs[i].second;
    const PlacedNote& note = placed(position);
    const std::int64_t from = std::max(begin, note.start);
    const std::int64_t to = std::min(end, visible_end(note, length_));
    const SampleBuffer& samples = store_.samples(store_.note_of(position));
    if (channels_ == 1) {
      // A note starting at 150 enters the stretch at 200 with its sample 50.
      add_scaled(out + from, samples.data() + (from - note.start),
                 static_cast<std::size_t>(to - from), note.gain);
    } else {
      add_scaled_stereo(out + 2 * from, samples.data() + (from - note.start),
                        static_cast<std::size_t>(to - from), gains_[position]);
    }
  }
}

void MixPlan::release(const PlannedWindow& window) {
  for (const std::size_t position : window.positions) {
    store_.release(position);
  }
}

// `samples` points at sample `from`, not at the note's start. Every piece needs the peak of the
// whole note, so all partial sums must be done before the first piece is finished.
void finish_rendering(float* samples, std::int64_t count, std::int64_t from, std::int64_t to,
                      float peak, const NewRendering& rendering, Kernel kernel,
                      std::int32_t fade_samples) {
  const auto stretch = static_cast<std::size_t>(to - from);
  // A silent note stays at zero, where 0 / 0 would give NaN.
  if (peak > 0.0F) {
    divide_by_peak(samples, stretch, peak, kernel);
  }
  fade_out(samples, count, from, to, fade_samples);
  if (rendering.in_output) {
    for (std::size_t i = 0; i < stretch; ++i) {
      const float term = rendering.gain * samples[i];
      // Adding 0.0F turns a term of -0.0 into +0.0, the one bit pattern in which the sum differs
      // from the bare product.
      samples[i] = 0.0F + term;
    }
  }
}

}  // namespace melody::detail
