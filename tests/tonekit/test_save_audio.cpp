/*
 * Checks the way from samples to a file on disk at three levels: raw bytes, a clip in a container
 * format, and the public save_audio. The two lower levels report failure by returning false, while
 * save_audio throws. Tests work in a TempDir of their own and compare files byte for byte. Refused
 * input must leave existing files as they were and create no new ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_clip.h"
#include "audio/file_writer.h"
#include "audio/save_audio.h"
#include "melody.h"
#include "support/device_node.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using testing_support::make_device_node;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_text;

// Gives the message of a failed save, or "no exception" when it succeeds. Exceptions not derived
// from std::runtime_error pass through and fail the calling test.
std::string save_error(const std::string& path) {
  try {
    save_audio(path, SampleBuffer{0.5F});
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no exception";
}

TEST(WriteFileBytes, WritesTheListUnchanged) {
  const TempDir dir;
  const std::string path = dir.file("bytes.bin");
  EXPECT_TRUE(write_file_bytes({0x0a, 0x00, 0x0d, 0xff}, path));
  // The length is given because the zero byte would otherwise end the string. Writing in text mode
  // could alter 0x0a on some platforms.
  EXPECT_EQ(read_bytes(path), std::string("\x0a\x00\x0d\xff", 4));
}

TEST(WriteFileBytes, FailedWriteIsReportedOnAFullDevice) {
  const TempDir dir;
  const std::optional<std::string> full = make_device_node(dir, "full", "/dev/full");
  if (!full) {
    GTEST_SKIP() << "no device node can be made here";
  }
  // /dev/full can be opened, but writes to it fail for lack of space.
  EXPECT_FALSE(write_file_bytes(ByteList(100000, 0x55), *full));
  // Ten bytes can fit in a stream's buffer, so the error may appear only when it is flushed or
  // closed; the result has to take that into account.
  EXPECT_FALSE(write_file_bytes(ByteList(10, 0x55), *full));
}

TEST(SaveClip, UnknownFormatTouchesNoFile) {
  const TempDir dir;
  const std::string existing = dir.file("existing.wav");
  testing_support::write_text(existing, "keep");
  AudioClip clip;
  for (const std::int32_t format : {0, 1, 3, -2}) {
    EXPECT_FALSE(save_clip(clip, existing, static_cast<ContainerFormat>(format)));
    EXPECT_FALSE(save_clip(clip, dir.file("new.wav"), static_cast<ContainerFormat>(format)));
  }
  EXPECT_EQ(testing_support::read_bytes(existing), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
}

TEST(SaveClip, RefusedClipLeavesAnExistingFileAsItWas) {
  const TempDir dir;
  const std::string existing = dir.file("existing.wav");
  testing_support::write_text(existing, "keep");
  AudioClip clip;
  clip.bit_depth = 24;
  // Opening a file for writing usually empties it, so the clip has to be refused before that.
  EXPECT_FALSE(save_clip(clip, existing, ContainerFormat::wav));
  EXPECT_EQ(testing_support::read_bytes(existing), "keep");
}

TEST(SaveAudio, WritesTheEncodedFileAndReplacesAnExistingOne) {
  const TempDir dir;
  const std::string path = dir.file("out.wav");
  // Longer than the new file, so a write that didn't truncate would leave old bytes at the end.
  write_text(path, std::string(1000, 'x'));
  save_audio(path, SampleBuffer{0.5F, -1.0F});
  const std::string bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 48U);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // 0.5 * 32767 is 16383.5, truncated to 0x3FFF, and -1.0 gives -32767, or 0x8001, both stored low
  // byte first.
  EXPECT_EQ(bytes.substr(44), std::string("\xff\x3f\x01\x80", 4));
}

TEST(SaveAudio, EmptyBufferWritesTheBareHeader) {
  const TempDir dir;
  const std::string path = dir.file("silence.raw");  // no extension is required
  save_audio(path, SampleBuffer{});
  EXPECT_EQ(read_bytes(path).size(), 44U);
  EXPECT_FALSE(std::filesystem::exists(path + ".wav"));
}

TEST(SaveAudio, UnwritablePathsThrowNamingThePath) {
  const TempDir dir;
  const std::string missing = dir.file("no/such/dir/out.wav");
  // The parent directory is missing; the cases after it are an empty path, a directory and a full
  // device.
  EXPECT_EQ(save_error(missing), "save_audio: failed to write \"" + missing + "\"");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(save_error(""), "save_audio: failed to write \"\"");
  EXPECT_EQ(save_error(dir.path().string()),
            "save_audio: failed to write \"" + dir.path().string() + "\"");
  if (const std::optional<std::string> full = make_device_node(dir, "full", "/dev/full")) {
    EXPECT_EQ(save_error(*full), "save_audio: failed to write \"" + *full + "\"");
  }
}

TEST(SaveAudio, TwoChannelsWriteTheInterleavedSamplesAsEncodeWavFileDoes) {
  const TempDir dir;
  const std::string path = dir.file("stereo.wav");
  const SampleBuffer samples = {0.5F, -1.0F, 0.25F, 2.0F, -0.5F, 0.0F};  // left, right, ...
  RenderSettings stereo;
  stereo.rate = SampleRate{48000};
  stereo.channels = 2;
  save_audio(path, samples, stereo);
  const std::vector<std::uint8_t> expected = encode_wav_file(samples, stereo);
  EXPECT_EQ(read_bytes(path), std::string(expected.begin(), expected.end()));
  // 2.0 is clamped to 0x7FFF, and 0.25 gives 8191, or 0x1FFF.
  EXPECT_EQ(read_bytes(path).substr(44),
            std::string("\xff\x3f\x01\x80\xff\x1f\xff\x7f\x01\xc0\x00\x00", 12));
  const std::string odd = dir.file("odd.wav");
  // Three samples can't be split into pairs of left and right.
  EXPECT_THROW(save_audio(odd, SampleBuffer(3, 0.5F), stereo), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(odd));
}

}  // namespace
}  // namespace melody::detail
