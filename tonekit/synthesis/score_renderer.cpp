#include "synthesis/score_renderer.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>  // std::move, std::pair
#include <vector>

#include "synthesis/kernel.h"
#include "synthesis/normalise.h"
#include "synthesis/note_store.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"
#include "synthesis/task_runs.h"

namespace melody::detail {

namespace {

void check_arguments(const std::vector<PlacedNote>& notes, std::int64_t length,
                     const TaskRunner& run_tasks) {
  if (length < 0) {
    throw std::invalid_argument("render_score: negative length " + std::to_string(length));
  }
  if (length > max_wav_samples) {
    throw std::length_error("render_score: longer than a WAV file holds");
  }
  for (const PlacedNote& note : notes) {
    if (!is_valid_note(note.note)) {
      throw std::invalid_argument("render_score: invalid note " +
                                  std::to_string(static_cast<std::int32_t>(note.note)));
    }
    if (note.start < 0 || note.length < 0) {
      throw std::invalid_argument("render_score: a note with a negative start or length");
    }
    if (note.length > max_wav_samples) {
      throw std::length_error("render_score: a note longer than a WAV file holds");
    }
  }
  if (!run_tasks) {
    throw std::invalid_argument("render_score: no task runner");
  }
}

// The output samples a note reaches: [start, end), cut at the output's end.
std::int64_t visible_end(const PlacedNote& note, std::int64_t length) {
  return note.start >= length ? note.start
                              : note.start + std::min(note.length, length - note.start);
}

// out[i] = out[i] + gain * samples[i], the product rounded to float first.
void add_scaled(float* out, const float* samples, std::size_t count, float gain) {
  for (std::size_t i = 0; i < count; ++i) {
    const float term = gain * samples[i];
    out[i] = out[i] + term;
  }
}

// create_note's running maximum, carried from one stretch to the next.
float larger_peak(float peak, float candidate) { return candidate > peak ? candidate : peak; }

std::size_t task_count(std::int64_t samples, std::int64_t size) {
  return static_cast<std::size_t>((samples + size - 1) / size);
}

// Consecutive placements in list order, and the notes they render anew.
struct Window {
  std::vector<std::size_t> positions;
  std::vector<std::size_t> fresh;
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
         const MixLayout& layout, const std::vector<std::size_t>& heard)
      : notes_(notes),
        length_(length),
        harmonics_(harmonics),
        layout_(layout),
        heard_(heard),
        store_(notes, heard, layout.share, layout.kept_bytes),
        kernel_(fastest_kernel()),
        out_(static_cast<std::size_t>(length), 0.0F) {}

  SampleBuffer run(const TaskRunner& run_tasks) {
    Window mixing;  // rendered, waiting to be mixed
    for (;;) {
      Window next = plan_window();
      if (next.positions.empty() && mixing.positions.empty()) {
        break;
      }
      // A large window is rendered only once the one before it is mixed.
      if (mixing.fresh_bytes + next.fresh_bytes > 2 * layout_.window_bytes) {
        step(run_tasks, Window{}, mixing);
        mixing = Window{};
      }
      step(run_tasks, next, mixing);
      mixing = std::move(next);
    }
    normalise_output(run_tasks);
    return std::move(out_);
  }

 private:
  const PlacedNote& placed(std::size_t position) const { return notes_[heard_[position]]; }

  Window plan_window() {
    Window window;
    while (next_position_ < heard_.size() && window.positions.size() < layout_.window_notes) {
      const std::size_t position = next_position_;
      if (store_.needs_rendering(position)) {
        const std::int64_t bytes = store_.bytes_of(position);
        if (!window.positions.empty() && window.fresh_bytes + bytes > layout_.window_bytes) {
          break;
        }
        window.fresh.push_back(store_.note_of(position));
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
    store_.samples(note) = render_note_samples(
        shape.note, shape.height, static_cast<std::int32_t>(shape.length), harmonics_, kernel_);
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

  // Renders `fresh`'s new notes while `mixing` is mixed, then lets go of
  // what `mixing` pinned.
  void step(const TaskRunner& run_tasks, const Window& fresh, const Window& mixing) {
    const MixTasks tasks = mix_tasks(mixing);
    const std::size_t renders = fresh.fresh.size();
    run_all(run_tasks, renders + tasks.count(), [&](std::size_t task) {
      if (task < renders) {
        render(fresh.fresh[task]);
      } else {
        mix(tasks, task - renders);
      }
    });
    for (const std::size_t position : mixing.positions) {
      store_.release(position);
    }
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
  Kernel kernel_;
  SampleBuffer out_;
  std::size_t next_position_ = 0;
};

}  // namespace

SampleBuffer render_score_in_layout(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    const MixLayout& layout) {
  check_arguments(notes, length, run_tasks);
  // The notes the output hears, in list order; a note it never reaches is
  // never rendered.
  std::vector<std::size_t> heard;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].start < visible_end(notes[i], length)) {
      heard.push_back(i);
    }
  }
  Render render(notes, length, harmonics, layout, heard);
  return render.run(run_tasks);
}

}  // namespace melody::detail

namespace melody {

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics, const TaskRunner& run_tasks) {
  return detail::render_score_in_layout(notes, length, harmonics, run_tasks, detail::MixLayout{});
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics) {
  const TaskRunner serial = [](std::size_t count, const std::function<void(std::size_t)>& task) {
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
    }
  };
  return render_score(notes, length, harmonics, serial);
}

}  // namespace melody
