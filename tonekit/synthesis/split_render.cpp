// The render whose pieces other workers make, over the mix plan that
// render_score plans with.
#include <algorithm>  // std::min
#include <cstring>    // std::memset
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>  // std::move
#include <vector>

#include "melody.h"
#include "synthesis/division_bound.h"
#include "synthesis/kernel.h"
#include "synthesis/mix_plan.h"
#include "synthesis/normalise.h"
#include "synthesis/output_memory.h"
#include "synthesis/partials.h"
#include "synthesis/pitch.h"
#include "synthesis/placed_mix.h"
#include "synthesis/sample_rate.h"
#include "synthesis/sounding_notes.h"

namespace melody {

namespace {

// render_score's checks take a runner; the workers are the host's.
void no_tasks(std::size_t /*count*/, const std::function<void(std::size_t)>& /*task*/) {}

// The schedule's notes as they sound: an instrument's or a drum's with
// its sound's length.
std::vector<PlacedNote> checked(const Schedule& schedule, const RenderSettings& settings) {
  // The rate is checked before rate_parameters uses it, and errors carry render_score's name.
  detail::check_sample_rate(settings.rate, "render_score");
  detail::check_render_arguments("render_score", schedule.notes, schedule.length, no_tasks,
                                 channel_count(settings));
  // Returning by value copies the notes before this local goes, so the render doesn't depend on
  // the schedule's own list staying alive.
  std::vector<PlacedNote> lengthened;
  return detail::sounding_notes("render_score", schedule.notes,
                                detail::rate_parameters(settings.rate), lengthened);
}

// A window planned and not yet mixed, and where its pieces go.
struct Window {
  std::size_t number = 0;
  detail::PlannedWindow plan;
  std::vector<float*> samples;            // by new note: its buffer, or the output at its start
  std::vector<char> whole;                // by new note: made here, an instrument's or a drum
  // A note made whole records the index where the next note's pieces begin, which leaves its own
  // range empty.
  std::vector<std::size_t> first_pieces;  // by new note: its first piece
  std::vector<NotePiece> pieces;
  std::vector<std::size_t> piece_owners;  // by piece: its new note
  std::vector<float> peaks;               // by piece
};

}  // namespace

// Makes only the raw partials of one piece. The division and the fade wait for mix_window, because
// both depend on the whole note. The range check subtracts count from length instead of adding it
// to from, so a huge from cannot overflow.
float render_note_piece(const NotePiece& piece, const RenderSettings& settings, float* samples) {
  detail::check_sample_rate(settings.rate, "render_note_piece");
  if (!detail::is_valid_note(piece.note)) {
    throw std::invalid_argument("render_note_piece: invalid note " +
                                std::to_string(static_cast<std::int32_t>(piece.note)));
  }
  // Selects the pieces inside a note a WAV file holds.
  if (!(piece.length >= 0 && piece.length <= max_wav_samples && piece.from >= 0 &&
        piece.count >= 0 && piece.count <= max_piece_samples &&
        piece.from <= piece.length - piece.count)) {
    throw std::invalid_argument("render_note_piece: a piece outside its note");
  }
  const auto count = static_cast<std::size_t>(piece.count);
  // add_partials adds to what is there, so whatever the caller's buffer held must be cleared
  // first.
  std::memset(samples, 0, count * sizeof(float));
  return detail::add_partials(samples, static_cast<std::size_t>(piece.from), count,
                              detail::bent_frequency(piece.note, piece.height, piece.bend),
                              settings.harmonics, detail::fastest_kernel(),
                              detail::rate_parameters(settings.rate).hz);
}

// Members are initialised in the order they are declared: notes must stay before plan, which is
// built from them, and plan before later_starts, which is sized by it.
struct SplitRender::State {
  State(const Schedule& schedule, const RenderSettings& settings, std::int64_t kept_bytes)
      : notes(checked(schedule, settings)),
        harmonics(settings.harmonics),
        rate(detail::rate_parameters(settings.rate)),
        plan(notes, schedule.length, max_piece_samples, true, kept_bytes, channel_count(settings)),
        kernel(detail::fastest_kernel()),
        may_divide(detail::mix_may_exceed_one(notes, schedule.length)),
        later_starts(plan.heard_count() + 1, schedule.length),
        out(detail::silent_output(
            static_cast<std::size_t>(schedule.length * channel_count(settings)))) {
    // Runs backwards to carry the smallest start along. Starts 0, 500, 300 in an output of 1000
    // give 0, 300, 300, 1000; the last entry stands for nothing left to mix.
    for (std::size_t position = plan.heard_count(); position-- > 0;) {
      later_starts[position] = std::min(later_starts[position + 1], plan.placed(position).start);
    }
    // Repeats share one rendering, so three placements of the same 1000-sample note add 1000, not
    // 3000.
    std::vector<char> counted(plan.heard_count(), 0);
    for (std::size_t position = 0; position < plan.heard_count(); ++position) {
      const std::size_t note = plan.store().note_of(position);
      // The pieces' work: the coordinator makes instruments and drums.
      if (counted[note] == 0 && plan.store().shape(note).timbre == 0) {
        counted[note] = 1;
        distinct_samples += plan.store().shape(note).length;
      }
    }
  }

  // Null for a window that is already mixed or was never planned. The pointer survives later
  // planning, since a deque's push_back does not move its elements.
  Window* planned(std::size_t number) {
    for (Window& candidate : windows) {
      if (candidate.number == number) {
        return &candidate;
      }
    }
    return nullptr;
  }

  std::vector<PlacedNote> notes;
  std::int32_t harmonics;
  detail::RateParameters rate;
  detail::MixPlan plan;
  detail::Kernel kernel;
  bool may_divide;
  std::vector<std::int64_t> later_starts;  // by position: the earliest start from it on
  SampleBuffer out;
  std::int64_t distinct_samples = 0;
  // Also the index into later_starts, which final_samples reads.
  std::size_t mixed = 0;  // the placements mixed
  std::size_t windows_planned = 0;
  std::deque<Window> windows;  // planned and not yet mixed, in order
};

SplitRender::SplitRender(const Schedule& schedule, const RenderSettings& settings,
                         std::int64_t kept_bytes)
    : state_(std::make_unique<State>(schedule, settings, kept_bytes)) {}

// Defined here because unique_ptr needs the complete State to destroy it.
SplitRender::~SplitRender() = default;

// Returns false once the plan has no placements left. A window may be planned with no pieces at
// all, for instance when it holds only drums; it still has to be mixed.
bool SplitRender::plan_window(std::int64_t max_bytes, std::size_t max_notes) {
  State& state = *state_;
  Window window;
  // Taken from a running count, not from the deque's size, so numbers stay unique after earlier
  // windows are mixed and dropped.
  window.number = state.windows_planned;
  window.plan = state.plan.plan_window(max_bytes, max_notes);
  if (window.plan.positions.empty()) {
    return false;
  }
  for (std::size_t i = 0; i < window.plan.renderings.size(); ++i) {
    const detail::NewRendering& rendering = window.plan.renderings[i];
    const PlacedNote& shape = state.plan.store().shape(rendering.note);
    if (shape.timbre != 0) {
      // An instrument's note or a drum has no pieces: its envelope follows
      // the division by its whole peak, so the coordinator makes it.
      state.plan.store().samples(rendering.note) =
          detail::render_sounding_note(shape, state.harmonics, state.kernel, state.rate);
      // The null and the empty piece range keep these vectors parallel to the plan's renderings;
      // no piece names this note as its owner, so the null is never offset.
      window.samples.push_back(nullptr);
      window.first_pieces.push_back(window.pieces.size());
      window.whole.push_back(1);
      continue;
    }
    float* samples = nullptr;
    // Such a note is rendered, divided and faded in place in the output, without a buffer of its
    // own.
    if (rendering.in_output) {
      samples = state.out.data() + rendering.start;
    } else {
      SampleBuffer& buffer = state.plan.store().samples(rendering.note);
      // Sized before its address is taken: the pieces write through that pointer until the window
      // is mixed, so the buffer must not be resized meanwhile.
      buffer.resize(static_cast<std::size_t>(shape.length));
      samples = buffer.data();
    }
    window.samples.push_back(samples);
    window.first_pieces.push_back(window.pieces.size());
    window.whole.push_back(0);
    // A note two and a half pieces long gives pieces from 0, one and two piece lengths, the last
    // half as long. A note of length 0 gives none.
    for (std::int64_t from = 0; from < shape.length; from += max_piece_samples) {
      window.pieces.push_back(NotePiece{shape.note, shape.height, shape.length, from,
                                        std::min(max_piece_samples, shape.length - from),
                                        shape.bend});
      window.piece_owners.push_back(i);
    }
  }
  // A peak that is never reported counts as 0 in its note's peak.
  window.peaks.assign(window.pieces.size(), 0.0F);
  // The sample pointers lead into the store and the output, not into the window, so moving it
  // leaves them valid.
  state.windows.push_back(std::move(window));
  ++state.windows_planned;
  return true;
}

// The newest planned window's, so at least one must be planned and unmixed. The reference lasts
// until that window is mixed.
const std::vector<NotePiece>& SplitRender::pieces() const { return state_->windows.back().pieces; }

std::size_t SplitRender::window_number() const { return state_->windows.back().number; }

// Null when the window is no longer waiting or the index is past its pieces. Otherwise the owner's
// first sample plus the piece's offset, so pieces of one note fill separate ranges of one buffer.
float* SplitRender::piece_samples(std::size_t window, std::size_t index) {
  Window* planned = state_->planned(window);
  if (planned == nullptr || index >= planned->pieces.size()) {
    return nullptr;
  }
  return planned->samples[planned->piece_owners[index]] + planned->pieces[index].from;
}

// A peak for a window already mixed, or for an unknown piece, is dropped silently.
void SplitRender::take_peak(std::size_t window, std::size_t index, float peak) {
  Window* planned = state_->planned(window);
  if (planned != nullptr && index < planned->peaks.size()) {
    planned->peaks[index] = peak;
  }
}

// Mixes the oldest planned window, whichever was planned last. All its pieces must be written and
// their peaks taken by then; nothing here waits for them.
void SplitRender::mix_window() {
  State& state = *state_;
  if (state.windows.empty()) {
    return;
  }
  const Window& window = state.windows.front();
  for (std::size_t i = 0; i < window.plan.renderings.size(); ++i) {
    if (window.whole[i] != 0) {
      continue;  // made whole, finished
    }
    const detail::NewRendering& rendering = window.plan.renderings[i];
    const std::int64_t count = state.plan.store().shape(rendering.note).length;
    // Pieces lie in note order, so a note's end where the next one's begin. With first pieces 0,
    // 3, 3 and five pieces, the first note has 0 to 2, the second none and the third 3 and 4.
    const std::size_t end =
        i + 1 < window.first_pieces.size() ? window.first_pieces[i + 1] : window.pieces.size();
    float peak = 0.0F;
    for (std::size_t piece = window.first_pieces[i]; piece < end; ++piece) {
      peak = detail::larger_peak(peak, window.peaks[piece]);
    }
    // One peak divides the whole note; dividing each piece by its own would make the level jump
    // where pieces meet.
    detail::finish_rendering(window.samples[i], count, 0, count, peak, rendering, state.kernel,
                             state.rate.fade_length);
  }
  // The whole output is one stretch: the coordinator mixes on its own.
  const detail::MixTasks tasks =
      state.plan.mix_tasks(window.plan, std::max<std::int64_t>(1, state.plan.length()));
  for (std::size_t task = 0; task < tasks.count(); ++task) {
    state.plan.mix(state.out.data(), tasks, task);
  }
  // The order matters: mixing reads the store's samples, so they are released after it, and
  // `window` refers to the deque's front, so the pop comes last.
  state.plan.release(window.plan);
  state.mixed += window.plan.positions.size();
  state.windows.pop_front();
}

// No placement still to be mixed starts before this frame, so mixing changes nothing earlier. With
// starts 0, 500, 300 and one placement mixed it is 300. The division in finish may still change
// these frames.
std::int64_t SplitRender::final_samples() const { return state_->later_starts[state_->mixed]; }

bool SplitRender::may_divide() const { return state_->may_divide; }

std::int64_t SplitRender::distinct_samples() const { return state_->distinct_samples; }

const SampleBuffer& SplitRender::output() const { return state_->out; }

// Call once, after the last window is mixed: the output is moved out. One peak covers all
// channels, which keeps their balance, and a mix that stays within 1.0 is returned undivided.
SampleBuffer SplitRender::finish() {
  State& state = *state_;
  const float peak = detail::find_peak(state.out.data(), state.out.size(), state.kernel);
  if (peak > 1.0F) {
    detail::divide_by_peak(state.out.data(), state.out.size(), peak, state.kernel);
  }
  return std::move(state.out);
}

}  // namespace melody
