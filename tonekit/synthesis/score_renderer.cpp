#include "synthesis/score_renderer.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>  // std::move
#include <vector>

#include "synthesis/kernel.h"
#include "synthesis/normalise.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"

namespace melody::detail {

namespace {

using Task = std::function<void(std::size_t)>;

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

// Runs task(0) .. task(count - 1) on the host's runner. The first task, by
// number, that threw has its exception rethrown once the runner returns; a
// runner that left a task out is a fault of the host.
void run_all(const TaskRunner& run_tasks, std::size_t count, const Task& task) {
  if (count == 0) {
    return;
  }
  std::vector<std::exception_ptr> failures(count);
  std::vector<char> done(count, 0);  // one byte per task: no two tasks share one
  run_tasks(count, [&](std::size_t index) {
    if (index >= count) {
      return;
    }
    try {
      task(index);
    } catch (...) {
      failures[index] = std::current_exception();
    }
    done[index] = 1;
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
  if (std::find(done.begin(), done.end(), 0) != done.end()) {
    throw std::logic_error("render_score: the task runner left tasks out");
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

// A rendered note that the output has not yet passed.
struct Sounding {
  std::size_t index = 0;  // its place in the list
  SampleBuffer samples;
};

bool in_list_order(const Sounding& a, const Sounding& b) { return a.index < b.index; }

// The state of one render: the output and the notes that reach the
// current round, in list order.
struct Mix {
  const std::vector<PlacedNote>& notes;
  std::int64_t length;
  std::int32_t harmonics;
  Kernel kernel;
  SampleBuffer out;
  std::vector<Sounding> sounding;
};

// Renders the notes numbered in `fresh`, a task each, and adds them to
// the sounding notes.
void render_fresh_notes(Mix& mix, const std::vector<std::size_t>& fresh,
                        const TaskRunner& run_tasks) {
  std::vector<Sounding> rendered(fresh.size());
  run_all(run_tasks, fresh.size(), [&](std::size_t task) {
    const PlacedNote& note = mix.notes[fresh[task]];
    rendered[task].index = fresh[task];
    rendered[task].samples = render_note_samples(
        note.note, note.height, static_cast<std::int32_t>(note.length), mix.harmonics, mix.kernel);
  });
  mix.sounding.reserve(mix.sounding.size() + rendered.size());
  for (Sounding& note : rendered) {
    mix.sounding.push_back(std::move(note));
  }
  std::sort(mix.sounding.begin(), mix.sounding.end(), in_list_order);
}

// Mixes output samples [begin, end) from the notes that reach them, in list
// order, and returns their peak.
float mix_stretch(Mix& mix, std::int64_t begin, std::int64_t end) {
  for (const Sounding& sounding : mix.sounding) {
    const PlacedNote& note = mix.notes[sounding.index];
    const std::int64_t from = std::max(begin, note.start);
    const std::int64_t to = std::min(end, visible_end(note, mix.length));
    if (from < to) {
      add_scaled(mix.out.data() + from, sounding.samples.data() + (from - note.start),
                 static_cast<std::size_t>(to - from), note.gain);
    }
  }
  return find_peak(mix.out.data() + begin, static_cast<std::size_t>(end - begin), mix.kernel);
}

// Mixes [begin, end) in stretches and returns its peak.
float mix_round(Mix& mix, std::int64_t begin, std::int64_t end, std::int64_t stretch,
                const TaskRunner& run_tasks) {
  const std::size_t count = task_count(end - begin, stretch);
  std::vector<float> peaks(count, 0.0F);
  run_all(run_tasks, count, [&](std::size_t task) {
    const std::int64_t from = begin + static_cast<std::int64_t>(task) * stretch;
    peaks[task] = mix_stretch(mix, from, std::min(end, from + stretch));
  });
  float peak = 0.0F;
  for (const float candidate : peaks) {
    peak = larger_peak(peak, candidate);
  }
  return peak;
}

void release_passed_notes(Mix& mix, std::int64_t mixed_end) {
  std::erase_if(mix.sounding, [&](const Sounding& sounding) {
    return visible_end(mix.notes[sounding.index], mix.length) <= mixed_end;
  });
}

}  // namespace

SampleBuffer render_score_in_layout(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    MixLayout layout) {
  check_arguments(notes, length, run_tasks);
  // The notes the output hears, by start; a note it never reaches is never
  // rendered.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].start < visible_end(notes[i], length)) {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return notes[a].start < notes[b].start || (notes[a].start == notes[b].start && a < b);
  });

  Mix mix{notes,
          length,
          harmonics,
          fastest_kernel(),
          SampleBuffer(static_cast<std::size_t>(length), 0.0F),
          {}};
  float peak = 0.0F;
  std::size_t next = 0;
  for (std::int64_t begin = 0; begin < length; begin += layout.round) {
    const std::int64_t end = std::min(length, begin + layout.round);
    std::vector<std::size_t> fresh;
    for (; next < order.size() && notes[order[next]].start < end; ++next) {
      fresh.push_back(order[next]);
    }
    std::sort(fresh.begin(), fresh.end());
    render_fresh_notes(mix, fresh, run_tasks);
    peak = larger_peak(peak, mix_round(mix, begin, end, layout.stretch, run_tasks));
    release_passed_notes(mix, end);
  }

  if (peak > 1.0F) {
    float* out = mix.out.data();
    run_all(run_tasks, task_count(length, layout.stretch), [&](std::size_t task) {
      const std::int64_t from = static_cast<std::int64_t>(task) * layout.stretch;
      const std::int64_t to = std::min(length, from + layout.stretch);
      divide_by_peak(out + from, static_cast<std::size_t>(to - from), peak, mix.kernel);
    });
  }
  return std::move(mix.out);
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
