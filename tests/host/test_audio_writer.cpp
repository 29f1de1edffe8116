// The hosts' audio output: a render written as it comes, started again
// where its mix is divided, and the check that a file is whole.
#include <gtest/gtest.h>
#include <sys/stat.h>  // mkfifo
#include <unistd.h>    // rmdir, unlink, truncate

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
#include "runtime/worker_threads.h"

namespace melody::host {
namespace {

// Each test works in a directory of its own, so tests that run side by side cannot meet on a file
// name. TearDown unlinks the names in its list before rmdir, because rmdir removes only an empty
// directory; a test that writes another name has to add it there.
class AudioWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so it needs a mutable buffer. The
    // slash added afterwards lets tests append a bare file name to dir_.
    std::string pattern = ::testing::TempDir() + "audio_writer_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    for (const char* name : {"out.wav", "cut.wav", "fifo"}) {
      ::unlink((dir_ + name).c_str());
    }
    ::rmdir(dir_.c_str());
  }

  // A file that cannot be opened reads as no bytes, so a missing file shows up as a failed
  // comparison, not as an exception.
  static std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

// The file must equal encode_wav_file of the same score rendered whole. In the first case the
// notes overlap from sample 10000 to 30000 and their levels sum to 1 at most, so one pass is
// enough. In the second they sum to 2, so the mix is divided and written again.
TEST_F(AudioWriter, WritesRenderScoresFileAndCountsOnlyTheLastPass) {
  const struct {
    const char* name;
    std::vector<PlacedNote> notes;
  } cases[] = {
      {"one pass", {{0, 30000, Note::A, 4, 0.5F}, {10000, 30000, Note::C, 5, 0.5F}}},
      // Two full notes at once: the first pass finds the peak at 2.
      {"two passes", {{0, 30000, Note::A, 4, 1.0F}, {0, 30000, Note::A, 4, 1.0F}}},
  };
  WorkerPool pool(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t length = 40000;
    const RenderSettings settings{3, SampleRate{22050}};
    const std::string path = dir_ + "out.wav";
    std::optional<SystemFailure> failure;
    const std::unique_ptr<OpenOutput> output =
        OpenOutput::open(Destination{path, false}, SyncMode::each_file(), nullptr, failure);
    ASSERT_TRUE(output);
    // The callback adds to a plain integer, so this relies on write_render calling it from one
    // thread at a time.
    std::int64_t counted = 0;
    const WrittenAudio written =
        write_render(*output, audio_header(length, settings.rate), c.notes, length, settings,
                     pool.runner(), true, [&](std::int64_t samples) { counted += samples; });
    ASSERT_FALSE(written.failure.has_value());
    // Had the abandoned first pass been counted too, the second case would give more than 40000.
    EXPECT_EQ(counted, length);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(written.sha256.size(), 64U);
    const std::vector<std::uint8_t> expected =
        encode_wav_file(render_score(c.notes, length, settings), settings);
    // The output object is still alive here, so the file has to be complete under its path as soon
    // as write_render returns.
    EXPECT_EQ(bytes_of(path), expected);
    EXPECT_TRUE(holds_whole_audio_file(path, settings.rate));
    EXPECT_FALSE(holds_whole_audio_file(path, SampleRate{}));  // another rate's header
  }
}

TEST_F(AudioWriter, WritesTwoChannelsAsRenderScoreAndCountsFrames) {
  const std::vector<PlacedNote> notes = {{0, 30000, Note::A, 4, 1.0F, 0, -64},
                                         {0, 30000, Note::E, 5, 1.0F, bend_of_cents(50), 30}};
  WorkerPool pool(2);
  for (const SampleFormat samples : {SampleFormat::s16, SampleFormat::s24, SampleFormat::f32}) {
    SCOPED_TRACE(static_cast<int>(samples));
    const std::int64_t length = 40001;  // odd: s24's pad byte after whole frames
    RenderSettings settings{3, SampleRate{22050}};
    settings.channels = 2;
    const AudioFormat format{AudioContainer::wav, samples};
    const std::string path = dir_ + "out.wav";
    std::optional<SystemFailure> failure;
    const std::unique_ptr<OpenOutput> output =
        OpenOutput::open(Destination{path, false}, SyncMode::each_file(), nullptr, failure);
    ASSERT_TRUE(output);
    std::int64_t counted = 0;
    const WrittenAudio written =
        write_render(*output, audio_header(length, settings, format), notes, length, settings,
                     pool.runner(), true, [&](std::int64_t frames) { counted += frames; });
    ASSERT_FALSE(written.failure.has_value());
    // The callback counts frames, not samples: 40001 frames of two channels hold 80002 samples,
    // and the count must be 40001.
    EXPECT_EQ(counted, length);
    EXPECT_EQ(bytes_of(path),
              encode_wav_file(render_score(notes, length, settings), settings, samples));
    EXPECT_TRUE(holds_whole_audio_file(path, settings.rate, format, 2));
    EXPECT_FALSE(holds_whole_audio_file(path, settings.rate, format));  // a mono header differs
  }
}

// Cuts a good file at several sizes: empty, inside the header, a header without samples, one
// 16-bit sample short and half a sample short.
TEST_F(AudioWriter, OnlyAWholeFileOfTheRightHeaderIsWhole) {
  const std::string path = dir_ + "cut.wav";
  const std::vector<std::uint8_t> file = encode_wav_file(SampleBuffer(100, 0.25F));
  // The temporary stream is destroyed at the end of the statement, which flushes the file before
  // it is checked.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  EXPECT_TRUE(holds_whole_audio_file(path, SampleRate{}));
  for (const off_t size :
       {off_t{0}, off_t{10}, static_cast<off_t>(wav_header_size),
        static_cast<off_t>(file.size() - 2), static_cast<off_t>(file.size() - 1)}) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    EXPECT_FALSE(holds_whole_audio_file(path, SampleRate{})) << size;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(file.size())), 0);
    // Growing a file fills the cut part with zeros, so the real bytes are written again before the
    // next size is tried.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  // A path that cannot be read as a file, here a missing one and then a directory, gives false
  // like a cut file does.
  EXPECT_FALSE(holds_whole_audio_file(dir_ + "missing.wav", SampleRate{}));
  EXPECT_FALSE(holds_whole_audio_file(dir_, SampleRate{}));
  // A FIFO is never opened for reading its bytes, so this does not block.
  ASSERT_EQ(::mkfifo((dir_ + "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(holds_whole_audio_file(dir_ + "fifo", SampleRate{}));
}

}  // namespace
}  // namespace melody::host
