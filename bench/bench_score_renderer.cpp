// render_score of long scores of chords against the synthesis of the same
// notes alone: the difference is the mixing, which grows with the output.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "melody.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/score_renderer.h"

namespace {

constexpr std::int32_t harmonics = 4;

// Half-second three-note chords, I-IV-V-I, for `minutes` minutes.
melody::Schedule chord_score(std::int64_t minutes) {
  using melody::Note;
  const std::vector<melody::Pitch> chords[] = {
      {{Note::C, 4}, {Note::E, 4}, {Note::G, 4}},
      {{Note::F, 3}, {Note::A, 3}, {Note::C, 4}},
      {{Note::G, 3}, {Note::B, 3}, {Note::D, 4}},
      {{Note::C, 4}, {Note::E, 4}, {Note::G, 4}},
  };
  std::vector<melody::ScoreEvent> events;
  for (std::int64_t i = 0; i < minutes * 120; ++i) {
    events.push_back({chords[i % 4], 2});
  }
  return melody::schedule_score(events, 0.25);
}

void count_output(benchmark::State& state, const melody::Schedule& score) {
  state.counters["output_s"] = static_cast<double>(score.length) / melody::sample_rate;
  state.counters["notes"] = static_cast<double>(score.notes.size());
  state.SetItemsProcessed(state.iterations() * score.length);
}

void BM_RenderScoreOfChords(benchmark::State& state) {
  const melody::Schedule score = chord_score(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::render_score(score.notes, score.length, harmonics).data());
  }
  count_output(state, score);
}
BENCHMARK(BM_RenderScoreOfChords)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

// Five minutes of them in one channel and in two, the chords spread across
// the pans: two channels mix each note twice.
void BM_RenderScoreOfChordsInChannels(benchmark::State& state) {
  melody::Schedule score = chord_score(5);
  for (std::size_t i = 0; i < score.notes.size(); ++i) {
    score.notes[i].pan = static_cast<std::int8_t>(static_cast<int>(i % 3) * 60 - 60);
  }
  melody::RenderSettings settings;
  settings.harmonics = harmonics;
  settings.channels = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::render_score(score.notes, score.length, settings).data());
  }
  count_output(state, score);
}
BENCHMARK(BM_RenderScoreOfChordsInChannels)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The synthesis of the same notes and nothing else.
void BM_SynthesiseNotesOfChords(benchmark::State& state) {
  const melody::Schedule score = chord_score(state.range(0));
  for (auto _ : state) {
    for (const melody::PlacedNote& note : score.notes) {
      benchmark::DoNotOptimize(
          melody::detail::render_note_samples(note.note, note.height,
                                              static_cast<std::int32_t>(note.length), harmonics)
              .data());
    }
  }
  count_output(state, score);
}
BENCHMARK(BM_SynthesiseNotesOfChords)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

// The part of the difference that is no mixing at all: a zeroed output
// buffer of the score's length, made and freed.
void BM_ZeroedOutputOfChords(benchmark::State& state) {
  const melody::Schedule score = chord_score(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        melody::SampleBuffer(static_cast<std::size_t>(score.length), 0.0F).data());
  }
  count_output(state, score);
}
BENCHMARK(BM_ZeroedOutputOfChords)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);

// The one-hour score on a host's pool of N threads.
void BM_RenderScoreOfChordsOnThreads(benchmark::State& state) {
  const melody::Schedule score = chord_score(60);
  const auto threads = static_cast<unsigned>(state.range(0));
  const melody::TaskRunner pool = [&](std::size_t count,
                                      const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < count; i = next++) {
          task(i);
        }
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        melody::render_score(score.notes, score.length, harmonics, pool).data());
  }
  count_output(state, score);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_RenderScoreOfChordsOnThreads)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

namespace {

void run_in_order(std::size_t count, const std::function<void(std::size_t)>& task) {
  for (std::size_t i = 0; i < count; ++i) {
    task(i);
  }
}

// The bundled Ode to Joy 19 times: 1178 notes, 14 distinct, 10 minutes.
melody::Schedule long_ode_to_joy() {
  const std::vector<melody::ScoreEvent> tune =
      melody::read_score_file(MELODY_EXAMPLES_DIR "/ode_to_joy.txt");
  std::vector<melody::ScoreEvent> events;
  for (int i = 0; i < 19; ++i) {
    events.insert(events.end(), tune.begin(), tune.end());
  }
  return melody::schedule_score(events, 0.25);
}

// What MIDI files hold: four voices, most notes drawn again and again from
// 60 (pitch, length) shapes, one in ten of a length of its own.
melody::Schedule midi_like_score() {
  std::mt19937 random(2027);
  std::vector<melody::PlacedNote> shapes;
  for (int i = 0; i < 60; ++i) {
    shapes.push_back({0, 5512 * (1 + static_cast<std::int64_t>(random() % 6)),
                      static_cast<melody::Note>(random() % 12),
                      static_cast<std::uint8_t>(2 + random() % 4), 0.25F});
  }
  melody::Schedule score;
  for (int voice = 0; voice < 4; ++voice) {
    std::int64_t at = 0;
    for (int i = 0; i < 1000; ++i) {
      melody::PlacedNote note = shapes[random() % shapes.size()];
      if (random() % 10 == 0) {
        note.length = 2000 + static_cast<std::int64_t>(random() % 40000);
      }
      note.start = at;
      at += note.length;
      score.notes.push_back(note);
      score.length = std::max(score.length, at);
    }
  }
  return score;
}

// Argument 1: each distinct note rendered once; 0: every placement rendered,
// as before notes were shared.
void render_on_one_job(benchmark::State& state, const melody::Schedule& score,
                       std::int32_t partials) {
  melody::detail::MixLayout layout;
  layout.share = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(melody::detail::render_score_in_layout(score.notes, score.length,
                                                                    partials, run_in_order, layout)
                                 .data());
  }
  count_output(state, score);
}

void BM_RenderLongOdeToJoy(benchmark::State& state) {
  render_on_one_job(state, long_ode_to_joy(), 32);
}
BENCHMARK(BM_RenderLongOdeToJoy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RenderMidiLike(benchmark::State& state) { render_on_one_job(state, midi_like_score(), 8); }
BENCHMARK(BM_RenderMidiLike)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
