// The instruments' notes: one second of A4 held in a family (its partials
// on the fastest kernel, its envelope scalar), and one drum key's whole
// sound (scalar).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "melody.h"
#include "synthesis/drum_kit.h"
#include "synthesis/timbre_note.h"
#include "synthesis/timbre_table.h"

namespace {

using melody::detail::InstrumentFamily;

// ns per partial-sample, to set beside BM_CreateNote's: the partials a
// family sounds times its samples, release included. The envelope's 2^x,
// one a sample until it settles, is most of the cost of the families with
// few partials.
void BM_TimbreNote(benchmark::State& state) {
  const auto family = static_cast<InstrumentFamily>(state.range(0));
  const melody::detail::Timbre& timbre = melody::detail::timbre_of(family);
  std::size_t partials = 0;
  for (const std::uint16_t level : timbre.levels) partials += level != 0 ? 1U : 0U;
  std::size_t samples = 0;
  for (auto _ : state) {
    const melody::SampleBuffer note =
        melody::detail::render_timbre_note(family, 440.0F, 44100, melody::SampleRate{44100});
    samples = note.size();
    benchmark::DoNotOptimize(note.data());
  }
  state.SetLabel(melody::detail::family_name(family));
  state.counters["per_partial_sample"] = benchmark::Counter(
      static_cast<double>(partials * samples) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimbreNote)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);

// A drum key's sound at 44100, per second of it.
void BM_DrumNote(benchmark::State& state) {
  const auto key = static_cast<std::uint8_t>(state.range(0));
  std::size_t samples = 0;
  for (auto _ : state) {
    const melody::SampleBuffer note =
        melody::detail::render_drum_note(key, melody::SampleRate{44100});
    samples = note.size();
    benchmark::DoNotOptimize(note.data());
  }
  state.SetLabel(melody::detail::drum_group_name(melody::detail::drum_group_of_key(key)));
  state.counters["per_second_of_sound"] = benchmark::Counter(
      static_cast<double>(samples) / 44100.0 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrumNote)
    ->Arg(36)
    ->Arg(38)
    ->Arg(45)
    ->Arg(42)
    ->Arg(49)
    ->Arg(39)
    ->Arg(56)
    ->Unit(benchmark::kMillisecond);

}  // namespace
