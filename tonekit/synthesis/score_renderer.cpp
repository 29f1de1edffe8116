#include "synthesis/score_renderer.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>  // std::move, std::pair
#include <vector>

#include "synthesis/kernel.h"
#include "synthesis/normalise.h"
#include "synthesis/note_store.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/output_memory.h"
#include "synthesis/partials.h"
#include "synthesis/piece_size.h"
#include "synthesis/pitch.h"
#include "synthesis/placed_mix.h"
#include "synthesis/task_runs.h"

namespace melody::detail {

namespace {

// A note long enough to be rendered in pieces, a task each: the partials
// and each piece's peak first, then the division and the fade once the
// note's peak is known. One that no other note reaches is rendered
// straight into the output and takes its gain there.
struct LongNote {
  std::size_t note = 0;
  float* samples = nullptr;  // its own buffer, or the output at its start
  std::int64_t start = 0;    // in the output, for one rendered there
  float gain = 0.0F;         // for one rendered into the output
  bool in_output = false;
  std::vector<float> peaks;  // one per piece
};

// Consecutive placements in list order, and the notes they render anew.
struct Window {
  std::vector<std::size_t> positions;
  std::vector<std::size_t> fresh;    // rendered whole, a task each
  std::vector<LongNote> long_notes;  // rendered in pieces
  std::int64_t fresh_bytes = 0;
};

// A window's mixing, by stretch: every (stretch, position) pair of the
// placements that reach a stretch, the pairs of one stretch together and
// in list order.
struct MixTasks {
  std::vector<std::pair<std::int64_t, std::size_t>> pairs;
  std::vector<std::size_t> starts;  // where each stretch's pairs begin, and the end
  std::size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

class Render {
 public:
  Render(const std::vector<PlacedNote>& notes, std::int64_t length, std::int32_t harmonics,
         const MixLayout& layout, const std::vector<std::size_t>& heard, const RateParameters& rate)
      : notes_(notes),
        length_(length),
        harmonics_(harmonics),
        layout_(layout),
        heard_(heard),
        store_(notes, heard, layout.share, layout.kept_bytes),
        alone_(alone_in_output(notes, heard, length)),
        kernel_(fastest_kernel()),
        rate_(rate),
        out_(silent_output(static_cast<std::size_t>(length))) {}

  SampleBuffer run(const TaskRunner& run_tasks) {
    Window mixing;  // rendered, waiting to be mixed
    for (;;) {
      Window next = plan_window();
      if (next.positions.empty() && mixing.positions.empty()) {
        break;
      }
      // A large window is rendered only once the one before it is mixed.
      if (mixing.fresh_bytes + next.fresh_bytes > 2 * layout_.window_bytes) {
        Window nothing;
        step(run_tasks, nothing, mixing);
        mixing = Window{};
      }
      step(run_tasks, next, mixing);
      finish_long_notes(run_tasks, next);
      mixing = std::move(next);
    }
    normalise_output(run_tasks);
    return std::move(out_);
  }

 private:
  const PlacedNote& placed(std::size_t position) const { return notes_[heard_[position]]; }

  bool is_long(std::size_t position) const {
    return store_.shape(store_.note_of(position)).length > layout_.piece;
  }

  // A long note that no other note reaches, heard whole and heard once.
  bool goes_to_output(std::size_t position) const {
    const PlacedNote& note = placed(position);
    return is_long(position) && alone_[position] && note.start + note.length <= length_ &&
           store_.placements_of(store_.note_of(position)) == 1;
  }

  Window plan_window() {
    Window window;
    while (next_position_ < heard_.size() && window.positions.size() < layout_.window_notes) {
      const std::size_t position = next_position_;
      if (store_.needs_rendering(position)) {
        const bool to_output = goes_to_output(position);
        const std::int64_t bytes = to_output ? 0 : store_.bytes_of(position);
        if (!window.positions.empty() && window.fresh_bytes + bytes > layout_.window_bytes) {
          break;
        }
        const std::size_t note = store_.note_of(position);
        if (is_long(position)) {
          LongNote long_note;
          long_note.note = note;
          long_note.in_output = to_output;
          long_note.gain = placed(position).gain;
          long_note.start = placed(position).start;
          window.long_notes.push_back(std::move(long_note));
          in_output_[position] = to_output ? 1 : 0;
        } else {
          window.fresh.push_back(note);
        }
        window.fresh_bytes += bytes;
      }
      store_.plan(position);
      window.positions.push_back(position);
      ++next_position_;
    }
    return window;
  }

  MixTasks mix_tasks(const Window& window) const {
    MixTasks tasks;
    for (const std::size_t position : window.positions) {
      if (in_output_[position] != 0) {
        continue;  // already in the output
      }
      const PlacedNote& note = placed(position);
      const std::int64_t last = (visible_end(note, length_) - 1) / layout_.stretch;
      for (std::int64_t s = note.start / layout_.stretch; s <= last; ++s) {
        tasks.pairs.emplace_back(s, position);
      }
    }
    std::sort(tasks.pairs.begin(), tasks.pairs.end());  // by stretch, then list order
    for (std::size_t i = 0; i < tasks.pairs.size(); ++i) {
      if (i == 0 || tasks.pairs[i].first != tasks.pairs[i - 1].first) {
        tasks.starts.push_back(i);
      }
    }
    tasks.starts.push_back(tasks.pairs.size());
    return tasks;
  }

  void render(std::size_t note) {
    const PlacedNote& shape = store_.shape(note);
    store_.samples(note) =
        render_note_samples(shape.note, shape.height, static_cast<std::int32_t>(shape.length),
                            harmonics_, kernel_, rate_);
  }

  // Adds the placements of one stretch in list order.
  void mix(const MixTasks& tasks, std::size_t task) {
    const std::int64_t begin = tasks.pairs[tasks.starts[task]].first * layout_.stretch;
    const std::int64_t end = std::min(length_, begin + layout_.stretch);
    for (std::size_t i = tasks.starts[task]; i < tasks.starts[task + 1]; ++i) {
      const std::size_t position = tasks.pairs[i].second;
      const PlacedNote& note = placed(position);
      const std::int64_t from = std::max(begin, note.start);
      const std::int64_t to = std::min(end, visible_end(note, length_));
      const SampleBuffer& samples = store_.samples(store_.note_of(position));
      add_scaled(out_.data() + from, samples.data() + (from - note.start),
                 static_cast<std::size_t>(to - from), note.gain);
    }
  }

  std::int64_t length_of(const LongNote& long_note) const {
    return store_.shape(long_note.note).length;
  }

  std::vector<std::pair<std::size_t, std::int64_t>> pieces_of(const Window& window) const {
    std::vector<std::pair<std::size_t, std::int64_t>> pieces;
    for (std::size_t i = 0; i < window.long_notes.size(); ++i) {
      const std::int64_t count = length_of(window.long_notes[i]);
      for (std::int64_t from = 0; from < count; from += layout_.piece) {
        pieces.emplace_back(i, from);
      }
    }
    return pieces;
  }

  // Gives each long note of `window` the samples its pieces fill.
  void prepare_long_notes(Window& window) {
    for (LongNote& long_note : window.long_notes) {
      const std::int64_t count = length_of(long_note);
      long_note.peaks.assign(task_count(count, layout_.piece), 0.0F);
      if (long_note.in_output) {
        long_note.samples = out_.data() + long_note.start;
      } else {
        SampleBuffer& samples = store_.samples(long_note.note);
        samples.assign(static_cast<std::size_t>(count), 0.0F);
        long_note.samples = samples.data();
      }
    }
  }

  // The partials of one piece of a long note, and the piece's peak.
  void render_piece(LongNote& long_note, std::int64_t from) {
    const PlacedNote& shape = store_.shape(long_note.note);
    const std::int64_t to = std::min(shape.length, from + layout_.piece);
    float* samples = long_note.samples + from;
    const auto count = static_cast<std::size_t>(to - from);
    add_partials(samples, static_cast<std::size_t>(from), count,
                 base_frequency(shape.note, shape.height), harmonics_, kernel_, rate_.hz);
    long_note.peaks[static_cast<std::size_t>(from / layout_.piece)] =
        find_peak(samples, count, kernel_);
  }

  // The division and the fade of one piece, then, for a note in the
  // output, its gain: out = 0 + gain * s, as mixing into silence gives.
  void finish_piece(const LongNote& long_note, std::int64_t from, float peak) {
    const std::int64_t count = length_of(long_note);
    const std::int64_t to = std::min(count, from + layout_.piece);
    float* samples = long_note.samples + from;
    const auto piece = static_cast<std::size_t>(to - from);
    if (peak > 0.0F) {
      divide_by_peak(samples, piece, peak, kernel_);
    }
    fade_out(samples, count, from, to, rate_.fade_length);
    if (long_note.in_output) {
      for (std::size_t i = 0; i < piece; ++i) {
        const float term = long_note.gain * samples[i];
        samples[i] = 0.0F + term;
      }
    }
  }

  // Renders `fresh`'s new notes while `mixing` is mixed, then lets go of
  // what `mixing` pinned.
  void step(const TaskRunner& run_tasks, Window& fresh, const Window& mixing) {
    const MixTasks tasks = mix_tasks(mixing);
    prepare_long_notes(fresh);
    const auto pieces = pieces_of(fresh);
    const std::size_t renders = fresh.fresh.size();
    run_all(run_tasks, pieces.size() + renders + tasks.count(), [&](std::size_t task) {
      if (task < pieces.size()) {
        render_piece(fresh.long_notes[pieces[task].first], pieces[task].second);
      } else if (task < pieces.size() + renders) {
        render(fresh.fresh[task - pieces.size()]);
      } else {
        mix(tasks, task - pieces.size() - renders);
      }
    });
    for (const std::size_t position : mixing.positions) {
      store_.release(position);
    }
  }

  void finish_long_notes(const TaskRunner& run_tasks, const Window& window) {
    std::vector<float> peaks;
    for (const LongNote& long_note : window.long_notes) {
      float peak = 0.0F;
      for (const float candidate : long_note.peaks) {
        peak = larger_peak(peak, candidate);
      }
      peaks.push_back(peak);
    }
    const auto pieces = pieces_of(window);
    run_all(run_tasks, pieces.size(), [&](std::size_t task) {
      const auto [index, from] = pieces[task];
      finish_piece(window.long_notes[index], from, peaks[index]);
    });
  }

  void normalise_output(const TaskRunner& run_tasks) {
    const std::size_t count = task_count(length_, layout_.stretch);
    std::vector<float> peaks(count, 0.0F);
    run_all(run_tasks, count, [&](std::size_t task) {
      const std::int64_t from = static_cast<std::int64_t>(task) * layout_.stretch;
      const std::int64_t to = std::min(length_, from + layout_.stretch);
      peaks[task] = find_peak(out_.data() + from, static_cast<std::size_t>(to - from), kernel_);
    });
    float peak = 0.0F;
    for (const float candidate : peaks) {
      peak = larger_peak(peak, candidate);
    }
    if (peak > 1.0F) {
      run_all(run_tasks, count, [&](std::size_t task) {
        const std::int64_t from = static_cast<std::int64_t>(task) * layout_.stretch;
        const std::int64_t to = std::min(length_, from + layout_.stretch);
        divide_by_peak(out_.data() + from, static_cast<std::size_t>(to - from), peak, kernel_);
      });
    }
  }

  const std::vector<PlacedNote>& notes_;
  std::int64_t length_;
  std::int32_t harmonics_;
  const MixLayout& layout_;
  const std::vector<std::size_t>& heard_;
  NoteStore store_;
  std::vector<char> alone_;  // by position: no other note reaches its samples
  std::vector<char> in_output_ = std::vector<char>(heard_.size(), 0);  // rendered there
  Kernel kernel_;
  RateParameters rate_;
  SampleBuffer out_;
  std::size_t next_position_ = 0;
};

}  // namespace

SampleBuffer render_score_in_layout(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    const MixLayout& layout, const RateParameters& rate) {
  check_render_arguments("render_score", notes, length, run_tasks);
  // The notes the output hears, in list order; a note it never reaches is
  // never rendered.
  std::vector<std::size_t> heard;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].start < visible_end(notes[i], length)) {
      heard.push_back(i);
    }
  }
  Render render(notes, length, harmonics, layout, heard, rate);
  return render.run(run_tasks);
}

}  // namespace melody::detail

namespace melody {

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics, const TaskRunner& run_tasks) {
  return detail::render_score_in_layout(
      notes, length, harmonics, run_tasks,
      detail::MixLayout{.piece = detail::piece_samples(harmonics)});
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings, const TaskRunner& run_tasks) {
  detail::check_sample_rate(settings.rate, "render_score");
  return detail::render_score_in_layout(
      notes, length, settings.harmonics, run_tasks,
      detail::MixLayout{.piece = detail::piece_samples(settings.harmonics)},
      detail::rate_parameters(settings.rate));
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics, SampleRate rate, const TaskRunner& run_tasks) {
  return render_score(notes, length, RenderSettings{harmonics, rate}, run_tasks);
}

namespace {

void run_one_after_another(std::size_t count, const std::function<void(std::size_t)>& task) {
  for (std::size_t i = 0; i < count; ++i) {
    task(i);
  }
}

}  // namespace

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics) {
  return render_score(notes, length, harmonics, run_one_after_another);
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics, SampleRate rate) {
  return render_score(notes, length, harmonics, rate, run_one_after_another);
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings) {
  return render_score(notes, length, settings, run_one_after_another);
}

}  // namespace melody
