#include "audio/wav_encoder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>   // std::memcpy
#include <iostream>  // std::cerr, for the one diagnostic line
#include <stdexcept>
#include <string>

#include "melody.h"

namespace melody::detail {

namespace {

constexpr std::uint32_t fmt_chunk_size = 16;
constexpr std::uint16_t pcm_format_tag = 1;
constexpr auto bytes_per_sample = static_cast<std::uint32_t>(::melody::wav_bytes_per_sample);

std::uint8_t* put_u16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFFU);
  out[1] = static_cast<std::uint8_t>(value >> 8U);
  return out + 2;
}

std::uint8_t* put_u32(std::uint8_t* out, std::uint32_t value) {
  out = put_u16(out, static_cast<std::uint16_t>(value & 0xFFFFU));
  return put_u16(out, static_cast<std::uint16_t>(value >> 16U));
}

std::uint8_t* put_tag(std::uint8_t* out, const char (&tag)[5]) { return std::copy_n(tag, 4, out); }

void report_size_error(const AudioClip& clip) {
  if (clip.report_errors) {
    std::cerr << "ERROR: Incorrect file or data chunk size.\n";
    std::cerr.flush();
  }
}

bool channels_long_enough(const AudioClip& clip, std::size_t frames) {
  return std::all_of(clip.channels.begin(), clip.channels.end(),
                     [frames](const SampleBuffer& channel) { return channel.size() >= frames; });
}

// The two size fields of a PCM file of `frames` frames of `channel_count`
// samples of `depth` bits, whose sizes wav_sizes_fit() has checked.
// Unsigned 32-bit throughout; 20 + 16 = "WAVE", the fmt chunk's header and
// body less its size field, so riff_size = 36 + data_size.
struct WavSizes {
  std::uint32_t data_size;
  std::uint32_t riff_size;
};

WavSizes wav_sizes(std::uint32_t channel_count, std::uint32_t frames, std::uint32_t depth) {
  assert(depth == 16 && wav_sizes_fit(frames, channel_count));
  const std::uint32_t data_size = frames * ((channel_count * depth) / 8U);
  return {data_size, 20U + fmt_chunk_size + data_size};
}

// The 44-byte header of a PCM file of `frames` frames of `channel_count`
// samples of `depth` bits, whose sizes wav_sizes_fit() has checked.
// Unsigned 32-bit throughout. Returns the end of the header.
std::uint8_t* put_header(std::uint8_t* out, std::uint32_t channel_count, std::uint32_t frames,
                         std::uint32_t sample_rate, std::uint32_t depth) {
  const WavSizes sizes = wav_sizes(channel_count, frames, depth);
  const std::uint32_t byte_rate = (sample_rate * channel_count * depth) / 8U;
  const std::uint32_t block_align = (depth / 8U) * channel_count;
  out = put_tag(out, "RIFF");
  out = put_u32(out, sizes.riff_size);
  out = put_tag(out, "WAVE");
  out = put_tag(out, "fmt ");
  out = put_u32(out, fmt_chunk_size);
  out = put_u16(out, pcm_format_tag);
  out = put_u16(out, static_cast<std::uint16_t>(channel_count & 0xFFFFU));
  out = put_u32(out, sample_rate);
  out = put_u32(out, byte_rate);
  out = put_u16(out, static_cast<std::uint16_t>(block_align & 0xFFFFU));
  out = put_u16(out, static_cast<std::uint16_t>(depth & 0xFFFFU));
  out = put_tag(out, "data");
  return put_u32(out, sizes.data_size);
}

// The common case as one flat, indexed loop that the compiler vectorises.
void put_mono_samples(const float* samples, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint16_t>(sample_to_pcm16(samples[i]));
    out[2 * i] = static_cast<std::uint8_t>(value & 0xFFU);
    out[2 * i + 1] = static_cast<std::uint8_t>(value >> 8U);
  }
}

}  // namespace

void check_wav_rate(SampleRate rate, const char* function) {
  if (!is_supported_sample_rate(rate.hz)) {
    throw std::invalid_argument(std::string(function) + ": sample rate " + std::to_string(rate.hz) +
                                " is outside " + std::to_string(min_sample_rate) + " to " +
                                std::to_string(max_sample_rate));
  }
}

std::int16_t sample_to_pcm16(float sample) {
  // Comparisons with NaN are false, so NaN passes the clamp.
  const float upper_clamped = sample > 1.0F ? 1.0F : sample;
  const float clamped = upper_clamped < -1.0F ? -1.0F : upper_clamped;
  const float scaled = clamped * 32767.0F;  // float product, |scaled| <= 32767
  // NaN becomes 0 before the conversion, which is only defined for numbers.
  const float number = scaled == scaled ? scaled : 0.0F;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(number));
}

std::int32_t sample_to_pcm24(float sample) {
  const float upper_clamped = sample > 1.0F ? 1.0F : sample;
  const float clamped = upper_clamped < -1.0F ? -1.0F : upper_clamped;
  // 8388607 = 2^23 - 1 is exact in single precision; |scaled| <= 8388607.
  const float scaled = clamped * 8388607.0F;
  const float number = scaled == scaled ? scaled : 0.0F;
  return static_cast<std::int32_t>(number);
}

bool wav_sizes_fit(std::uint64_t frames, std::uint64_t channel_count) {
  // The RIFF size, 36 + data size, must fit in 32 bits; 36 = "WAVE" plus
  // the fmt chunk (8 + 16) plus the data chunk header (8).
  constexpr std::uint64_t max_data_size = UINT32_MAX - (wav_header_size - 8);
  if (channel_count > UINT16_MAX) {
    return false;
  }
  const std::uint64_t samples_limit = max_data_size / bytes_per_sample;
  return channel_count == 0 || frames <= samples_limit / channel_count;
}

bool encode_wav(const AudioClip& clip, ByteList& bytes) {
  const std::size_t frames = clip.channels.empty() ? 0 : clip.channels.front().size();
  if (clip.bit_depth != 16 || !clip.text_chunk.empty() || !channels_long_enough(clip, frames)) {
    return false;
  }
  const std::size_t channel_count = clip.channels.size();
  if (!wav_sizes_fit(frames, channel_count)) {
    report_size_error(clip);
    return false;
  }

  // All sizes fit in 32 bits now. Unsigned 32-bit throughout.
  const auto k = static_cast<std::uint32_t>(channel_count);
  const auto n = static_cast<std::uint32_t>(frames);
  const auto depth = static_cast<std::uint32_t>(clip.bit_depth);
  const auto [data_size, riff_size] = wav_sizes(k, n, depth);

  const std::size_t entry_size = bytes.size();
  bytes.resize(entry_size + wav_header_size + data_size);
  std::uint8_t* out = put_header(bytes.data() + entry_size, k, n, clip.sample_rate, depth);
  if (channel_count == 1) {
    put_mono_samples(clip.channels.front().data(), frames, out);
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      for (const SampleBuffer& channel : clip.channels) {
        out = put_u16(out, static_cast<std::uint16_t>(sample_to_pcm16(channel[i])));
      }
    }
    assert(out == bytes.data() + bytes.size());  // the sizes computed up front were used up
  }

  // Compared in 64 bits, so a list that held anything on entry always fails.
  const bool riff_size_matches = bytes.size() - 8U == riff_size;
  const bool data_size_matches = data_size == n * k * (depth / 8U);
  if (!(riff_size_matches && data_size_matches)) {
    report_size_error(clip);
    return false;
  }
  return true;
}

}  // namespace melody::detail

namespace melody {

namespace {

// The frames of `sample_count` samples in `channels` interleaved channels;
// an odd count cannot be two channels' frames.
std::size_t frames_of(std::size_t sample_count, std::int32_t channels, const char* function) {
  if (sample_count % static_cast<std::size_t>(channels) != 0) {
    throw std::invalid_argument(std::string(function) +
                                ": an odd number of samples for two channels");
  }
  return sample_count / static_cast<std::size_t>(channels);
}

}  // namespace

// The bytes save_audio writes, encoded straight from the caller's buffer.
std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples,
                                          const RenderSettings& settings) {
  const SampleRate rate = settings.rate;
  detail::check_wav_rate(rate, "encode_wav_file");
  const std::int32_t channels = channel_count(settings);
  const std::size_t frames = frames_of(samples.size(), channels, "encode_wav_file");
  if (!detail::wav_sizes_fit(frames, static_cast<std::uint64_t>(channels))) {
    throw std::length_error("encode_wav_file: more samples than a WAV file holds");
  }
  const std::array<std::uint8_t, detail::wav_header_size> header =
      wav_header(static_cast<std::int64_t>(frames), settings);
  detail::ByteList bytes(detail::wav_header_size + detail::bytes_per_sample * samples.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  encode_pcm16(samples.data(), samples.size(), bytes.data() + detail::wav_header_size);
  return bytes;
}

std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples, SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return encode_wav_file(samples, settings);
}

std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples) {
  return encode_wav_file(samples, RenderSettings{});
}

std::array<std::uint8_t, wav_header_size> wav_header(std::int64_t sample_count,
                                                     const RenderSettings& settings) {
  const SampleRate rate = settings.rate;
  detail::check_wav_rate(rate, "wav_header");
  static_assert(
      max_wav_samples == (UINT32_MAX - (detail::wav_header_size - 8)) / detail::bytes_per_sample,
      "the public limit is the one the mono size fields give");
  if (sample_count < 0) {
    throw std::invalid_argument("wav_header: negative sample count");
  }
  const auto channels = static_cast<std::uint32_t>(channel_count(settings));
  if (!detail::wav_sizes_fit(static_cast<std::uint64_t>(sample_count), channels)) {
    throw std::length_error("wav_header: more samples than a WAV file holds");
  }
  std::array<std::uint8_t, detail::wav_header_size> header{};
  detail::put_header(header.data(), channels, static_cast<std::uint32_t>(sample_count),
                     static_cast<std::uint32_t>(rate.hz), 16);
  return header;
}

std::array<std::uint8_t, wav_header_size> wav_header(std::int64_t sample_count, SampleRate rate) {
  RenderSettings settings;
  settings.rate = rate;
  return wav_header(sample_count, settings);
}

std::array<std::uint8_t, wav_header_size> wav_header(std::int64_t sample_count) {
  return wav_header(sample_count, RenderSettings{});
}

void encode_pcm16(const float* samples, std::size_t count, std::uint8_t* out) {
  detail::put_mono_samples(samples, count, out);
}

namespace {

// The subformat GUIDs of WAVE_FORMAT_EXTENSIBLE: the format tag in the
// first two bytes, then the fixed tail every such GUID shares.
constexpr std::array<std::uint8_t, 14> guid_tail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint16_t extensible_format_tag = 0xFFFE;
constexpr std::uint16_t float_format_tag = 3;
constexpr std::uint32_t extensible_fmt_size = 40;
constexpr std::uint32_t front_centre = 0x4;  // the speaker of a mono file
constexpr std::uint32_t front_left_and_right = 0x3;

std::uint8_t* put_extensible_header(std::uint8_t* out, std::uint32_t frames, std::uint32_t channels,
                                    std::uint32_t sample_rate, SampleFormat format) {
  const auto bytes = static_cast<std::uint32_t>(sample_format_bytes(format));
  const auto header = static_cast<std::uint32_t>(wav_header_size_of(format));
  const std::uint32_t block_align = bytes * channels;
  const std::uint32_t data_size = frames * block_align;
  const auto pad = static_cast<std::uint32_t>(
      wav_pad_bytes(std::int64_t{frames} * std::int64_t{channels}, format));
  out = detail::put_tag(out, "RIFF");
  out = detail::put_u32(out, header - 8U + data_size + pad);
  out = detail::put_tag(out, "WAVE");
  out = detail::put_tag(out, "fmt ");
  out = detail::put_u32(out, extensible_fmt_size);
  out = detail::put_u16(out, extensible_format_tag);
  out = detail::put_u16(out, static_cast<std::uint16_t>(channels));
  out = detail::put_u32(out, sample_rate);
  out = detail::put_u32(out, sample_rate * block_align);
  out = detail::put_u16(out, static_cast<std::uint16_t>(block_align));
  out = detail::put_u16(out, static_cast<std::uint16_t>(bytes * 8U));  // bits per sample
  out = detail::put_u16(out, 22);                                      // extension size
  out = detail::put_u16(out, static_cast<std::uint16_t>(bytes * 8U));  // valid bits
  out = detail::put_u32(out, channels == 1 ? front_centre : front_left_and_right);
  out =
      detail::put_u16(out, format == SampleFormat::f32 ? float_format_tag : detail::pcm_format_tag);
  out = std::copy(guid_tail.begin(), guid_tail.end(), out);
  if (format == SampleFormat::f32) {
    // A format other than PCM says its length in frames in a fact chunk.
    out = detail::put_tag(out, "fact");
    out = detail::put_u32(out, 4);
    out = detail::put_u32(out, frames);
  }
  out = detail::put_tag(out, "data");
  return detail::put_u32(out, data_size);
}

// The most frames of `channels` samples a file in `format` holds: for two,
// half the mono limit, which leaves a stereo file's RIFF size within 32
// bits in every format (no stereo file has a pad byte).
std::int64_t max_wav_frames(SampleFormat format, std::int32_t channels) {
  return max_wav_samples_of(format) / channels;
}

}  // namespace

std::vector<std::uint8_t> wav_header(std::int64_t sample_count, const RenderSettings& settings,
                                     SampleFormat format) {
  if (format == SampleFormat::s16) {
    const std::array<std::uint8_t, wav_header_size> header = wav_header(sample_count, settings);
    return {header.begin(), header.end()};
  }
  detail::check_wav_rate(settings.rate, "wav_header");
  if (sample_count < 0) {
    throw std::invalid_argument("wav_header: negative sample count");
  }
  const std::int32_t channels = channel_count(settings);
  if (sample_count > max_wav_frames(format, channels)) {
    throw std::length_error("wav_header: more samples than a WAV file holds");
  }
  std::vector<std::uint8_t> header(wav_header_size_of(format));
  [[maybe_unused]] const std::uint8_t* end = put_extensible_header(
      header.data(), static_cast<std::uint32_t>(sample_count), static_cast<std::uint32_t>(channels),
      static_cast<std::uint32_t>(settings.rate.hz), format);
  assert(end == header.data() + header.size());
  return header;
}

void encode_samples(const float* samples, std::size_t count, SampleFormat format,
                    std::uint8_t* out) {
  switch (format) {
    case SampleFormat::s16:
      detail::put_mono_samples(samples, count, out);
      return;
    case SampleFormat::s24:
      for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint32_t>(detail::sample_to_pcm24(samples[i]));
        out[3 * i] = static_cast<std::uint8_t>(value & 0xFFU);
        out[3 * i + 1] = static_cast<std::uint8_t>((value >> 8U) & 0xFFU);
        out[3 * i + 2] = static_cast<std::uint8_t>((value >> 16U) & 0xFFU);
      }
      return;
    case SampleFormat::f32:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &samples[i], sizeof bits);
        detail::put_u32(out + 4 * i, bits);
      }
      return;
  }
}

void pcm_samples(const float* samples, std::size_t count, SampleFormat format, std::int32_t* out) {
  if (format == SampleFormat::f32) {
    throw std::invalid_argument("pcm_samples: float samples are not integers");
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = format == SampleFormat::s16 ? detail::sample_to_pcm16(samples[i])
                                         : detail::sample_to_pcm24(samples[i]);
  }
}

std::vector<std::uint8_t> encode_wav_file(const SampleBuffer& samples,
                                          const RenderSettings& settings, SampleFormat format) {
  if (format == SampleFormat::s16) {
    return encode_wav_file(samples, settings);
  }
  const std::int32_t channels = channel_count(settings);
  const std::size_t frames = frames_of(samples.size(), channels, "encode_wav_file");
  if (frames > static_cast<std::uint64_t>(max_wav_frames(format, channels))) {
    throw std::length_error("encode_wav_file: more samples than a WAV file holds");
  }
  std::vector<std::uint8_t> bytes = wav_header(static_cast<std::int64_t>(frames), settings, format);
  const std::size_t header = bytes.size();
  bytes.resize(header + sample_format_bytes(format) * samples.size() +
               wav_pad_bytes(static_cast<std::int64_t>(samples.size()), format));
  encode_samples(samples.data(), samples.size(), format, bytes.data() + header);
  return bytes;  // the pad byte, where there is one, is already 0
}

}  // namespace melody
