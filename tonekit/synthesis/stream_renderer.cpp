#include "synthesis/stream_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>   // std::unique_ptr
#include <numeric>  // std::iota
#include <stdexcept>
#include <tuple>
#include <utility>  // std::move
#include <vector>

#include "synthesis/division_bound.h"
#include "synthesis/kernel.h"
#include "synthesis/mix_plan.h"
#include "synthesis/normalise.h"
#include "synthesis/note_store.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/partials.h"
#include "synthesis/piece_size.h"
#include "synthesis/pitch.h"
#include "synthesis/placed_mix.h"
#include "synthesis/sounding_notes.h"
#include "synthesis/task_runs.h"

namespace melody::detail {

namespace {

// A note rendered into its store in pieces, a task each: the partials and
// each piece's peak, then the division and the fade.
struct LongNote {
  std::size_t note = 0;
  std::vector<float> peaks;  // one per piece
};

// The output [begin, end) and the notes that start in it.
struct Round {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::vector<std::size_t> fresh;    // notes rendered whole, a task each
  std::vector<LongNote> long_notes;  // rendered in pieces
  std::vector<LongNote> huge_notes;  // only their peaks, in pieces
  std::int64_t fresh_bytes = 0;
  std::size_t taken = 0;  // placements that start in it
  float* out = nullptr;   // its samples, from when it is mixed
  bool empty() const { return end == begin; }
};

// One placement heard in one stretch; sorted, a stretch's placements come
// together and in list order.
struct Hearing {
  std::int64_t stretch = 0;
  std::size_t index = 0;     // in the list of notes
  std::size_t position = 0;  // in the order the render takes them
  bool operator<(const Hearing& other) const {
    return std::tie(stretch, index) < std::tie(other.stretch, other.index);
  }
};

// A round's mixing: a task per slice of each stretch, each adding the
// stretch's hearings that reach it.
struct MixTasks {
  std::int64_t first = 0;  // the round's first stretch
  std::vector<Hearing> hearings;
  std::vector<std::size_t> starts;  // where each stretch's hearings begin, and the end
  std::size_t slices = 1;           // tasks a stretch
  std::size_t count() const { return starts.empty() ? 0 : (starts.size() - 1) * slices; }
};

// A round's output. Its samples are left as they are when it grows: the
// mixing writes every one, on the runner's threads, which so also take the
// page faults of its new memory, where zeroing it here took them all on
// one thread between rounds.
class RoundBuffer {
 public:
  float* at_least(std::size_t size) {
    if (size > capacity_) {
      samples_.reset();  // before the new one, so that both are never held
      capacity_ = 0;
      samples_.reset(new float[size]);  // uninitialised, unlike make_unique's
      capacity_ = size;
    }
    return samples_.get();
  }

 private:
  std::unique_ptr<float[]> samples_;
  std::size_t capacity_ = 0;
};

class StreamRender {
 public:
  StreamRender(const std::vector<PlacedNote>& notes, std::int64_t length, std::int32_t harmonics,
               const StreamLayout& layout, const std::vector<std::size_t>& order,
               const RateParameters& rate, std::int32_t channels, bool keep_mix)
      : notes_(notes),
        length_(length),
        channels_(channels),
        harmonics_(harmonics),
        layout_(layout),
        order_(order),
        store_(notes, order, layout.share, layout.kept_bytes),
        kernel_(fastest_kernel()),
        rate_(rate),
        made_twice_(order.size(), Twice::undecided) {
    // The whole mix, kept for a division, counts among what is held from
    // the start, so that notes too large for a window are held only
    // within what it leaves; pages never written are never taken.
    const auto mix_bytes = length_ * channels_ * static_cast<std::int64_t>(sizeof(float));
    if (keep_mix && mix_bytes <= layout_.hold_bytes) {
      kept_mix_.reset(new float[static_cast<std::size_t>(length_ * channels_)]);
      kept_mix_bytes_ = mix_bytes;
    }
    if (channels_ == 2) {
      gains_.reserve(order_.size());
      for (const std::size_t index : order_) {
        gains_.push_back(channel_gains(notes_[index]));
      }
    }
  }

  float run(const TaskRunner& run_tasks, const SampleSink& sink, float divisor) {
    Round emitting;
    Round mixing;
    std::int64_t planned = 0;
    std::size_t rounds = 0;
    std::size_t mixed = 0;
    for (;;) {
      Round next = plan_round(planned, rounds);
      planned = next.end;
      if (!next.empty()) {
        ++rounds;
      }
      if (next.empty() && mixing.empty() && emitting.empty()) {
        break;
      }
      if (!mixing.empty()) {
        mixing.out = buffers_[mixed++ % std::size_t{2}].at_least(
            static_cast<std::size_t>((mixing.end - mixing.begin) * channels_));
      }
      step(run_tasks, next, mixing, emitting, sink, divisor);
      finish_long_notes(run_tasks, next);
      settle_huge_notes(next);
      end_placements(mixing);
      emitting = std::move(mixing);
      mixing = std::move(next);
    }
    return peak_;
  }

  // Hands every sample on, even once the peak passes 1.0: a part of a mix
  // divided by the whole mix's divisor.
  void hand_on_whole() { hand_on_whole_ = true; }

  // Whether the mix of the pass just run is kept whole.
  bool kept_mix() const { return kept_mix_ != nullptr; }

  // Hands the kept mix on divided by `divisor`, as a second pass would,
  // in rounds of the longest size.
  void hand_on_kept_mix(const SampleSink& sink, float divisor) {
    const std::int64_t total = length_ * channels_;
    const std::int64_t most = layout_.stretch * layout_.round_stretches * channels_;
    for (std::int64_t from = 0; from < total; from += most) {
      const auto count = static_cast<std::size_t>(std::min(most, total - from));
      float* samples = kept_mix_.get() + from;
      if (divisor != 1.0F) {
        divide_by_peak(samples, count, divisor, kernel_);
      }
      sink(samples, count);
    }
  }

  // Samples of notes synthesised so far, each partial of each counted once.
  std::int64_t synthesised() const { return synthesised_.load(); }

 private:
  const PlacedNote& placed(std::size_t position) const { return notes_[order_[position]]; }

  // An instrument's note or a drum is made whole, and held.
  bool is_long(std::size_t note) const {
    return store_.shape(note).length > layout_.piece && store_.shape(note).timbre == 0;
  }

  // Whether a note is made twice rather than held: decided when it is
  // first taken in, and kept to.
  bool is_huge(std::size_t note) const {
    const Twice decided = made_twice_[note];
    return decided == Twice::undecided ? would_make_twice(note) : decided == Twice::yes;
  }

  // A note larger than a window is made twice where holding it would take
  // the held notes beyond hold_bytes.
  bool would_make_twice(std::size_t note) const {
    const std::int64_t length = store_.shape(note).length;
    const auto float_bytes = static_cast<std::int64_t>(sizeof(float));
    if (length <= layout_.window_bytes / float_bytes || store_.shape(note).timbre != 0) {
      return false;
    }
    return length > (layout_.hold_bytes - held_bytes()) / float_bytes;
  }

  // What the notes sounding now and those kept for later hold.
  std::int64_t held_bytes() const {
    std::int64_t bytes = store_.kept_bytes() + kept_mix_bytes_;
    std::vector<std::size_t> counted;
    for (const std::size_t position : sounding_) {
      const std::size_t note = store_.note_of(position);
      if (made_twice_[note] == Twice::no &&
          std::find(counted.begin(), counted.end(), note) == counted.end()) {
        counted.push_back(note);
        bytes += store_.shape(note).length * static_cast<std::int64_t>(sizeof(float));
      }
    }
    return bytes;
  }

  std::int64_t fresh_bytes_of(std::size_t position) const {
    const std::size_t note = store_.note_of(position);
    return is_huge(note) || !store_.needs_rendering(position) ? 0 : store_.bytes_of(position);
  }

  // The round from `begin`: as many stretches as this round may have, cut
  // before the first note that would take it past the window.
  Round plan_round(std::int64_t begin, std::size_t rounds) {
    Round round;
    round.begin = begin;
    round.end = begin;
    if (begin >= length_) {
      return round;
    }
    const std::int64_t most = rounds < 62
                                  ? std::min(layout_.round_stretches, std::int64_t{1} << rounds)
                                  : layout_.round_stretches;
    const std::int64_t left =
        task_count(length_ - begin, layout_.stretch) <= static_cast<std::size_t>(most)
            ? length_ - begin
            : most * layout_.stretch;
    round.end = begin + left;
    while (next_position_ < order_.size()) {
      const std::size_t position = next_position_;
      const PlacedNote& note = placed(position);
      if (note.start >= round.end) {
        break;
      }
      // Notes that start in the round's first stretch cannot wait.
      const bool needed = note.start - begin < layout_.stretch;
      if (!needed && (round.taken >= layout_.window_notes ||
                      round.fresh_bytes + fresh_bytes_of(position) > layout_.window_bytes)) {
        round.end = note.start / layout_.stretch * layout_.stretch;
        break;
      }
      take_in(round, position);
      ++next_position_;
    }
    return round;
  }

  void take_in(Round& round, std::size_t position) {
    const std::size_t note = store_.note_of(position);
    if (made_twice_[note] == Twice::undecided) {
      made_twice_[note] = would_make_twice(note) ? Twice::yes : Twice::no;
    }
    if (is_huge(note)) {
      if (huge_peaks_.count(note) == 0) {
        huge_peaks_[note] = 0.0F;
        round.huge_notes.push_back(LongNote{note, {}});
      }
    } else {
      if (store_.needs_rendering(position)) {
        round.fresh_bytes += store_.bytes_of(position);
        if (is_long(note)) {
          round.long_notes.push_back(LongNote{note, {}});
        } else {
          round.fresh.push_back(note);
        }
      }
      store_.plan(position);
    }
    ++round.taken;
    sounding_.push_back(position);
  }

  MixTasks mix_tasks(const Round& round) const {
    MixTasks tasks;
    if (round.empty()) {
      return tasks;
    }
    tasks.first = round.begin / layout_.stretch;
    const std::size_t count = task_count(round.end - round.begin, layout_.stretch);
    for (const std::size_t position : sounding_) {
      const PlacedNote& note = placed(position);
      if (note.start >= round.end) {
        continue;  // starts in a later round
      }
      const std::int64_t first = std::max(note.start, round.begin) / layout_.stretch;
      const std::int64_t last =
          (std::min(visible_end(note, length_), round.end) - 1) / layout_.stretch;
      for (std::int64_t s = first; s <= last; ++s) {
        tasks.hearings.push_back(Hearing{s, order_[position], position});
      }
    }
    std::sort(tasks.hearings.begin(), tasks.hearings.end());
    tasks.slices = task_count(layout_.stretch, layout_.mix_slice);
    tasks.starts.assign(count + 1, 0);
    std::size_t at = 0;
    for (std::size_t task = 0; task <= count; ++task) {
      const auto stretch = tasks.first + static_cast<std::int64_t>(task);
      while (at < tasks.hearings.size() && tasks.hearings[at].stretch < stretch) {
        ++at;
      }
      tasks.starts[task] = at;
    }
    return tasks;
  }

  // Samples [offset, offset + count) of a note too large to hold, made as
  // its pieces would be: the partials, the division by its peak, the fade.
  void make_huge_samples(std::size_t note, std::int64_t offset, std::size_t count,
                         SampleBuffer& samples) const {
    const PlacedNote& shape = store_.shape(note);
    samples.assign(count, 0.0F);
    synthesised_ += static_cast<std::int64_t>(count);
    add_partials(samples.data(), static_cast<std::size_t>(offset), count,
                 bent_frequency(shape.note, shape.height, shape.bend), harmonics_, kernel_,
                 rate_.hz);
    const float peak = huge_peaks_.at(note);
    if (peak > 0.0F) {
      divide_by_peak(samples.data(), count, peak, kernel_);
    }
    fade_out(samples.data(), shape.length, offset, offset + static_cast<std::int64_t>(count),
             rate_.fade_length);
  }

  // One slice of a stretch from silence, its placements added in list
  // order.
  void mix(const Round& round, const MixTasks& tasks, std::size_t task) const {
    const std::size_t stretch = task / tasks.slices;
    const std::int64_t stretch_begin =
        (tasks.first + static_cast<std::int64_t>(stretch)) * layout_.stretch;
    const std::int64_t begin =
        stretch_begin + static_cast<std::int64_t>(task % tasks.slices) * layout_.mix_slice;
    const std::int64_t end =
        std::min({length_, stretch_begin + layout_.stretch, begin + layout_.mix_slice});
    if (begin >= end) {
      return;  // a slice beyond the output's last, shorter stretch
    }
    float* out = round.out + (begin - round.begin) * channels_;
    std::fill(out, out + (end - begin) * channels_, 0.0F);
    SampleBuffer made;  // for a note made twice
    for (std::size_t i = tasks.starts[stretch]; i < tasks.starts[stretch + 1]; ++i) {
      const std::size_t position = tasks.hearings[i].position;
      const PlacedNote& note = placed(position);
      const std::int64_t from = std::max(begin, note.start);
      const std::int64_t to = std::min(end, visible_end(note, length_));
      if (to <= from) {
        continue;  // heard in another slice of the stretch
      }
      const auto count = static_cast<std::size_t>(to - from);
      const std::size_t distinct = store_.note_of(position);
      const float* samples = nullptr;
      if (is_huge(distinct)) {
        make_huge_samples(distinct, from - note.start, count, made);
        samples = made.data();
      } else {
        samples = store_.samples(distinct).data() + (from - note.start);
      }
      if (channels_ == 1) {
        add_scaled(out + (from - begin), samples, count, note.gain);
      } else {
        add_scaled_stereo(out + 2 * (from - begin), samples, count, gains_[position]);
      }
    }
  }

  // Hands a mixed round on, taking its peak first, stretch by stretch as
  // render_score does; two channels have one peak.
  void emit(const Round& round, const SampleSink& sink, float divisor) {
    for (std::int64_t from = round.begin; from < round.end; from += layout_.stretch) {
      const std::int64_t to = std::min(round.end, from + layout_.stretch);
      peak_ =
          larger_peak(peak_, find_peak(round.out + (from - round.begin) * channels_,
                                       static_cast<std::size_t>((to - from) * channels_), kernel_));
    }
    const auto count = static_cast<std::size_t>((round.end - round.begin) * channels_);
    if (kept_mix_) {
      std::copy(round.out, round.out + count, kept_mix_.get() + round.begin * channels_);
    }
    if (divisor != 1.0F) {
      divide_by_peak(round.out, count, divisor, kernel_);
    } else if (peak_ > 1.0F && !hand_on_whole_) {
      return;  // the mix will be divided: these are not its final samples
    }
    sink(round.out, count);
  }

  void render(std::size_t note) {
    const PlacedNote& shape = store_.shape(note);
    synthesised_ += shape.length;
    store_.samples(note) = render_sounding_note(shape, harmonics_, kernel_, rate_);
  }

  std::vector<std::pair<std::size_t, std::int64_t>> pieces_of(
      const std::vector<LongNote>& long_notes) const {
    std::vector<std::pair<std::size_t, std::int64_t>> pieces;
    for (std::size_t i = 0; i < long_notes.size(); ++i) {
      const std::int64_t count = store_.shape(long_notes[i].note).length;
      for (std::int64_t from = 0; from < count; from += layout_.piece) {
        pieces.emplace_back(i, from);
      }
    }
    return pieces;
  }

  void prepare_long_notes(Round& round) {
    for (LongNote& long_note : round.long_notes) {
      const std::int64_t count = store_.shape(long_note.note).length;
      long_note.peaks.assign(task_count(count, layout_.piece), 0.0F);
      store_.samples(long_note.note).assign(static_cast<std::size_t>(count), 0.0F);
    }
    for (LongNote& huge_note : round.huge_notes) {
      huge_note.peaks.assign(task_count(store_.shape(huge_note.note).length, layout_.piece), 0.0F);
    }
  }

  // The partials of one piece of a note and the piece's peak; for a note
  // too large to hold, in a buffer of the piece's own.
  void render_piece(LongNote& long_note, std::int64_t from, bool held) {
    const PlacedNote& shape = store_.shape(long_note.note);
    const std::int64_t to = std::min(shape.length, from + layout_.piece);
    const auto count = static_cast<std::size_t>(to - from);
    SampleBuffer own;
    float* samples = nullptr;
    if (held) {
      samples = store_.samples(long_note.note).data() + from;
    } else {
      own.assign(count, 0.0F);
      samples = own.data();
    }
    synthesised_ += static_cast<std::int64_t>(count);
    add_partials(samples, static_cast<std::size_t>(from), count,
                 bent_frequency(shape.note, shape.height, shape.bend), harmonics_, kernel_,
                 rate_.hz);
    long_note.peaks[static_cast<std::size_t>(from / layout_.piece)] =
        find_peak(samples, count, kernel_);
  }

  static float peak_of(const LongNote& long_note) {
    float peak = 0.0F;
    for (const float candidate : long_note.peaks) {
      peak = larger_peak(peak, candidate);
    }
    return peak;
  }

  // Renders `fresh`'s new notes while `mixing` is mixed and `emitting`
  // handed on.
  void step(const TaskRunner& run_tasks, Round& fresh, const Round& mixing, const Round& emitting,
            const SampleSink& sink, float divisor) {
    const MixTasks tasks = mix_tasks(mixing);
    prepare_long_notes(fresh);
    const auto pieces = pieces_of(fresh.long_notes);
    const auto huge_pieces = pieces_of(fresh.huge_notes);
    // The hand-on goes first, so that the output is never kept waiting.
    const std::size_t emits = emitting.empty() ? 0 : 1;
    const std::size_t renders_from = emits + pieces.size() + huge_pieces.size();
    const std::size_t mixes_from = renders_from + fresh.fresh.size();
    run_all(run_tasks, mixes_from + tasks.count(), [&](std::size_t task) {
      if (task < emits) {
        emit(emitting, sink, divisor);
      } else if (task < emits + pieces.size()) {
        const auto [index, from] = pieces[task - emits];
        render_piece(fresh.long_notes[index], from, true);
      } else if (task < renders_from) {
        const auto [index, from] = huge_pieces[task - emits - pieces.size()];
        render_piece(fresh.huge_notes[index], from, false);
      } else if (task < mixes_from) {
        render(fresh.fresh[task - renders_from]);
      } else {
        mix(mixing, tasks, task - mixes_from);
      }
    });
  }

  // The division and the fade of each piece of the long notes just
  // rendered, once each note's peak is known.
  void finish_long_notes(const TaskRunner& run_tasks, const Round& round) {
    std::vector<float> peaks;
    for (const LongNote& long_note : round.long_notes) {
      peaks.push_back(peak_of(long_note));
    }
    const auto pieces = pieces_of(round.long_notes);
    run_all(run_tasks, pieces.size(), [&](std::size_t task) {
      const auto [index, from] = pieces[task];
      const std::size_t note = round.long_notes[index].note;
      const std::int64_t count = store_.shape(note).length;
      const std::int64_t to = std::min(count, from + layout_.piece);
      finish_rendering(store_.samples(note).data() + from, count, from, to, peaks[index],
                       NewRendering{}, kernel_, rate_.fade_length);
    });
  }

  void settle_huge_notes(const Round& round) {
    for (const LongNote& huge_note : round.huge_notes) {
      huge_peaks_[huge_note.note] = peak_of(huge_note);
    }
  }

  // Lets go of the placements that end in the round just mixed.
  void end_placements(const Round& round) {
    if (round.empty()) {
      return;
    }
    std::vector<std::size_t> still;
    for (const std::size_t position : sounding_) {
      if (visible_end(placed(position), length_) > round.end) {
        still.push_back(position);
      } else if (!is_huge(store_.note_of(position))) {
        store_.release(position);
      }
    }
    sounding_ = std::move(still);
  }

  const std::vector<PlacedNote>& notes_;
  std::int64_t length_;  // frames
  std::int32_t channels_;
  std::int32_t harmonics_;
  const StreamLayout& layout_;
  const std::vector<std::size_t>& order_;
  NoteStore store_;
  Kernel kernel_;
  RateParameters rate_;
  enum class Twice : std::uint8_t { undecided, no, yes };
  std::vector<Twice> made_twice_;            // by note
  std::map<std::size_t, float> huge_peaks_;  // by note, once its peak is planned
  std::vector<std::size_t> sounding_;        // taken in and not yet ended
  std::vector<PanGains> gains_;              // by position, for two channels
  RoundBuffer buffers_[2];                   // rounds mixed and handed on in turn
  std::unique_ptr<float[]> kept_mix_;        // the whole mix, where it is kept
  std::int64_t kept_mix_bytes_ = 0;
  mutable std::atomic<std::int64_t> synthesised_{0};  // counted by const tasks too
  std::size_t next_position_ = 0;
  float peak_ = 0.0F;
  bool hand_on_whole_ = false;
};

// The notes the output hears, by start and then in list order; a note it
// never reaches is never rendered.
std::vector<std::size_t> render_order(const std::vector<PlacedNote>& notes, std::int64_t length) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].start < visible_end(notes[i], length)) {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(notes[a].start, a) < std::tie(notes[b].start, b);
  });
  return order;
}

}  // namespace

float stream_score_in_layout(const std::string& caller, const std::vector<PlacedNote>& given,
                             std::int64_t length, std::int32_t harmonics,
                             const TaskRunner& run_tasks, const SampleSink& sink, float divisor,
                             const StreamLayout& layout, const RateParameters& rate,
                             std::int32_t channels, std::int64_t* synthesised, bool whole) {
  check_render_arguments(caller, given, length, run_tasks, channels);
  std::vector<PlacedNote> lengthened;
  const std::vector<PlacedNote>& notes = sounding_notes(caller, given, rate, lengthened);
  const std::vector<std::size_t> order = render_order(notes, length);
  StreamRender render(notes, length, harmonics, layout, order, rate, channels, false);
  if (whole) {
    render.hand_on_whole();
  }
  const float peak = render.run(run_tasks, sink, divisor);
  if (synthesised != nullptr) {
    *synthesised += render.synthesised();
  }
  return peak;
}

void stream_divided_in_layout(const std::string& caller, const std::vector<PlacedNote>& given,
                              std::int64_t length, std::int32_t harmonics,
                              const TaskRunner& run_tasks, const DividedPasses& passes,
                              const StreamLayout& layout, const RateParameters& rate,
                              std::int32_t channels, std::int64_t* synthesised) {
  check_render_arguments(caller, given, length, run_tasks, channels);
  std::vector<PlacedNote> lengthened;
  const std::vector<PlacedNote>& notes = sounding_notes(caller, given, rate, lengthened);
  const std::vector<std::size_t> order = render_order(notes, length);
  StreamRender first(notes, length, harmonics, layout, order, rate, channels,
                     mix_may_exceed_one(notes, length));
  const float peak = first.run(run_tasks, passes.first_sink, 1.0F);
  if (synthesised != nullptr) {
    *synthesised += first.synthesised();
  }
  if (passes.first_is_final && !(peak > 1.0F)) {
    return;
  }
  if (passes.restart) {
    passes.restart();
  }
  const float divisor = peak > 1.0F ? peak : 1.0F;
  if (first.kept_mix()) {
    first.hand_on_kept_mix(passes.sink, divisor);
    return;
  }
  StreamRender again(notes, length, harmonics, layout, order, rate, channels, false);
  again.run(run_tasks, passes.sink, divisor);
  if (synthesised != nullptr) {
    *synthesised += again.synthesised();
  }
}

}  // namespace melody::detail

namespace melody {

namespace {

void check_sink(const std::string& caller, const SampleSink& sink) {
  if (!sink) {
    throw std::invalid_argument(caller + ": no sink");
  }
}

}  // namespace

float stream_score_pass(const std::vector<PlacedNote>& notes, std::int64_t length,
                        const RenderSettings& settings, const TaskRunner& run_tasks,
                        const SampleSink& sink, float divisor) {
  const SampleRate rate = settings.rate;
  const std::int32_t harmonics = settings.harmonics;
  detail::check_sample_rate(rate, "stream_score_pass");
  check_sink("stream_score_pass", sink);
  // Selects 1.0 and the peaks render_score divides by; NaN fails both.
  if (!(divisor == 1.0F || divisor > 1.0F)) {
    throw std::invalid_argument("stream_score_pass: a divisor that is neither 1 nor above it");
  }
  return detail::stream_score_in_layout(
      "stream_score_pass", notes, length, harmonics, run_tasks, sink, divisor,
      detail::StreamLayout{.piece = detail::piece_samples(harmonics)},
      detail::rate_parameters(rate), channel_count(settings));
}

float stream_score_part(const std::vector<PlacedNote>& notes, std::int64_t length,
                        const RenderSettings& settings, const TaskRunner& run_tasks,
                        const SampleSink& sink, float divisor) {
  const SampleRate rate = settings.rate;
  const std::int32_t harmonics = settings.harmonics;
  detail::check_sample_rate(rate, "stream_score_part");
  check_sink("stream_score_part", sink);
  if (!(divisor == 1.0F || divisor > 1.0F)) {
    throw std::invalid_argument("stream_score_part: a divisor that is neither 1 nor above it");
  }
  return detail::stream_score_in_layout(
      "stream_score_part", notes, length, harmonics, run_tasks, sink, divisor,
      detail::StreamLayout{.piece = detail::piece_samples(harmonics)},
      detail::rate_parameters(rate), channel_count(settings), nullptr, true);
}

float stream_score_pass(const std::vector<PlacedNote>& notes, std::int64_t length,
                        std::int32_t harmonics, SampleRate rate, const TaskRunner& run_tasks,
                        const SampleSink& sink, float divisor) {
  return stream_score_pass(notes, length, RenderSettings{harmonics, rate}, run_tasks, sink,
                           divisor);
}

float stream_score_pass(const std::vector<PlacedNote>& notes, std::int64_t length,
                        std::int32_t harmonics, const TaskRunner& run_tasks, const SampleSink& sink,
                        float divisor) {
  return stream_score_pass(notes, length, RenderSettings{harmonics, SampleRate{}}, run_tasks, sink,
                           divisor);
}

void stream_score(const std::vector<PlacedNote>& notes, std::int64_t length,
                  const RenderSettings& settings, const TaskRunner& run_tasks,
                  const SampleSink& sink) {
  const SampleRate rate = settings.rate;
  const std::int32_t harmonics = settings.harmonics;
  detail::check_sample_rate(rate, "stream_score");
  const detail::RateParameters at = detail::rate_parameters(rate);
  check_sink("stream_score", sink);
  const std::int32_t channels = channel_count(settings);
  detail::check_render_arguments("stream_score", notes, length, run_tasks, channels);
  const detail::StreamLayout layout{.piece = detail::piece_samples(harmonics)};
  // Each channel's gains are at most the note's, so the bound holds for both.
  std::vector<PlacedNote> lengthened;
  if (!detail::mix_may_exceed_one(detail::sounding_notes("stream_score", notes, at, lengthened),
                                  length)) {
    detail::stream_score_in_layout("stream_score", notes, length, harmonics, run_tasks, sink, 1.0F,
                                   layout, at, channels);
    return;
  }
  const SampleSink nowhere = [](const float*, std::size_t) {};
  detail::stream_divided_in_layout("stream_score", notes, length, harmonics, run_tasks,
                                   detail::DividedPasses{nowhere, false, {}, sink}, layout, at,
                                   channels);
}

void stream_score(const std::vector<PlacedNote>& notes, std::int64_t length, std::int32_t harmonics,
                  SampleRate rate, const TaskRunner& run_tasks, const SampleSink& sink) {
  stream_score(notes, length, RenderSettings{harmonics, rate}, run_tasks, sink);
}

void stream_score(const std::vector<PlacedNote>& notes, std::int64_t length, std::int32_t harmonics,
                  const TaskRunner& run_tasks, const SampleSink& sink) {
  stream_score(notes, length, RenderSettings{harmonics, SampleRate{}}, run_tasks, sink);
}

void stream_score_with_restart(const std::vector<PlacedNote>& notes, std::int64_t length,
                               const RenderSettings& settings, const TaskRunner& run_tasks,
                               const SampleSink& sink, const std::function<void()>& restart) {
  if (!restart) {
    throw std::invalid_argument("stream_score_with_restart: no restart");
  }
  const SampleRate rate = settings.rate;
  const std::int32_t harmonics = settings.harmonics;
  // Its messages are those of the passes it makes.
  detail::check_sample_rate(rate, "stream_score_pass");
  check_sink("stream_score_pass", sink);
  detail::stream_divided_in_layout("stream_score_pass", notes, length, harmonics, run_tasks,
                                   detail::DividedPasses{sink, true, restart, sink},
                                   detail::StreamLayout{.piece = detail::piece_samples(harmonics)},
                                   detail::rate_parameters(rate), channel_count(settings));
}

}  // namespace melody
