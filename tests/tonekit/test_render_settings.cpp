// The forms that take a RenderSettings are the forms that take its values
// one by one: the same samples and bytes, and the same refusals.
#include <gtest/gtest.h>

#include <cstddef>  // offsetof
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "melody.h"
#include "support/same_bits.h"
#include "support/temp_dir.h"

namespace melody {
namespace {

using testing_support::same_bits;

// Runs the tasks in order on the calling thread and returns after the last, so results don't
// depend on scheduling and an exception in a task goes straight to the caller.
void run_here(std::size_t count, const std::function<void(std::size_t)>& task) {
  for (std::size_t i = 0; i < count; ++i) task(i);
}

// Hands stream a sink that appends each block in the order of arrival, so comparing the result
// with a whole buffer also shows up a block that is lost, repeated or out of order. The sink
// refers to the local out, so stream has to finish its calls before it returns.
SampleBuffer streamed(const std::function<void(const SampleSink&)>& stream) {
  SampleBuffer out;
  stream([&](const float* samples, std::size_t count) {
    out.insert(out.end(), samples, samples + count);
  });
  return out;
}

// The buffer whole, made from separate harmonics and rate, is the yardstick for the settings forms
// of render_score and stream_score and for the two-pass stream.
TEST(RenderSettings, GiveWhatTheHarmonicsAndTheRateApartGive) {
  // Overlapping notes whose gains pass 1, so that the mix is divided, and
  // a note long enough to be rendered in pieces.
  const std::vector<PlacedNote> notes = {
      {0, 9000, Note::A, 3, 0.9F}, {500, 7000, Note::E, 4, 0.8F}, {3000, 300000, Note::C, 2, 1.0F}};
  // The last note ends at 3000 + 300000 = 303000, so no note is cut and 7000 samples of silence
  // follow.
  const std::int64_t length = 310000;
  const TaskRunner serial = run_here;
  for (const std::int32_t hz : {8000, 22050, 44100, 192000}) {
    for (const std::int32_t harmonics : {1, 7}) {
      const SampleRate rate{hz};
      const RenderSettings settings{harmonics, rate};
      SCOPED_TRACE(std::to_string(hz) + " Hz, " + std::to_string(harmonics) + " harmonics");
      EXPECT_TRUE(same_bits(create_note(Note::F_sharp, 5, 0.05F, settings),
                            create_note(Note::F_sharp, 5, 0.05F, harmonics, rate)));
      const SampleBuffer whole = render_score(notes, length, harmonics, rate);
      EXPECT_TRUE(same_bits(render_score(notes, length, settings), whole));
      EXPECT_TRUE(same_bits(render_score(notes, length, settings, serial), whole));
      EXPECT_TRUE(same_bits(streamed([&](const SampleSink& sink) {
                              stream_score(notes, length, settings, serial, sink);
                            }),
                            whole));
      const SampleSink nowhere = [](const float*, std::size_t) {};
      // The first pass divides by 1, throws its samples away and is run for the peak it returns.
      const float peak = stream_score_pass(notes, length, settings, serial, nowhere, 1.0F);
      EXPECT_EQ(peak, stream_score_pass(notes, length, harmonics, rate, serial, nowhere, 1.0F));
      // Without a peak above 1 the second pass would divide by nothing that matters, and its match
      // with whole would prove little.
      ASSERT_GT(peak, 1.0F);
      EXPECT_TRUE(same_bits(streamed([&](const SampleSink& sink) {
                              stream_score_pass(notes, length, settings, serial, sink, peak);
                            }),
                            whole));
      EXPECT_EQ(encode_wav_file(whole, settings), encode_wav_file(whole, rate));
      EXPECT_EQ(wav_header(12345, settings), wav_header(12345, rate));
    }
  }
  // The default settings are the forms without a rate, at one partial.
  EXPECT_TRUE(
      same_bits(create_note(Note::B, 4, 0.1F, RenderSettings{}), create_note(Note::B, 4, 0.1F, 1)));
  EXPECT_EQ(wav_header(7, RenderSettings{}), wav_header(7));
}

// Hosts built against one library pass the struct to the next: its size
// and its fields' places never change.
TEST(RenderSettings, KeepTheirSizeAndLayout) {
  // Compile-time checks, so a moved field stops the build. The reserved words fill bytes 20 to 32,
  // and a new field has to come out of them if the size is to hold.
  static_assert(sizeof(RenderSettings) == 32);
  static_assert(offsetof(RenderSettings, harmonics) == 0);
  static_assert(offsetof(RenderSettings, rate) == 4);
  static_assert(offsetof(RenderSettings, channels) == 8);
  static_assert(offsetof(RenderSettings, performance) == 12);
  static_assert(offsetof(RenderSettings, instruments) == 16);
  static_assert(offsetof(RenderSettings, reserved) == 20);
  // Naming just the harmonics and the rate must leave the other fields zero, whatever the caller's
  // stack held before.
  const RenderSettings settings{7, SampleRate{8000}};
  EXPECT_EQ(settings.channels, 0);
  EXPECT_EQ(settings.performance, 0);
  EXPECT_EQ(settings.instruments, 0);
  for (const std::int32_t word : settings.reserved) {
    EXPECT_EQ(word, 0);
  }
}

TEST(RenderSettings, SaveAudioWritesTheFileOfTheRateApart) {
  const testing_support::TempDir dir;
  // The samples have 3 harmonics while settings keeps its default of one, so equal files also show
  // that the harmonics have no say in saving. The rate of 48000 differs from the default, so a
  // form that ignored it would write another header.
  const SampleBuffer samples = create_note(Note::G, 4, 0.02F, 3, SampleRate{48000});
  RenderSettings settings;
  settings.rate = SampleRate{48000};
  save_audio(dir.file("settings.wav"), samples, settings);
  save_audio(dir.file("rate.wav"), samples, SampleRate{48000});
  EXPECT_EQ(testing_support::read_bytes(dir.file("settings.wav")),
            testing_support::read_bytes(dir.file("rate.wav")));
}

TEST(RenderSettings, RatesOutside8000To192000AreRefusedInTheSameWords) {
  const testing_support::TempDir dir;
  const SampleBuffer samples(10, 0.0F);
  const SampleSink nowhere = [](const float*, std::size_t) {};
  // Each name is both a label and the prefix expected in the message. The scores are empty and of
  // length 0, so the rate has to be checked even when there is nothing to render.
  const std::vector<std::pair<std::string, std::function<void(const RenderSettings&)>>> forms = {
      {"create_note", [](const RenderSettings& s) { create_note(Note::A, 4, 0.1F, s); }},
      {"encode_wav_file", [&](const RenderSettings& s) { encode_wav_file(samples, s); }},
      {"wav_header", [](const RenderSettings& s) { wav_header(10, s); }},
      {"save_audio", [&](const RenderSettings& s) { save_audio(dir.file("x.wav"), samples, s); }},
      {"render_score", [](const RenderSettings& s) { render_score({}, 0, s); }},
      {"stream_score", [&](const RenderSettings& s) { stream_score({}, 0, s, run_here, nowhere); }},
      {"stream_score_pass",
       [&](const RenderSettings& s) { stream_score_pass({}, 0, s, run_here, nowhere, 1.0F); }},
  };
  // 7999 and 192001 are the nearest rates outside the limits.
  for (const std::int32_t hz : {7999, 192001, 0}) {
    for (const auto& [name, form] : forms) {
      try {
        form(RenderSettings{4, SampleRate{hz}});
        // Reached when nothing was thrown. It doesn't end the test, so the remaining forms and
        // rates are still tried.
        ADD_FAILURE() << name << " took " << hz;
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  name + ": sample rate " + std::to_string(hz) + " is outside 8000 to 192000");
      }
    }
  }
}

}  // namespace
}  // namespace melody
