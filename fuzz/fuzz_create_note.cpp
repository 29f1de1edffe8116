// Any note, height, duration and partial count (the duration and count
// bounded to keep runs short): no crash, the truncated sample count,
// samples in [-1, 1] unless NaN, and a target left alone on failure.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "melody.h"

namespace {

// Takes the next sizeof(T) bytes off the input and moves data and size past them. When fewer are
// left, the remaining bytes of the value stay zero, so short input is still valid input: two bytes
// left for a float fill its first two bytes. The test on n keeps memcpy from being called with no
// bytes, when data may be null.
template <typename T>
T take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof(T) ? size : sizeof(T);
  if (n != 0) {
    std::memcpy(&value, data, n);
  }
  data += n;
  size -= n;
  return value;
}

void check(bool condition) {
  // Aborts instead of using assert, so the check also holds in builds with NDEBUG.
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto note = static_cast<melody::Note>(take<std::int32_t>(data, size));
  const auto height = take<std::uint8_t>(data, size);
  float duration = take<float>(data, size);
  // The remainder keeps the sign, so counts run from -39 to 39. Zero and negative counts must not
  // throw either.
  const auto harmonics = static_cast<std::int32_t>(take<std::int8_t>(data, size) % 40);
  if (std::isfinite(duration) && std::fabs(duration) > 0.02F) {
    // NaN and infinities pass by unbounded, to reach the count check below.
    duration = std::fmod(duration, 0.02F);  // at most 882 samples
  }
  const bool valid_note =
      static_cast<std::int32_t>(note) >= 0 && static_cast<std::int32_t>(note) <= 11;
  const float product = duration * 44100.0F;
  // Truncation towards zero makes a product of -0.5 a valid count of 0, while -1.0 is already
  // invalid. NaN fails both comparisons.
  const bool valid_count = product > -1.0F && product < 2147483648.0F;

  const melody::SampleBuffer before = {0.25F, -0.5F};
  melody::SampleBuffer target = before;
  try {
    melody::append_note(target, note, height, duration, harmonics);
  } catch (const std::invalid_argument&) {
    check(!valid_note && target == before);
    return 0;
  } catch (const std::length_error&) {
    // Requiring a valid note here means that, when note and duration are both bad, the note must
    // be the one reported.
    check(valid_note && !valid_count && target == before);
    return 0;
  }
  check(valid_note && valid_count);
  const melody::SampleBuffer note_samples = melody::create_note(note, height, duration, harmonics);
  check(note_samples.size() == static_cast<std::size_t>(static_cast<std::int32_t>(product)));
  check(target.size() == before.size() + note_samples.size());
  // Comparing bytes lets NaN samples match, which == on floats would not.
  check(note_samples.empty() || std::memcmp(target.data() + before.size(), note_samples.data(),
                                            note_samples.size() * sizeof(float)) == 0);
  for (const float sample : note_samples) {
    check(std::isnan(sample) || (sample >= -1.0F && sample <= 1.0F));
  }
  return 0;
}
