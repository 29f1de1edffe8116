// The hosts' FLAC and wider WAV output: what libFLAC decodes from a file is
// exactly the integers of the WAV file of the same samples, at any rate, in
// one pass or two, and only a whole file from melody counts as whole.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>  // rmdir, unlink, truncate

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>  // mkdtemp
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "melody.h"
#include "output/audio_writer.h"
#include "output/destination.h"
#include "output/flac_encoder.h"
#include "runtime/sha256.h"
#include "runtime/worker_threads.h"

namespace melody::host {
namespace {

// A FLAC file as libFLAC decodes it, its MD5 checked.
struct Decoded {
  bool ok = false;
  unsigned rate = 0;
  unsigned channels = 0;
  unsigned bits = 0;
  std::uint64_t total = 0;
  std::array<std::uint8_t, 16> md5{};
  std::vector<std::int32_t> samples;
};

Decoded decode(const std::string& path) {
  Decoded decoded;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  const auto on_frame = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                           const FLAC__int32* const buffer[],
                           void* data) -> FLAC__StreamDecoderWriteStatus {
    auto& out = static_cast<Decoded*>(data)->samples;
    // Interleaved, as melody's samples of two channels are.
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      for (unsigned channel = 0; channel < frame->header.channels; ++channel) {
        out.push_back(buffer[channel][i]);
      }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  const auto on_metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                              void* data) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
      auto& out = *static_cast<Decoded*>(data);
      const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
      out.rate = info.sample_rate;
      out.channels = info.channels;
      out.bits = info.bits_per_sample;
      out.total = info.total_samples;
      std::copy(info.md5sum, info.md5sum + 16, out.md5.begin());
    }
  };
  const auto on_error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
  if (FLAC__stream_decoder_init_file(decoder, path.c_str(), on_frame, on_metadata, on_error,
                                     &decoded) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
    decoded.ok = FLAC__stream_decoder_finish(decoder) != 0 && processed;
  }
  FLAC__stream_decoder_delete(decoder);
  return decoded;
}

std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

constexpr AudioFormat flac16{AudioContainer::flac, SampleFormat::s16};
constexpr AudioFormat flac24{AudioContainer::flac, SampleFormat::s24};

class FlacOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "flac_output_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    for (const char* name : {"out.flac", "out.wav", "cut.flac"}) {
      ::unlink((dir_ + name).c_str());
    }
    ::rmdir(dir_.c_str());
  }

  // Renders `notes` into `path` in `format`, as the program does.
  WrittenAudio render_into(const std::string& path, const std::vector<PlacedNote>& notes,
                           std::int64_t length, const RenderSettings& settings,
                           AudioFormat format) {
    std::optional<SystemFailure> failure;
    const std::unique_ptr<OpenOutput> output =
        OpenOutput::open(Destination{path, false}, SyncMode::each_file(), nullptr, failure);
    EXPECT_TRUE(output);
    return write_render(*output, audio_header(length, settings, format), notes, length, settings,
                        pool_.runner(), true, [](std::int64_t) {});
  }

  std::string dir_;
  WorkerPool pool_{2};
};

const std::vector<PlacedNote> one_pass = {{0, 30000, Note::A, 4, 0.5F},
                                          {10000, 30000, Note::C, 5, 0.5F}};
// Two full notes at once: the first pass finds the peak at 2, and the
// second, a file of another length once compressed, replaces it.
const std::vector<PlacedNote> two_passes = {{0, 30000, Note::A, 4, 1.0F},
                                            {0, 30000, Note::A, 4, 1.0F}};

TEST_F(FlacOutput, OfTwoChannelsDecodesToTheStereoRendersIntegers) {
  // Placed apart, so that a channel swapped or a frame cut shows.
  const std::vector<PlacedNote> notes = {{0, 30000, Note::A, 4, 0.5F, 0, -64},
                                         {10000, 30000, Note::C, 5, 0.5F, 0, 40}};
  for (const AudioFormat format : {flac16, flac24}) {
    for (const auto* placed : {&notes, &two_passes}) {
      SCOPED_TRACE(std::string(format == flac16 ? "16" : "24") + " bits");
      const std::int64_t length = 40000;
      RenderSettings settings{3, SampleRate{22050}};
      settings.channels = 2;
      const std::string path = dir_ + "out.flac";
      ASSERT_FALSE(render_into(path, *placed, length, settings, format).failure.has_value());
      const SampleBuffer rendered = render_score(*placed, length, settings);
      std::vector<std::int32_t> expected(rendered.size());
      pcm_samples(rendered.data(), rendered.size(), format.samples, expected.data());
      const Decoded decoded = decode(path);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.channels, 2U);
      EXPECT_EQ(decoded.total, static_cast<std::uint64_t>(length));
      EXPECT_EQ(decoded.samples, expected);
      EXPECT_TRUE(holds_whole_audio_file(path, settings.rate, format, 2));
      EXPECT_FALSE(holds_whole_audio_file(path, settings.rate, format));  // not mono
    }
  }
}

TEST_F(FlacOutput, DecodesToTheWavFilesIntegersAtEveryRateAndDepth) {
  for (const std::int32_t hz : {8000, 22050, 44100, 48000, 96000}) {
    for (const AudioFormat format : {flac16, flac24}) {
      for (const auto* notes : {&one_pass, &two_passes}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz, " + (format == flac16 ? "16" : "24") + " bits, " +
                     (notes == &one_pass ? "one pass" : "two passes"));
        const std::int64_t length = 40000;
        const RenderSettings settings{3, SampleRate{hz}};
        const std::string path = dir_ + "out.flac";
        const WrittenAudio written = render_into(path, *notes, length, settings, format);
        ASSERT_FALSE(written.failure.has_value());
        const SampleBuffer rendered = render_score(*notes, length, settings);
        std::vector<std::int32_t> expected(rendered.size());
        pcm_samples(rendered.data(), rendered.size(), format.samples, expected.data());
        const Decoded decoded = decode(path);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.samples, expected);
        EXPECT_EQ(decoded.rate, static_cast<unsigned>(hz));
        EXPECT_EQ(decoded.channels, 1U);
        EXPECT_EQ(decoded.bits, format == flac16 ? 16U : 24U);
        EXPECT_EQ(decoded.total, static_cast<std::uint64_t>(length));
        EXPECT_NE(decoded.md5, (std::array<std::uint8_t, 16>{}));  // set, and checked above
        // The digest is of the file as it stands, its STREAMINFO rewritten.
        const std::vector<std::uint8_t> bytes = bytes_of(path);
        Sha256 hash;
        hash.update(bytes.data(), bytes.size());
        EXPECT_EQ(written.sha256, hex_digest(hash.digest()));
        EXPECT_TRUE(holds_whole_audio_file(path, settings.rate, format));
        EXPECT_FALSE(holds_whole_audio_file(path, SampleRate{hz == 44100 ? 48000 : 44100}, format));
        EXPECT_FALSE(
            holds_whole_audio_file(path, settings.rate, format == flac16 ? flac24 : flac16));
        EXPECT_FALSE(holds_whole_audio_file(path, settings.rate));  // not a WAV file
      }
    }
  }
}

TEST_F(FlacOutput, AWholeBufferWritesTheSameFileAsARender) {
  const RenderSettings settings{2, SampleRate{16000}};
  const SampleBuffer samples = render_score(one_pass, 40000, settings);
  const std::string path = dir_ + "out.flac";
  ASSERT_FALSE(write_wav(Destination{path, false}, audio_header(40000, settings.rate, flac24),
                         samples, pool_));
  const std::vector<std::uint8_t> whole = bytes_of(path);
  ASSERT_FALSE(render_into(path, one_pass, 40000, settings, flac24).failure);
  EXPECT_EQ(bytes_of(path), whole);
}

const std::array<std::uint8_t, 8> wav_bytes_of_silence{};

// The page's FLAC, made in memory from a WAV file's samples, is the file
// that a render writes, whether it took one pass or two, at any rate.
TEST_F(FlacOutput, AFileMadeInMemoryFromWavSamplesIsTheWrittenFile) {
  for (const std::int32_t hz : {8000, 44100, 96000}) {
    for (const auto* notes : {&one_pass, &two_passes}) {
      SCOPED_TRACE(std::to_string(hz) + " Hz, " + (notes == &one_pass ? "one pass" : "two passes"));
      const RenderSettings settings{3, SampleRate{hz}};
      const std::string path = dir_ + "out.flac";
      ASSERT_FALSE(render_into(path, *notes, 70000, settings, flac16).failure);
      const std::vector<std::uint8_t> wav =
          encode_wav_file(render_score(*notes, 70000, settings), settings.rate);
      const std::vector<std::uint8_t> flac =
          flac_file_of_pcm16(wav.data() + wav_header_size, 70000, hz);
      EXPECT_EQ(flac, bytes_of(path));
    }
  }
  // Two channels, interleaved as the WAV file holds them; an odd count
  // is no whole frames.
  RenderSettings stereo{3, SampleRate{22050}};
  stereo.channels = 2;
  const std::vector<PlacedNote> placed = {{0, 30000, Note::A, 4, 1.0F, 0, -50},
                                          {5000, 30000, Note::C, 5, 1.0F, 0, 50}};
  ASSERT_FALSE(render_into(dir_ + "out.flac", placed, 70000, stereo, flac16).failure);
  const std::vector<std::uint8_t> wav =
      encode_wav_file(render_score(placed, 70000, stereo), stereo);
  EXPECT_EQ(flac_file_of_pcm16(wav.data() + wav_header_size, 2 * 70000, 22050, 2),
            bytes_of(dir_ + "out.flac"));
  EXPECT_TRUE(flac_file_of_pcm16(wav.data() + wav_header_size, 2 * 70000 - 1, 22050, 2).empty());
  // No samples make a file of none, which decodes.
  write_bytes(dir_ + "out.flac", flac_file_of_pcm16(nullptr, 0, 44100));
  const Decoded empty = decode(dir_ + "out.flac");
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.total, 0U);
  EXPECT_TRUE(empty.samples.empty());
  // A rate beyond FLAC's is refused: no file rather than a wrong one.
  EXPECT_TRUE(flac_file_of_pcm16(wav_bytes_of_silence.data(), 4, 1000000).empty());
}

TEST_F(FlacOutput, ACutOrDamagedFileIsNotWhole) {
  const RenderSettings settings{1, SampleRate{}};
  const std::string path = dir_ + "cut.flac";
  ASSERT_FALSE(render_into(path, one_pass, 40000, settings, flac16).failure);
  const std::vector<std::uint8_t> file = bytes_of(path);
  ASSERT_TRUE(holds_whole_audio_file(path, settings.rate, flac16));
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{4}, std::size_t{42}, file.size() / 2, file.size() - 1}) {
    write_bytes(path, std::vector<std::uint8_t>(file.begin(),
                                                file.begin() + static_cast<std::ptrdiff_t>(size)));
    EXPECT_FALSE(holds_whole_audio_file(path, settings.rate, flac16)) << size;
  }
  // A byte changed among the frames: their CRC or the MD5 no longer match.
  std::vector<std::uint8_t> damaged = file;
  damaged[damaged.size() / 2] ^= 0x10U;
  write_bytes(path, damaged);
  EXPECT_FALSE(holds_whole_audio_file(path, settings.rate, flac16));
  // A WAV file at a FLAC name is no FLAC file.
  write_bytes(path, encode_wav_file(SampleBuffer(100, 0.25F)));
  EXPECT_FALSE(holds_whole_audio_file(path, settings.rate, flac16));
  EXPECT_FALSE(holds_whole_audio_file(dir_, settings.rate, flac16));
}

TEST_F(FlacOutput, WideWavFilesAreTonekitsBytesAndWhole) {
  for (const SampleFormat samples : {SampleFormat::s24, SampleFormat::f32}) {
    for (const auto* notes : {&one_pass, &two_passes}) {
      // An odd count of s24 ends in a pad byte, written at the end.
      for (const std::int64_t length : {std::int64_t{40000}, std::int64_t{40001}}) {
        const AudioFormat format{AudioContainer::wav, samples};
        const RenderSettings settings{3, SampleRate{48000}};
        const std::string path = dir_ + "out.wav";
        ASSERT_FALSE(render_into(path, *notes, length, settings, format).failure);
        const SampleBuffer rendered = render_score(*notes, length, settings);
        EXPECT_EQ(bytes_of(path), encode_wav_file(rendered, settings, samples));
        // A whole buffer is written the same way.
        ASSERT_FALSE(write_wav(Destination{path, false},
                               audio_header(length, settings.rate, format), rendered, pool_));
        EXPECT_EQ(bytes_of(path), encode_wav_file(rendered, settings, samples));
        EXPECT_TRUE(holds_whole_audio_file(path, settings.rate, format));
        EXPECT_FALSE(holds_whole_audio_file(path, settings.rate));  // not 16-bit
        ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
        EXPECT_FALSE(holds_whole_audio_file(path, settings.rate, format));
      }
    }
  }
}

}  // namespace
}  // namespace melody::host
