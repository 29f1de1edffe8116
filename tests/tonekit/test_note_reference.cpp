// Notes at every golden rate against a model of the rules that takes its
// sine and base-2 exponential from MPFR, rounded once to float: the
// library's own sine and exponential play no part in the expected samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "melody.h"
#include "mpfr_reference.h"

namespace melody {
namespace {

using reference::correctly_rounded;
using reference::Function;
using reference::same_result;

// The rules at rate R, step by step in single precision; a bend moves the
// fundamental by 2^(bend / 9830400).
std::vector<float> model_note(std::int32_t note, std::int32_t height, float duration,
                              std::int32_t harmonics, std::int32_t rate, std::int32_t bend = 0) {
  const float r = static_cast<float>(rate);
  const float product = duration * r;
  const auto n = static_cast<std::int32_t>(product);
  std::vector<float> s(static_cast<std::size_t>(n), 0.0F);
  const std::int32_t k = (note - 9) + 12 * height - 48;
  const float x = static_cast<float>(k) / 12.0F;
  const float pitch = correctly_rounded(Function::base2_exponential, x) * 440.0F;
  const float octaves = static_cast<float>(bend) / 9830400.0F;
  const float f0 = pitch * correctly_rounded(Function::base2_exponential, octaves);
  for (std::int32_t h = 1; h <= harmonics; ++h) {
    const float w = (f0 * static_cast<float>(h)) * 6.2831855F;
    const float a = 1.0F / static_cast<float>(h);
    for (std::int32_t j = 0; j < n; ++j) {
      const float phase = (static_cast<float>(j) * w) / r;
      float& sample = s[static_cast<std::size_t>(j)];
      sample = correctly_rounded(Function::sine, phase) * a + sample;
    }
  }
  float peak = 0.0F;
  for (const float v : s) {
    if (std::fabs(v) > peak) peak = std::fabs(v);
  }
  if (peak > 0.0F) {
    for (float& v : s) v = v / peak;
  }
  // The fade: as long as 220 samples at 44100, to the nearest sample.
  const auto fade = static_cast<std::int32_t>(std::lround(220.0 * rate / 44100.0));
  for (std::int32_t i = std::max(0, n - fade); i < n; ++i) {
    float& sample = s[static_cast<std::size_t>(i)];
    sample = sample * (static_cast<float>(i - (n - fade)) / -static_cast<float>(fade) + 1.0F);
  }
  return s;
}

TEST(NoteReference, NotesAtEveryGoldenRateAgreeWithTheModelToTheBit) {
  const struct {
    std::int32_t note;
    std::int32_t height;
    float duration;
    std::int32_t harmonics;
  } notes[] = {
      {9, 4, 0.1F, 8}, {0, 0, 0.25F, 3}, {6, 3, 0.05F, 16}, {11, 8, 0.02F, 8}, {1, 6, 0.003F, 5}};
  for (const std::int32_t rate : {8000, 16000, 22050, 44100, 48000, 96000}) {
    for (const auto& n : notes) {
      const std::vector<float> expected =
          model_note(n.note, n.height, n.duration, n.harmonics, rate);
      const SampleBuffer actual =
          create_note(static_cast<Note>(n.note), static_cast<std::uint8_t>(n.height), n.duration,
                      n.harmonics, SampleRate{rate});
      ASSERT_EQ(actual.size(), expected.size()) << rate;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < actual.size(); ++i) {
        differing += same_result(actual[i], expected[i]) ? 0U : 1U;
      }
      EXPECT_EQ(differing, 0U) << "note " << n.note << " height " << n.height << " at " << rate;
    }
  }
}

// A bent note placed alone, in every renderer's first one, is the model's
// note at the bent pitch: bends up and down, of a cent and of octaves, at
// three rates.
TEST(NoteReference, BentNotesAgreeWithTheModelAtTheirBentPitch) {
  const std::int32_t bends[] = {1,
                                -1,
                                bend_of_cents(100),
                                8191 * 200,
                                -8192 * 200,
                                bend_of_cents(-1200),
                                bend_of_cents(-1200) - 8192 * 1200,
                                8191 * 12700};
  const float duration = 0.02F;
  for (const std::int32_t rate : {8000, 44100, 96000}) {
    RenderSettings settings;
    settings.harmonics = 4;
    settings.rate = SampleRate{rate};
    for (const std::int32_t bend : bends) {
      const std::vector<float> expected = model_note(2, 3, duration, 4, rate, bend);
      const auto n = static_cast<std::int64_t>(expected.size());
      PlacedNote placed{0, n, Note::D, 3, 1.0F};
      placed.bend = bend;
      const SampleBuffer actual = render_score({placed}, n, settings);
      ASSERT_EQ(actual.size(), expected.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < actual.size(); ++i) {
        // Mixed into silence: 0 + 1 * s.
        differing += same_result(actual[i], 0.0F + expected[i]) ? 0U : 1U;
      }
      EXPECT_EQ(differing, 0U) << "bend " << bend << " at " << rate;
    }
  }
}

}  // namespace
}  // namespace melody
