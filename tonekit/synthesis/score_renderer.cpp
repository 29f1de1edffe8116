/*
 * Renders a score as a two-stage pipeline: while one window of notes is synthesised, the window
 * before it is mixed into the output, both in one batch of tasks. Long notes go through a second
 * batch once their peaks are known, and the finished output is scaled down if its peak exceeds 1.
 * The public overloads all lead to render_score_in_layout(), which checks the arguments before it
 * builds a Render. Tasks of a batch share the output and the note store without locks, so each
 * must keep to its own samples and its own peak element.
 */
#include "synthesis/score_renderer.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>  // std::move, std::pair
#include <vector>

#include "synthesis/kernel.h"
#include "synthesis/mix_plan.h"
#include "synthesis/normalise.h"
#include "synthesis/note_store.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/output_memory.h"
#include "synthesis/partials.h"
#include "synthesis/piece_size.h"
#include "synthesis/pitch.h"
#include "synthesis/placed_mix.h"
#include "synthesis/sounding_notes.h"
#include "synthesis/task_runs.h"

namespace melody::detail {

namespace {

// A note long enough to be rendered in pieces, a task each: the partials
// and each piece's peak first, then the division and the fade once the
// note's peak is known. One that no other note reaches is rendered
// straight into the output and takes its gain there.
struct LongNote {
  NewRendering rendering;
  // Null until prepare_long_notes() sets it. The buffer it points into must not be reallocated
  // before finish_long_notes() is done.
  float* samples = nullptr;  // its own buffer, or the output at its start
  std::vector<float> peaks;  // one per piece
};

// A planned window, its new notes split into those rendered whole, a task
// each, and those rendered in pieces.
struct Window {
  // A plan without positions means there is nothing to mix, which run() uses to find the end of
  // the score.
  PlannedWindow plan;
  std::vector<std::size_t> fresh;
  std::vector<LongNote> long_notes;
};

class Render {
 public:
  // The output holds length * channels samples, so the arguments must have passed
  // check_render_arguments(): a negative length would turn into a huge size here.
  Render(const std::vector<PlacedNote>& notes, std::int64_t length, std::int32_t harmonics,
         const MixLayout& layout, const RateParameters& rate, std::int32_t channels)
      : harmonics_(harmonics),
        layout_(layout),
        plan_(notes, length, layout.piece, layout.share, layout.kept_bytes, channels),
        kernel_(fastest_kernel()),
        rate_(rate),
        out_(silent_output(static_cast<std::size_t>(length * channels))) {}

  // With two windows A and B of ordinary size, the rounds are: render A; render B while A is
  // mixed; mix B with nothing to render; stop. The loop therefore goes on after the plan runs out,
  // until the last rendered window is mixed too.
  SampleBuffer run(const TaskRunner& run_tasks) {
    Window mixing;  // rendered, waiting to be mixed
    for (;;) {
      Window next = plan_window();
      if (next.plan.positions.empty() && mixing.plan.positions.empty()) {
        break;
      }
      // A large window is rendered only once the one before it is mixed.
      if (mixing.plan.new_bytes + next.plan.new_bytes > 2 * layout_.window_bytes) {
        // With window_bytes at 16 MiB, 10 MiB waiting and 30 MiB to come make 40, above the 32
        // allowed, so the waiting window is mixed in a step that renders nothing.
        Window nothing;
        step(run_tasks, nothing, mixing);
        // Emptied so that the step below does not add the same notes to the output a second time.
        mixing = Window{};
      }
      step(run_tasks, next, mixing);
      // This has to end before the next round, whose mix tasks need these notes already divided
      // and faded.
      finish_long_notes(run_tasks, next);
      mixing = std::move(next);
    }
    normalise_output(run_tasks);
    return std::move(out_);
  }

 private:
  Window plan_window() {
    Window window;
    window.plan = plan_.plan_window(layout_.window_bytes, layout_.window_notes);
    for (const NewRendering& rendering : window.plan.renderings) {
      if (rendering.in_pieces) {
        window.long_notes.push_back(LongNote{rendering, nullptr, {}});
      } else {
        window.fresh.push_back(rendering.note);
      }
    }
    return window;
  }

  void render(std::size_t note) {
    const PlacedNote& shape = plan_.store().shape(note);
    plan_.store().samples(note) = render_sounding_note(shape, harmonics_, kernel_, rate_);
  }

  std::int64_t length_of(const LongNote& long_note) const {
    return plan_.store().shape(long_note.rendering.note).length;
  }

  // Lists (index in long_notes, first sample) for each piece. A note of 600000 samples in pieces
  // of 262144 starts them at 0, 262144 and 524288, the last holding 75712. Both passes over the
  // long notes call this and get the same list, as the lengths do not change between them.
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
      // Rounds up as pieces_of() does, so 600000 samples in pieces of 262144 get three peaks.
      long_note.peaks.assign(task_count(count, layout_.piece), 0.0F);
      if (long_note.rendering.in_output) {
        // The start serves as a sample offset with no factor for channels, which fits because only
        // a mono output is rendered into directly.
        long_note.samples = out_.data() + long_note.rendering.start;
      } else {
        SampleBuffer& samples = plan_.store().samples(long_note.rendering.note);
        samples.assign(static_cast<std::size_t>(count), 0.0F);
        long_note.samples = samples.data();
      }
    }
  }

  // The partials of one piece of a long note, and the piece's peak.
  void render_piece(LongNote& long_note, std::int64_t from) {
    const PlacedNote& shape = plan_.store().shape(long_note.rendering.note);
    const std::int64_t to = std::min(shape.length, from + layout_.piece);
    float* samples = long_note.samples + from;
    const auto count = static_cast<std::size_t>(to - from);
    // The piece's first sample is passed along with the pointer, so the partials continue at their
    // place in the note instead of starting again at 0.
    add_partials(samples, static_cast<std::size_t>(from), count,
                 bent_frequency(shape.note, shape.height, shape.bend), harmonics_, kernel_,
                 rate_.hz);
    // Since from is a multiple of the piece size, the division gives the piece's number, and no
    // two pieces of a note write the same element.
    long_note.peaks[static_cast<std::size_t>(from / layout_.piece)] =
        find_peak(samples, count, kernel_);
  }

  // Renders `fresh`'s new notes while `mixing` is mixed, then lets go of
  // what `mixing` pinned.
  void step(const TaskRunner& run_tasks, Window& fresh, const Window& mixing) {
    const MixTasks tasks = plan_.mix_tasks(mixing.plan, layout_.stretch);
    // Done before the batch starts, because it sizes the buffers whose raw pointers the piece
    // tasks use.
    prepare_long_notes(fresh);
    const auto pieces = pieces_of(fresh);
    const std::size_t renders = fresh.fresh.size();
    // Task numbers run through the pieces, then the whole notes, then the mix. With 3 pieces, 2
    // whole notes and 4 mix tasks, task 4 renders the second whole note and task 6 is mix task 6 -
    // 3 - 2 = 1.
    run_all(run_tasks, pieces.size() + renders + tasks.count(), [&](std::size_t task) {
      if (task < pieces.size()) {
        render_piece(fresh.long_notes[pieces[task].first], pieces[task].second);
      } else if (task < pieces.size() + renders) {
        render(fresh.fresh[task - pieces.size()]);
      } else {
        plan_.mix(out_.data(), tasks, task - pieces.size() - renders);
      }
    });
    // Only after the batch, since its mix tasks still need the notes this lets go.
    plan_.release(mixing.plan);
  }

  // A second pass is needed because every piece is divided by the peak of the whole note, which is
  // known only when all its pieces have been rendered.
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
      const LongNote& long_note = window.long_notes[index];
      const std::int64_t count = length_of(long_note);
      // The pointer is already moved on by from, while from and the end remain positions within
      // the whole note.
      finish_rendering(long_note.samples + from, count, from, std::min(count, from + layout_.piece),
                       peaks[index], long_note.rendering, kernel_, rate_.fade_length);
    });
  }

  // Both channels of two are divided by the one peak of them all.
  void normalise_output(const TaskRunner& run_tasks) {
    // Counts samples of both channels, so a stretch here is a number of samples, not of frames.
    const auto samples = static_cast<std::int64_t>(out_.size());
    const std::size_t count = task_count(samples, layout_.stretch);
    std::vector<float> peaks(count, 0.0F);
    run_all(run_tasks, count, [&](std::size_t task) {
      const std::int64_t from = static_cast<std::int64_t>(task) * layout_.stretch;
      const std::int64_t to = std::min(samples, from + layout_.stretch);
      peaks[task] = find_peak(out_.data() + from, static_cast<std::size_t>(to - from), kernel_);
    });
    float peak = 0.0F;
    for (const float candidate : peaks) {
      peak = larger_peak(peak, candidate);
    }
    // Quiet output is left as it is: a peak of 0.5 changes nothing, while a peak of 2 turns a
    // sample of 1.5 into 0.75. Silence never reaches the division.
    if (peak > 1.0F) {
      run_all(run_tasks, count, [&](std::size_t task) {
        const std::int64_t from = static_cast<std::int64_t>(task) * layout_.stretch;
        const std::int64_t to = std::min(samples, from + layout_.stretch);
        divide_by_peak(out_.data() + from, static_cast<std::size_t>(to - from), peak, kernel_);
      });
    }
  }

  std::int32_t harmonics_;
  // Held by reference, so the layout must outlive the Render; a temporary in a caller's argument
  // list lasts until that call returns.
  const MixLayout& layout_;
  MixPlan plan_;
  Kernel kernel_;
  RateParameters rate_;
  SampleBuffer out_;
};

}  // namespace

SampleBuffer render_score_in_layout(const std::vector<PlacedNote>& notes, std::int64_t length,
                                    std::int32_t harmonics, const TaskRunner& run_tasks,
                                    const MixLayout& layout, const RateParameters& rate,
                                    std::int32_t channels) {
  check_render_arguments("render_score", notes, length, run_tasks, channels);
  // Declared before the Render and so destroyed after it, which keeps any reference to it valid
  // throughout run().
  std::vector<PlacedNote> lengthened;
  Render render(sounding_notes("render_score", notes, rate, lengthened), length, harmonics, layout,
                rate, channels);
  return render.run(run_tasks);
}

}  // namespace melody::detail

namespace melody {

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics, const TaskRunner& run_tasks) {
  // At 32 partials a piece is 2^21 / 32 = 65536 samples; the other layout fields keep their
  // defaults.
  return detail::render_score_in_layout(
      notes, length, harmonics, run_tasks,
      detail::MixLayout{.piece = detail::piece_samples(harmonics)});
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          const RenderSettings& settings, const TaskRunner& run_tasks) {
  // Must come before rate_parameters(), which is defined only for a rate this check accepts.
  detail::check_sample_rate(settings.rate, "render_score");
  return detail::render_score_in_layout(
      notes, length, settings.harmonics, run_tasks,
      detail::MixLayout{.piece = detail::piece_samples(settings.harmonics)},
      detail::rate_parameters(settings.rate), channel_count(settings));
}

SampleBuffer render_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                          std::int32_t harmonics, SampleRate rate, const TaskRunner& run_tasks) {
  return render_score(notes, length, RenderSettings{harmonics, rate}, run_tasks);
}

namespace {

// The runner for callers that supply none: tasks run in index order on the calling thread, and an
// exception from one ends the loop and reaches the caller.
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
