/*
 * Pins the bytes of WAV output, from the conversion of one float sample up to whole mono and
 * stereo files in 16-bit, 24-bit and float formats. Literal byte lists fix the layout first; later
 * tests then build the expected file from a header plus encoded samples and compare it with the
 * one-call encoder or with what save_audio wrote. The size limits are tested on both sides of the
 * point where the RIFF size outgrows its 32-bit field, using headers alone so that no huge buffer
 * is needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>  // std::copy
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_clip.h"
#include "audio/wav_encoder.h"
#include "melody.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using testing::ElementsAreArray;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Header of a mono 16-bit 44100 Hz file with no samples.
const ByteList empty_file = {0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56,
                             0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                             0x01, 0x00, 0x44, 0xac, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02,
                             0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};

// Sets the channels alone. The expected bytes and messages below therefore also depend on
// AudioClip's defaults: 16 bits, 44100 Hz and error reporting switched on.
AudioClip mono_clip(SampleBuffer samples) {
  AudioClip clip;
  clip.channels = {std::move(samples)};
  return clip;
}

// Each byte is widened to unsigned 32 bits before its shift, so a top byte of 0x80 or more does
// not land in the sign bit of an int. The caller must make sure that offset + 3 is inside the
// list.
std::uint32_t read_u32(const ByteList& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8U |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16U |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24U;
}

// The scale is 32767 on both sides, so -32768 is not produced even for -infinity. Truncation shows
// in 0.5 * 32767 = 16383.5, which gives 16383, and in -0.25 * 32767 = -8191.75, which gives -8191.
// NaN becomes silence, and 1000 / 32767 has to come back as 1000, not 999.
TEST(SampleToPcm16, ClampsScalesAndTruncatesTowardZero) {
  const struct {
    float sample;
    std::int16_t value;
  } cases[] = {
      {0.0F, 0},
      {-0.0F, 0},
      {0.00001F, 0},
      {-0.00003F, 0},
      {1e-40F, 0},
      {0.1F, 3276},
      {-0.1F, -3276},
      {0.5F, 16383},
      {-0.25F, -8191},
      {1.0F, 32767},
      {-1.0F, -32767},
      {2.0F, 32767},
      {-2.0F, -32767},
      {infinity, 32767},
      {-infinity, -32767},
      {nan_value, 0},
      {-nan_value, 0},
      {std::numeric_limits<float>::max(), 32767},
      {1000.0F / 32767.0F, 1000},
      {1.0F / 32767.0F, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sample_to_pcm16(c.sample), c.value) << c.sample;
  }
}

// With no samples the RIFF size is 36 (0x24), the 44 header bytes less the 8 of the chunk's own
// name and size, and the data size is 0.
TEST(EncodeWav, EmptyChannelGivesExactlyTheHeader) {
  ByteList bytes;
  EXPECT_TRUE(encode_wav(mono_clip({}), bytes));
  EXPECT_EQ(bytes, empty_file);
}

TEST(EncodeWav, FiveMixedSamplesGiveTheExactFile) {
  ByteList expected = empty_file;
  expected[4] = 0x2e;   // RIFF size 46
  expected[40] = 0x0a;  // data size 10
  // Low byte first: 0.5 is 16383 = 0x3FFF, -1.0 is -32767 = 0x8001, 2.0 clamps to 0x7FFF, -0.25 is
  // -8191 = 0xE001, and NaN is 0.
  expected.insert(expected.end(), {0xff, 0x3f, 0x01, 0x80, 0xff, 0x7f, 0x01, 0xe0, 0x00, 0x00});
  ByteList bytes;
  EXPECT_TRUE(encode_wav(mono_clip({0.5F, -1.0F, 2.0F, -0.25F, nan_value}), bytes));
  EXPECT_EQ(bytes, expected);
}

// 44100 samples of 2 bytes make 88200 data bytes; the RIFF size adds 36 and the whole file 44.
TEST(EncodeWav, OneSecondHasTheRightSizes) {
  ByteList bytes;
  EXPECT_TRUE(encode_wav(mono_clip(SampleBuffer(44100, 0.25F)), bytes));
  EXPECT_EQ(bytes.size(), 88244U);
  EXPECT_EQ(read_u32(bytes, 4), 88236U);
  EXPECT_EQ(read_u32(bytes, 40), 88200U);
}

TEST(EncodeWav, InterleavesChannelsFrameByFrame) {
  AudioClip clip;
  clip.channels = {{0.5F, 1.0F}, {-1.0F, 0.0F}};
  ByteList bytes;
  EXPECT_TRUE(encode_wav(clip, bytes));
  // Fatal on a mismatch, because the fixed offsets and the iterator at 44 below need a list of at
  // least that length.
  ASSERT_EQ(bytes.size(), 52U);
  EXPECT_EQ(bytes[22], 2);                  // channel count
  EXPECT_EQ(read_u32(bytes, 28), 176400U);  // byte rate
  EXPECT_EQ(bytes[32], 4);                  // block align
  // Frame order is left 0.5, right -1.0, left 1.0, right 0.0; writing one channel after the other
  // would give ff 3f ff 7f first.
  EXPECT_THAT(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()),
              ElementsAreArray({0xff, 0x3f, 0x01, 0x80, 0xff, 0x7f, 0x00, 0x00}));
}

// The encoder appends to the list it is given, so a byte already there makes the final length 47
// where header and sample account for 46. The call then returns false but takes nothing back: the
// old byte and the 46 new ones stay, and a caller has to start with an empty list and discard it
// on failure.
TEST(EncodeWav, PrefilledListFailsTheSizeCheckWithTheDiagnostic) {
  ByteList bytes{0xAA};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(encode_wav(mono_clip({0.5F}), bytes));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Incorrect file or data chunk size.\n");
  EXPECT_EQ(bytes.size(), 1U + 44U + 2U);
  EXPECT_EQ(bytes[0], 0xAA);
}

// The flag silences the message alone; the return value still reports the failure.
TEST(EncodeWav, ReportErrorsOffKeepsTheFailureSilent) {
  AudioClip clip = mono_clip({0.5F});
  clip.report_errors = false;
  ByteList bytes{0xAA};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(encode_wav(clip, bytes));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// These clips are turned down before the first byte is written, unlike the size check above, which
// fails after appending. They also print nothing, although error reporting is left at its default.
// The last clip has channels of 2 and 1 samples, which cannot be interleaved into whole frames.
TEST(EncodeWav, RefusesClipsThisSystemNeverBuildsBeforeAppending) {
  AudioClip eight_bit = mono_clip({0.5F});
  eight_bit.bit_depth = 8;
  AudioClip with_text = mono_clip({0.5F});
  with_text.text_chunk = "title";
  AudioClip short_second_channel;
  short_second_channel.channels = {{0.5F, 0.5F}, {0.5F}};
  // Pointers keep the initializer list from copying the clips.
  for (const AudioClip* clip : {&eight_bit, &with_text, &short_second_channel}) {
    ByteList bytes;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(encode_wav(*clip, bytes));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(bytes.empty());
  }
}

// The RIFF size is 36 + 2 * frames * channels. For mono, 2147483629 frames give 4294967294, which
// fits, and one more gives exactly 2^32. For stereo, 1073741814 frames give 4294967292 and the
// next again 2^32. The largest 64-bit count must fail too, though doubling it and adding 36 would
// wrap round to 34. The channel count has its own 16-bit field, so 65536 channels are refused even
// with no frames.
TEST(WavSizesFit, LimitIsWhereTheRiffSizeLeaves32Bits) {
  EXPECT_TRUE(wav_sizes_fit(0, 1));
  EXPECT_TRUE(wav_sizes_fit(2147483629U, 1));
  EXPECT_FALSE(wav_sizes_fit(2147483630U, 1));
  EXPECT_TRUE(wav_sizes_fit(1073741814U, 2));
  EXPECT_FALSE(wav_sizes_fit(1073741815U, 2));
  EXPECT_FALSE(wav_sizes_fit(std::numeric_limits<std::uint64_t>::max(), 1));
  EXPECT_TRUE(wav_sizes_fit(1, 65535));
  EXPECT_FALSE(wav_sizes_fit(0, 65536));
}

// Ties the internal check to the public constant, so that changing one without the other fails
// here.
TEST(WavSizesFit, MonoLimitIsThePublicMaxWavSamples) {
  EXPECT_TRUE(wav_sizes_fit(static_cast<std::uint64_t>(max_wav_samples), 1));
  EXPECT_FALSE(wav_sizes_fit(static_cast<std::uint64_t>(max_wav_samples) + 1U, 1));
}

TEST(EncodeWavFile, GivesTheHeaderAndSamplesOfAMonoFile) {
  EXPECT_EQ(encode_wav_file({}), empty_file);
  ByteList expected = empty_file;
  expected[4] = 0x2e;   // RIFF size 46
  expected[40] = 0x0a;  // data size 10
  expected.insert(expected.end(), {0xff, 0x3f, 0x01, 0x80, 0xff, 0x7f, 0x01, 0xe0, 0x00, 0x00});
  EXPECT_EQ(encode_wav_file({0.5F, -1.0F, 2.0F, -0.25F, nan_value}), expected);
}

// The appended values send NaN, infinities, a subnormal and out-of-range samples through both
// routes, which a plain note need not contain. The same path is written in each pass, so
// save_audio has to replace the earlier contents for the later comparisons to hold.
TEST(EncodeWavFile, GivesExactlyTheBytesSaveAudioWrites) {
  SampleBuffer note = create_note(Note::F_sharp, 3, 0.03F, 7);
  note.insert(note.end(), {nan_value, infinity, -infinity, -0.0F, 1e-40F, 1.5F, -1.0F});
  const testing_support::TempDir dir;
  for (const SampleBuffer& samples : {SampleBuffer{}, SampleBuffer{0.25F}, note}) {
    const std::string path = dir.file("out.wav");
    save_audio(path, samples);
    const ByteList bytes = encode_wav_file(samples);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testing_support::read_bytes(path))
        << samples.size();
  }
}

TEST(EncodeWavFileInPieces, HeaderAndSamplesGiveTheWholeFileByteForByte) {
  SampleBuffer note = create_note(Note::A, 4, 0.02F, 5);
  // 0.99999994F is the largest float below 1, so the list has values just inside, on and beyond
  // the clamp, with both signs.
  note.insert(note.end(), {nan_value, infinity, -infinity, 0.0F, -0.0F, 1e-40F, -1e-40F, 1.0F,
                           -1.0F, 1.5F, -1.5F, 0.99999994F, -0.99999994F});
  for (const SampleBuffer& samples : {SampleBuffer{}, SampleBuffer{-0.25F}, note}) {
    const std::array<std::uint8_t, 44> header =
        wav_header(static_cast<std::int64_t>(samples.size()));
    // Sized first: growing a list of 44 bytes trips a false out-of-bounds
    // warning of GCC 12 for s390x.
    ByteList pieces(header.size() + 2 * samples.size(), 0xAA);
    std::copy(header.begin(), header.end(), pieces.begin());
    // In two uneven pieces, as a host writing chunks encodes them.
    const std::size_t first = samples.size() / 3;
    // A sample takes 2 bytes, so the second piece starts 2 * first bytes after the header. For 0
    // or 1 samples first is 0, which makes this a call with a count of zero. Any byte left
    // unwritten keeps the 0xAA fill and shows up in the comparison.
    encode_pcm16(samples.data(), first, pieces.data() + header.size());
    encode_pcm16(samples.data() + first, samples.size() - first,
                 pieces.data() + header.size() + 2 * first);
    EXPECT_EQ(pieces, encode_wav_file(samples)) << samples.size();
  }
}

TEST(EncodeWavFileInPieces, HeaderCarriesTheSizesUpToTheLimit) {
  EXPECT_THAT(wav_header(0), ElementsAreArray(empty_file));
  const std::array<std::uint8_t, 44> largest = wav_header(max_wav_samples);
  // RIFF size 36 + 2 * 2147483629 = 0xFFFFFFFE, data size 0xFFFFFFDA.
  EXPECT_THAT(std::vector<std::uint8_t>(largest.begin() + 4, largest.begin() + 8),
              ElementsAreArray({0xfe, 0xff, 0xff, 0xff}));
  EXPECT_THAT(std::vector<std::uint8_t>(largest.begin() + 40, largest.end()),
              ElementsAreArray({0xda, 0xff, 0xff, 0xff}));
}

// A negative count and one that is too large raise different exceptions. The extremes matter
// because doubling either of them overflows 64 bits, so a check made on the byte size after
// multiplying could let them through.
TEST(EncodeWavFileInPieces, HeaderRefusesCountsNoFileHolds) {
  EXPECT_THROW(wav_header(-1), std::invalid_argument);
  EXPECT_THROW(wav_header(std::numeric_limits<std::int64_t>::min()), std::invalid_argument);
  EXPECT_THROW(wav_header(max_wav_samples + 1), std::length_error);
  EXPECT_THROW(wav_header(std::numeric_limits<std::int64_t>::max()), std::length_error);
}

// The scale is 2^23 - 1 = 8388607, again the same for both signs: 0.5 gives 4194303.5, truncated
// to 4194303, and 1e-7 gives about 0.84, truncated to 0.
TEST(SampleToPcm24, FollowsThe16BitRuleWith2To23) {
  struct Case {
    float sample;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0.0F, 0},       {-0.0F, 0},        {1.0F, 8388607},        {-1.0F, -8388607},
      {2.0F, 8388607}, {-2.0F, -8388607}, {infinity, 8388607},    {-infinity, -8388607},
      {nan_value, 0},  {0.5F, 4194303},   {-0.25F, -2097151},     {0.1F, 838860},
      {1e-7F, 0},      {-1e-7F, 0},       {1.0F / 8388607.0F, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sample_to_pcm24(c.sample), c.expected) << c.sample;
  }
}

TEST(EncodeSamples, StoresEachFormatLittleEndian) {
  const float samples[] = {0.5F, -1.0F, 2.0F, -0.25F, nan_value};
  // The encoder is told no capacity, so the caller sizes the output: 5 samples need 10, 15 and 20
  // bytes in the three formats.
  std::vector<std::uint8_t> s16(10);
  encode_samples(samples, 5, SampleFormat::s16, s16.data());
  EXPECT_THAT(s16, ElementsAreArray({0xff, 0x3f, 0x01, 0x80, 0xff, 0x7f, 0x01, 0xe0, 0x00, 0x00}));
  std::vector<std::uint8_t> s24(15);
  encode_samples(samples, 5, SampleFormat::s24, s24.data());
  // Each sample is the low three bytes of its two's-complement value: -0.25 is -2097151, or
  // 0xE00001, stored as 01 00 e0.
  EXPECT_THAT(s24, ElementsAreArray({0xff, 0xff, 0x3f, 0x01, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x01,
                                     0x00, 0xe0, 0x00, 0x00, 0x00}));
  // Float samples go as they are, out-of-range values and NaN's bits too.
  std::vector<std::uint8_t> f32(20);
  encode_samples(samples, 5, SampleFormat::f32, f32.data());
  EXPECT_THAT(f32, ElementsAreArray({0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0xbf, 0x00, 0x00,
                                     0x00, 0x40, 0x00, 0x00, 0x80, 0xbe, 0x00, 0x00, 0xc0, 0x7f}));
  // pcm_samples yields the same integers unpacked, one per 32-bit element with the sign extended.
  // Float has no integer form, so asking for it is an error.
  std::int32_t integers[5] = {};
  pcm_samples(samples, 5, SampleFormat::s24, integers);
  EXPECT_THAT(integers, ElementsAreArray({4194303, -8388607, 8388607, -2097151, 0}));
  pcm_samples(samples, 5, SampleFormat::s16, integers);
  EXPECT_THAT(integers, ElementsAreArray({16383, -32767, 32767, -8191, 0}));
  EXPECT_THROW(pcm_samples(samples, 5, SampleFormat::f32, integers), std::invalid_argument);
}

// The extensible header, field by field: readers take its sizes, its
// block alignment and its subformat GUID from these offsets.
TEST(WavHeaderOfFormat, ExtensibleHeaderCarriesTheFormatAndSizes) {
  RenderSettings settings;
  settings.rate = SampleRate{48000};
  const std::vector<std::uint8_t> s24 = wav_header(3, settings, SampleFormat::s24);
  const std::vector<std::uint8_t> expected_s24 = {
      'R',  'I',  'F',  'F', 70,   0,    0,    0,  // 60 + 9 bytes of samples + a pad
      'W',  'A',  'V',  'E', 'f',  'm',  't',  ' ', 40,   0, 0, 0,  //
      0xfe, 0xff, 1,    0,   0x80, 0xbb, 0,    0,                   // extensible, mono, 48000 Hz
      0x80, 0x32, 0x02, 0,   3,    0,    24,   0,  // 144000 bytes/s, align 3, 24 bits
      22,   0,    24,   0,   4,    0,    0,    0,  // 24 valid bits, front centre
      1,    0,    0,    0,   0,    0,    0x10, 0,   0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71,  // PCM
      'd',  'a',  't',  'a', 9,    0,    0,    0};
  // The header is 68 bytes long, so the RIFF size counts 60 of them, 9 sample bytes and 1 pad
  // byte, while the data size stays 9.
  EXPECT_EQ(s24, expected_s24);
  const std::vector<std::uint8_t> f32 = wav_header(3, settings, SampleFormat::f32);
  // The float header is 12 bytes longer than the 24-bit one because a fact chunk stands before the
  // data chunk: name, size 4 and the count of 3 samples.
  ASSERT_EQ(f32.size(), 80U);
  EXPECT_EQ(f32[4], 72 + 12);  // 72 + 12 bytes of samples
  EXPECT_EQ(f32[32], 4);       // block align
  EXPECT_EQ(f32[34], 32);      // bits
  EXPECT_EQ(f32[44], 3);       // the IEEE float subformat
  const std::vector<std::uint8_t> fact_and_data = {'f', 'a', 'c', 't', 4,   0,   0,  0, 3, 0,
                                                   0,   0,   'd', 'a', 't', 'a', 12, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(f32.begin() + 60, f32.end()), fact_and_data);
  // s16 keeps the header every file has today.
  const std::array<std::uint8_t, 44> plain = wav_header(3, settings);
  // The overload without a format returns a fixed array of 44 bytes, the one with a format a
  // vector; for s16 their contents must not differ.
  EXPECT_EQ(wav_header(3, settings, SampleFormat::s16),
            std::vector<std::uint8_t>(plain.begin(), plain.end()));
}

TEST(WavHeaderOfFormat, RefusesWhatNoFileOfTheFormatHolds) {
  for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
    const std::int64_t most = max_wav_samples_of(format);
    // The RIFF size of the longest file is within 32 bits, one more is not.
    const auto riff_of = [format](std::int64_t count) {
      return wav_header_size_of(format) - 8 + sample_format_bytes(format) * std::uint64_t(count) +
             wav_pad_bytes(count, format);
    };
    EXPECT_LE(riff_of(most), 0xFFFFFFFFU);
    EXPECT_GT(riff_of(most + 1), 0xFFFFFFFFU);
    EXPECT_NO_THROW(wav_header(most, RenderSettings{}, format));
    EXPECT_THROW(wav_header(most + 1, RenderSettings{}, format), std::length_error);
    EXPECT_THROW(wav_header(-1, RenderSettings{}, format), std::invalid_argument);
    RenderSettings slow;
    // The count of 1 would fit; the rate alone is the reason for refusal. 8000 Hz, one more, is
    // accepted in the stereo tests below.
    slow.rate = SampleRate{7999};
    EXPECT_THROW(wav_header(1, slow, format), std::invalid_argument);
  }
  EXPECT_EQ(max_wav_samples_of(SampleFormat::s16), max_wav_samples);
}

// A RIFF chunk of an odd size is followed by a zero byte, which the RIFF
// size counts and the data size does not: readers that walk the chunks
// expect it.
TEST(EncodeWavFileOfFormat, AnOddCountOf24BitSamplesEndsInAPadByte) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    const std::vector<std::uint8_t> file =
        encode_wav_file(SampleBuffer(count, 0.5F), RenderSettings{}, SampleFormat::s24);
    // Three bytes times an odd count is odd, so the parity of the count decides. One sample gives
    // 68 + 3 + 1 = 72 bytes, a RIFF size of 64 and a data size of 3.
    const std::size_t pad = count % 2;
    ASSERT_EQ(file.size(), 68 + 3 * count + pad);
    const auto u32_at = [&file](std::size_t at) {
      return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8U |
             std::uint32_t{file[at + 2]} << 16U | std::uint32_t{file[at + 3]} << 24U;
    };
    EXPECT_EQ(u32_at(4), file.size() - 8) << count;  // the RIFF size, pad included
    EXPECT_EQ(u32_at(64), 3 * count) << count;       // the data size, without it
    EXPECT_EQ(wav_pad_bytes(static_cast<std::int64_t>(count), SampleFormat::s24), pad);
    // Without padding the last byte belongs to a sample, here the 0x3f of 0.5, so it is checked
    // for odd counts only.
    if (pad != 0) {
      EXPECT_EQ(file.back(), 0);
    }
  }
  // The pad byte sets this limit. One more sample would make 60 + 3 * 1431655745 = 4294967295,
  // which still fits 32 bits, but that odd count needs a pad byte and reaches 2^32.
  EXPECT_EQ(max_wav_samples_of(SampleFormat::s24), 1431655744);
}

TEST(EncodeWavFileOfFormat, IsTheHeaderAndTheEncodedSamples) {
  const SampleBuffer samples = {0.5F, -0.75F, 0.0F, 1.0F};
  for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
    std::vector<std::uint8_t> expected = wav_header(4, RenderSettings{}, format);
    const std::size_t header = expected.size();
    // The resize comes before data() is taken, as growing the vector may move its storage. Four
    // samples fill an even number of bytes in every format, so no pad byte has to be added.
    expected.resize(header + 4 * sample_format_bytes(format));
    encode_samples(samples.data(), 4, format, expected.data() + header);
    EXPECT_EQ(encode_wav_file(samples, RenderSettings{}, format), expected);
  }
  EXPECT_EQ(encode_wav_file(samples, RenderSettings{}, SampleFormat::s16),
            encode_wav_file(samples));
}

// Two channels, field by field in every format: a frame is a sample of
// each, so block align, byte rate and data size double, the mask names
// front left and right, and the fact chunk counts frames.
TEST(WavHeaderOfTwoChannels, CarriesTheFramesFieldsInEveryFormat) {
  const auto u16_at = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8U;
  };
  const auto u32_at = [&u16_at](const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return u16_at(bytes, at) | u16_at(bytes, at + 2) << 16U;
  };
  for (const std::int32_t rate : {8000, 44100, 192000}) {
    for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
      for (const std::int64_t frames : {0, 3, 1000}) {
        RenderSettings stereo;
        stereo.rate = SampleRate{rate};
        stereo.channels = 2;
        const std::vector<std::uint8_t> header = wav_header(frames, stereo, format);
        const auto bytes = static_cast<std::uint32_t>(sample_format_bytes(format));
        // At most 1000 * 2 * 4 = 8000, so 32 bits are ample here. Two 24-bit samples make a frame
        // of 6 bytes, which is why the data size is even in stereo.
        const auto data = static_cast<std::uint32_t>(frames) * 2U * bytes;
        const std::string where = std::to_string(rate) + " Hz, " + std::to_string(bytes) +
                                  " bytes, " + std::to_string(frames) + " frames";
        ASSERT_EQ(header.size(), wav_header_size_of(format)) << where;
        EXPECT_EQ(u32_at(header, 4), header.size() - 8 + data) << where;  // never a pad byte
        EXPECT_EQ(u16_at(header, 22), 2U) << where;
        EXPECT_EQ(u32_at(header, 24), static_cast<std::uint32_t>(rate)) << where;
        EXPECT_EQ(u32_at(header, 28), static_cast<std::uint32_t>(rate) * 2U * bytes) << where;
        EXPECT_EQ(u16_at(header, 32), 2U * bytes) << where;
        EXPECT_EQ(u16_at(header, 34), 8U * bytes) << where;
        EXPECT_EQ(u32_at(header, header.size() - 4), data) << where;
        // The 44-byte s16 header has no channel mask; offset 40 holds its data size instead.
        if (format != SampleFormat::s16) {
          EXPECT_EQ(u32_at(header, 40), 0x3U) << where;  // front left, front right
        }
        if (format == SampleFormat::f32) {
          EXPECT_EQ(u32_at(header, 68), static_cast<std::uint32_t>(frames)) << where;
        }
        if (format == SampleFormat::s16) {
          const std::array<std::uint8_t, 44> plain = wav_header(frames, stereo);
          EXPECT_EQ(header, std::vector<std::uint8_t>(plain.begin(), plain.end())) << where;
        }
      }
    }
  }
}

// Halving the mono limit rounds down, and the result is still exact. For s24, 715827872 frames of
// 6 bytes plus 60 give 4294967292, and one more frame passes the field's 4294967295. The sum needs
// no pad term, since stereo data has an even length.
TEST(WavHeaderOfTwoChannels, HoldsHalfTheFramesOfAMonoFile) {
  RenderSettings stereo;
  stereo.channels = 2;
  for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
    const std::int64_t most = max_wav_samples_of(format) / 2;
    const auto riff_of = [format](std::int64_t frames) {
      return wav_header_size_of(format) - 8 +
             2 * sample_format_bytes(format) * std::uint64_t(frames);
    };
    EXPECT_LE(riff_of(most), 0xFFFFFFFFU);
    EXPECT_GT(riff_of(most + 1), 0xFFFFFFFFU);
    EXPECT_NO_THROW(wav_header(most, stereo, format));
    EXPECT_THROW(wav_header(most + 1, stereo, format), std::length_error);
    EXPECT_THROW(wav_header(-1, stereo, format), std::invalid_argument);
  }
  EXPECT_EQ(max_wav_samples_of(SampleFormat::s16) / 2, max_wav_samples / 2);
  EXPECT_NO_THROW(wav_header(max_wav_samples / 2, stereo));
  EXPECT_THROW(wav_header(max_wav_samples / 2 + 1, stereo), std::length_error);
}

// Channels 0 and 1 are both one channel; anything but 2 is.
TEST(WavHeaderOfTwoChannels, EveryOtherChannelsValueIsMono) {
  // Odd values, zero and negatives are neither refused nor multiplied into the sizes: the count of
  // 5 still means 5 samples.
  for (const std::int32_t channels : {0, 1, 3, -2}) {
    RenderSettings settings;
    settings.channels = channels;
    for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
      EXPECT_EQ(wav_header(5, settings, format), wav_header(5, RenderSettings{}, format))
          << channels;
    }
  }
}

TEST(EncodeWavFileOfTwoChannels, IsTheHeaderOfTheFramesAndTheInterleavedSamples) {
  const SampleBuffer samples = {0.5F, -0.75F, 0.0F, 1.0F, -1.0F, 0.25F};  // left, right, ...
  RenderSettings stereo;
  stereo.rate = SampleRate{22050};
  stereo.channels = 2;
  for (const SampleFormat format : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
    // The header takes frames and the encoder takes samples, so the same data is 3 here and 6
    // below.
    std::vector<std::uint8_t> expected = wav_header(3, stereo, format);
    const std::size_t header = expected.size();
    expected.resize(header + 6 * sample_format_bytes(format));
    encode_samples(samples.data(), 6, format, expected.data() + header);
    EXPECT_EQ(encode_wav_file(samples, stereo, format), expected);
    // Five samples leave the last frame without its right channel, which is refused rather than
    // cut off or filled up.
    EXPECT_THROW(encode_wav_file(SampleBuffer(5, 0.0F), stereo, format), std::invalid_argument);
  }
  EXPECT_EQ(encode_wav_file(samples, stereo, SampleFormat::s16), encode_wav_file(samples, stereo));
  EXPECT_THROW(encode_wav_file(SampleBuffer(1, 0.0F), stereo), std::invalid_argument);
}

}  // namespace
}  // namespace melody::detail
