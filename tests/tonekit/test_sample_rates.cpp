// tonekit at sample rates other than 44100: the rules at rate R, the limits,
// and the forms without a rate being the forms at 44100.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>  // std::llabs
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "math/sine.h"
#include "melody.h"
#include "support/reference_note.h"
#include "support/same_bits.h"
#include "support/temp_dir.h"
#include "synthesis/kernel.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// A task runner without threads: tasks 0 to count - 1 run in order on the caller's thread, and all
// are done when it returns.
void run_here(std::size_t count, const std::function<void(std::size_t)>& task) {
  for (std::size_t i = 0; i < count; ++i) task(i);
}

using testing_support::reference_note;
using testing_support::same_bits;

// The table is 220 * R / 44100 rounded to nearest: 48000 gives 239.46 and so 239, while 96000
// gives 478.91 and so 479.
TEST(SampleRates, FadeIsAsLongAs220SamplesAt44100ToTheNearestSample) {
  const struct {
    std::int32_t rate;
    std::int32_t fade;
  } cases[] = {{8000, 40},   {11025, 55},  {16000, 80},  {22050, 110}, {32000, 160},
               {44100, 220}, {48000, 239}, {88200, 440}, {96000, 479}, {192000, 958}};
  for (const auto& c : cases) {
    EXPECT_EQ(fade_sample_count(SampleRate{c.rate}), c.fade) << c.rate;
  }
  // At every rate the fade is within half a sample of 220 * R / 44100, and
  // never exactly half a sample off.
  for (std::int32_t rate = min_sample_rate; rate <= max_sample_rate; ++rate) {
    // The distance from the exact fade, scaled by 44100 to stay in integers. At 48000 it is 239 *
    // 44100 - 220 * 48000 = -20100, and twice that is below 44100, so the fade is less than half a
    // sample off. A tie would need 22 * R to be an odd multiple of 2205, which an even number
    // can't be, so no rule for ties is needed.
    const std::int64_t off =
        std::int64_t{fade_sample_count(SampleRate{rate})} * 44100 - std::int64_t{220} * rate;
    // ASSERT stops at the first bad rate; EXPECT could print a failure for each of the many rates
    // in the loop.
    ASSERT_LT(std::llabs(2 * off), 44100) << rate;
  }
}

// The cases pin truncation toward zero: 0.125 s at 44100 is 5512.5 samples and gives 5512, and
// -0.0001 s at 8000 is -0.8 and gives 0, not a refusal. The last case, 1920000000 samples, is
// still below 2^31.
TEST(SampleRates, NotesLastTheDurationTimesTheRateTruncated) {
  const struct {
    float duration;
    std::int32_t rate;
    std::int32_t count;
  } cases[] = {
      {0.125F, 8000, 1000},
      {0.1F, 16000, 1600},
      {1.0F, 22050, 22050},
      {0.5F, 48000, 24000},
      {0.001F, 8000, 8},
      {0.0001F, 8000, 0},
      {0.125F, 44100, 5512},
      {2.0F, 192000, 384000},
      {1.0F / 3.0F, 96000, 32000},
      {-0.0001F, 8000, 0},
      {10000.0F, 192000, 1920000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note_sample_count(c.duration, SampleRate{c.rate}), c.count)
        << c.duration << " s at " << c.rate;
  }
  // Past 2^31 samples, sooner at higher rates: 11184.8 s at 192000.
  EXPECT_EQ(note_sample_count(11185.0F, SampleRate{192000}), -1);
  // The same duration is about 493 million samples here, so the refusal above comes from the
  // sample count and not from the seconds.
  EXPECT_GT(note_sample_count(11185.0F, SampleRate{44100}), 0);
  // A duration that can't be a count gives -1 instead of an exception. -1.0 s is -8000 samples and
  // is refused, unlike the tiny negative duration above, which truncates to 0.
  for (const float bad : {std::nanf(""), std::numeric_limits<float>::infinity(), -1.0F}) {
    EXPECT_EQ(note_sample_count(bad, SampleRate{8000}), -1) << bad;
  }
}

// One reference per note and rate is compared bit for bit with create_note and then with each
// kernel called directly, so a vector kernel may not differ from the scalar one even in its last
// bit. The note of 0.002 s has 16 samples at 8000, where the fade is 40, and 384 at 192000, where
// it is 958.
TEST(SampleRates, NotesFollowTheRulesAtEveryRateOnEveryKernel) {
  const struct {
    Note note;
    std::uint8_t height;
    float duration;
    std::int32_t harmonics;
  } notes[] = {
      {Note::A, 4, 0.05F, 8},        {Note::C, 0, 0.3F, 1},   {Note::F_sharp, 6, 0.1F, 33},
      {Note::B, 8, 0.02F, 8},        {Note::E, 3, 0.002F, 4},  // shorter than every fade
      {Note::G_sharp, 5, 0.04F, 12},
  };
  for (const std::int32_t rate : {8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000}) {
    const SampleRate at{rate};
    for (const auto& n : notes) {
      // The reference takes its fade length from fade_sample_count, so a wrong fade length would
      // not show here; the fade test above is what pins it.
      const SampleBuffer expected =
          reference_note(n.note, n.height, n.duration, n.harmonics, rate, fade_sample_count(at));
      EXPECT_TRUE(same_bits(create_note(n.note, n.height, n.duration, n.harmonics, at), expected))
          << rate << " Hz, note " << static_cast<int>(n.note) << n.height;
      for (const Kernel kernel : {Kernel::scalar, Kernel::portable, Kernel::avx2, Kernel::avx512}) {
        // The AVX kernels need a processor with those instructions, so a kernel that can't run on
        // this machine is passed over and the test still succeeds.
        if (!runs_here(kernel)) continue;
        EXPECT_TRUE(
            same_bits(render_note_samples(n.note, n.height, note_sample_count(n.duration, at),
                                          n.harmonics, kernel, rate_parameters(at)),
                      expected))
            << rate << " Hz on kernel " << static_cast<int>(kernel);
      }
    }
  }
}

TEST(SampleRates, PartialsAboveHalfTheRateStayIn) {
  // B8 is 7902 Hz: at 8000 every partial lies above 4000 Hz, and still
  // sounds, so the note is not silent and differs from a single partial.
  const SampleBuffer full = create_note(Note::B, 8, 0.05F, 8, SampleRate{8000});
  const SampleBuffer first = create_note(Note::B, 8, 0.05F, 1, SampleRate{8000});
  ASSERT_EQ(full.size(), 400U);
  float peak = 0.0F;
  for (const float x : full) peak = std::max(peak, std::fabs(x));
  // The note is scaled so that its loudest sample is exactly 1, folded partials included.
  EXPECT_EQ(peak, 1.0F);
  EXPECT_FALSE(same_bits(full, first));
}

TEST(SampleRates, TheFormsAt44100AreTheFormsWithoutARate) {
  const SampleRate standard{44100};
  EXPECT_TRUE(
      same_bits(create_note(Note::D, 5, 0.3F, 9, standard), create_note(Note::D, 5, 0.3F, 9)));
  // The last two durations stand on either side of 2^31 samples: 48695 s is 2147449500 samples and
  // 48696 s is 2147493600, so the forms are also compared where the count is refused.
  for (const float duration : {0.0F, 0.125F, 1.0F, 3.3F, 48695.0F, 48696.0F}) {
    EXPECT_EQ(note_sample_count(duration, standard), note_sample_count(duration)) << duration;
  }
  const SampleBuffer samples = create_note(Note::C, 4, 0.01F, 3);
  EXPECT_EQ(encode_wav_file(samples, standard), encode_wav_file(samples));
  EXPECT_EQ(wav_header(12345, standard), wav_header(12345));
  const std::vector<ScoreEvent> events = {
      {{{Note::C, 4}, {Note::E, 4}}, 2}, {{}, 1}, {{{Note::G, 3}}, 3}};
  const Schedule placed = schedule_score(events, 0.1, standard);
  const Schedule plain = schedule_score(events, 0.1);
  EXPECT_EQ(placed.length, plain.length);
  // The loop below indexes both lists by the size of one, so unequal sizes have to end the test
  // first.
  ASSERT_EQ(placed.notes.size(), plain.notes.size());
  for (std::size_t i = 0; i < placed.notes.size(); ++i) {
    EXPECT_EQ(placed.notes[i].start, plain.notes[i].start);
    EXPECT_EQ(placed.notes[i].length, plain.notes[i].length);
  }
  EXPECT_TRUE(same_bits(render_score(plain.notes, plain.length, 5, standard),
                        render_score(plain.notes, plain.length, 5)));
}

// Copies four bytes out of the header, so a mismatch is printed byte by byte. The offset must be
// at most 40 to stay inside the 44 bytes.
std::vector<std::uint8_t> header_field(const std::array<std::uint8_t, 44>& header, int offset) {
  return {header.begin() + offset, header.begin() + offset + 4};
}

// Offset 24 holds the sample rate and offset 28 the bytes per second, both with the low byte
// first. One 16-bit channel takes 2 bytes a sample: 22050 is 0x5622, stored as 22 56, and its byte
// rate 44100 is 0xAC44, stored as 44 AC.
TEST(SampleRates, WavHeaderCarriesTheRateAndTwiceItAsTheByteRate) {
  using testing::ElementsAre;
  const struct {
    std::int32_t rate;
    std::vector<std::uint8_t> rate_bytes;
    std::vector<std::uint8_t> byte_rate_bytes;
  } cases[] = {
      {8000, {0x40, 0x1F, 0x00, 0x00}, {0x80, 0x3E, 0x00, 0x00}},
      {22050, {0x22, 0x56, 0x00, 0x00}, {0x44, 0xAC, 0x00, 0x00}},
      {44100, {0x44, 0xAC, 0x00, 0x00}, {0x88, 0x58, 0x01, 0x00}},
      {48000, {0x80, 0xBB, 0x00, 0x00}, {0x00, 0x77, 0x01, 0x00}},
      {192000, {0x00, 0xEE, 0x02, 0x00}, {0x00, 0xDC, 0x05, 0x00}},
  };
  for (const auto& c : cases) {
    const auto header = wav_header(1000, SampleRate{c.rate});
    EXPECT_EQ(header_field(header, 24), c.rate_bytes) << c.rate;
    EXPECT_EQ(header_field(header, 28), c.byte_rate_bytes) << c.rate;
    // Everything else is the file at 44100.
    auto standard = wav_header(1000);
    // Both rate fields, checked just above, are copied over those of the 44100 header, so the
    // comparison that follows covers the other 36 bytes.
    std::copy(header.begin() + 24, header.begin() + 32, standard.begin() + 24);
    EXPECT_EQ(header, standard) << c.rate;
  }
  // The limit stays in samples at every rate.
  EXPECT_NO_THROW(wav_header(max_wav_samples, SampleRate{8000}));
  EXPECT_THROW(wav_header(max_wav_samples + 1, SampleRate{8000}), std::length_error);
  EXPECT_THROW(wav_header(max_wav_samples + 1, SampleRate{192000}), std::length_error);
  const SampleBuffer samples = create_note(Note::A, 4, 0.01F, 2, SampleRate{16000});
  const std::vector<std::uint8_t> file = encode_wav_file(samples, SampleRate{16000});
  const auto header = wav_header(static_cast<std::int64_t>(samples.size()), SampleRate{16000});
  // Must come before the comparison below, which reads 44 bytes from file without checking its
  // length.
  ASSERT_EQ(file.size(), 44 + 2 * samples.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  const testing_support::TempDir dir;
  save_audio(dir.file("a.wav"), samples, SampleRate{16000});
  const std::string written = testing_support::read_bytes(dir.file("a.wav"));
  // The form of std::equal with four iterators also compares the lengths. The cast is needed
  // because char may be signed, when the byte 0xFF would read as -1 and not equal 255.
  EXPECT_TRUE(std::equal(file.begin(), file.end(), written.begin(), written.end(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

// One unit is 0.25 s, or 4000 samples at 16000. The first note takes two units, 8000 samples; the
// rest adds one unit but no note, so the second note starts at 12000 and the score ends at 16000.
TEST(SampleRates, ScoresArePlacedAtTheRate) {
  const std::vector<ScoreEvent> events = {{{{Note::C, 4}}, 2}, {{}, 1}, {{{Note::E, 4}}, 1}};
  const Schedule schedule = schedule_score(events, 0.25, SampleRate{16000});
  ASSERT_EQ(schedule.notes.size(), 2U);
  EXPECT_EQ(schedule.notes[0].start, 0);
  EXPECT_EQ(schedule.notes[0].length, 8000);
  EXPECT_EQ(schedule.notes[1].start, 12000);
  EXPECT_EQ(schedule.notes[1].length, 4000);
  EXPECT_EQ(schedule.length, 16000);
  // The limit stays max_wav_samples samples, a longer time at a lower
  // rate: 268435 s fits at 8000 (2147480064 samples, the float product),
  // 268436 s does not, and at 44100 neither does.
  EXPECT_EQ(schedule_score({{{{Note::C, 4}}, 268435}}, 1.0, SampleRate{8000}).length, 2147480064);
  EXPECT_THROW(schedule_score({{{{Note::C, 4}}, 268436}}, 1.0, SampleRate{8000}),
               std::length_error);
  EXPECT_THROW(schedule_score({{{{Note::C, 4}}, 268435}}, 1.0), std::length_error);
}

TEST(SampleRates, RenderedScoresTakeTheNotesAtTheRate) {
  const SampleRate rate{22050};
  // A lone note at gain 1 is create_note's note; two in a row are both.
  const std::vector<PlacedNote> notes = {{0, 5000, Note::A, 4, 1.0F},
                                         {5000, 3000, Note::C, 5, 1.0F}};
  const SampleBuffer mixed = render_score(notes, 8000, 6, rate);
  // create_note takes seconds, so the sample count is divided by the rate. Rounding in the float
  // division could lose a sample to truncation, which is why the size is asserted before the
  // buffers are joined.
  SampleBuffer expected = create_note(Note::A, 4, 5000.0F / 22050.0F, 6, rate);
  ASSERT_EQ(expected.size(), 5000U);
  const SampleBuffer second = create_note(Note::C, 5, 3000.0F / 22050.0F, 6, rate);
  ASSERT_EQ(second.size(), 3000U);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(same_bits(mixed, expected));
  // And a note long enough to be rendered in pieces is the same note.
  const std::vector<PlacedNote> long_note = {{0, 600000, Note::E, 2, 1.0F}};
  EXPECT_TRUE(same_bits(render_score(long_note, 600000, 3, rate),
                        create_note(Note::E, 2, 600000.0F / 22050.0F, 3, rate)));
}

// From sample 20000 to 31000 the three notes sound together with gains adding up to 2.7. Both ways
// of streaming must give the samples of render_score: stream_score in one call, and
// stream_score_pass in two, where the first finds the peak and the second divides by it.
TEST(SampleRates, StreamedScoresAreTheRenderedScoresAtTheRate) {
  const SampleRate rate{16000};
  // Overlapping notes whose gains add up beyond 1, so the mix is divided.
  const std::vector<PlacedNote> notes = {{0, 40000, Note::A, 3, 0.9F},
                                         {1000, 30000, Note::E, 4, 0.8F},
                                         {20000, 700000, Note::C, 2, 1.0F}};
  const TaskRunner serial = run_here;
  const SampleBuffer whole = render_score(notes, 720000, 4, rate);
  SampleBuffer streamed;
  stream_score(notes, 720000, 4, rate, serial, [&](const float* samples, std::size_t count) {
    streamed.insert(streamed.end(), samples, samples + count);
  });
  EXPECT_TRUE(same_bits(streamed, whole));
  // Filled by the second call of stream_score_pass, the one that divides by peak; the samples of
  // the first call go to an empty sink.
  SampleBuffer first_pass;
  const float peak = stream_score_pass(
      notes, 720000, 4, rate, serial, [](const float*, std::size_t) {}, 1.0F);
  ASSERT_GT(peak, 1.0F);
  stream_score_pass(
      notes, 720000, 4, rate, serial,
      [&](const float* samples, std::size_t count) {
        first_pass.insert(first_pass.end(), samples, samples + count);
      },
      peak);
  EXPECT_TRUE(same_bits(first_pass, whole));
  // The form without a rate has to differ, or the matches above could come from renderers that all
  // ignore the rate.
  EXPECT_FALSE(same_bits(whole, render_score(notes, 720000, 4)));
}

TEST(SampleRates, EveryFormRefusesRatesOutside8000To192000) {
  const testing_support::TempDir dir;
  const SampleBuffer samples(10, 0.0F);
  // Each name is the prefix expected in the message, so an error that names some other function
  // fails. The arguments besides the rate are acceptable, as the loop over 8000 and 192000 at the
  // end shows.
  const std::vector<std::pair<std::string, std::function<void(SampleRate)>>> forms = {
      {"create_note", [](SampleRate r) { create_note(Note::A, 4, 0.1F, 1, r); }},
      {"note_sample_count", [](SampleRate r) { note_sample_count(0.1F, r); }},
      {"fade_sample_count", [](SampleRate r) { fade_sample_count(r); }},
      {"encode_wav_file", [&](SampleRate r) { encode_wav_file(samples, r); }},
      {"wav_header", [](SampleRate r) { wav_header(10, r); }},
      {"save_audio", [&](SampleRate r) { save_audio(dir.file("x.wav"), samples, r); }},
      {"schedule_score", [](SampleRate r) { schedule_score({}, 0.25, r); }},
      {"render_score", [](SampleRate r) { render_score({}, 0, 1, r); }},
      {"stream_score",
       [](SampleRate r) { stream_score({}, 0, 1, r, run_here, [](const float*, std::size_t) {}); }},
      {"stream_score_pass",
       [](SampleRate r) {
         stream_score_pass(
             {}, 0, 1, r, run_here, [](const float*, std::size_t) {}, 1.0F);
       }},
  };
  // Besides the nearest rates outside the limits, -8000 would pass a check made on the magnitude,
  // and the extremes of the type could overflow in arithmetic done before the check.
  for (const std::int32_t rate : {7999, 192001, 0, -8000, int_max, int_min}) {
    for (const auto& [name, form] : forms) {
      try {
        form(SampleRate{rate});
        ADD_FAILURE() << name << " took " << rate;
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  name + ": sample rate " + std::to_string(rate) + " is outside 8000 to 192000");
      }
    }
  }
  // The refused save_audio calls must not have created the file. This has to stand before the next
  // loop, whose accepted rates do write it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
  // Both limits are themselves accepted.
  for (const std::int32_t rate : {8000, 192000}) {
    for (const auto& [name, form] : forms) {
      EXPECT_NO_THROW(form(SampleRate{rate})) << name << " at " << rate;
    }
  }
}

}  // namespace
}  // namespace melody::detail
