// write_wav of the program's output library, as another host would call it.
#include <dirent.h>  // opendir, readdir
#include <gtest/gtest.h>
#include <sys/stat.h>  // stat, chmod
#include <unistd.h>    // rmdir, unlink

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>  // mkdtemp
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "melody.h"
#include "output/deferred_close.h"
#include "output/destination.h"
#include "output/temporary_files.h"
#include "runtime/worker_threads.h"

namespace {

using melody::host::DeferredClose;
using melody::host::Destination;
using melody::host::SystemFailure;
using melody::host::WorkerPool;

// Gives each test an empty directory of its own, so a test can compare the complete list of names
// in it and notice a temporary file left behind.
class WavDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in the string's own buffer, so `pattern` holds the real
    // directory name afterwards.
    std::string pattern = ::testing::TempDir() + "wav_destination_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override {
    // names() has finished reading the directory before the first unlink, so no entry is removed
    // during the listing. Only plain files go this way; rmdir fails on a directory that still
    // holds anything.
    for (const std::string& name : names()) {
      ::unlink((dir_ + name).c_str());
    }
    ::rmdir(dir_.c_str());
  }

  // Hidden names are included, as only the two directory links are passed over. A directory that
  // cannot be opened gives an empty set.
  std::set<std::string> names() const {
    std::set<std::string> found;
    if (DIR* listing = ::opendir(dir_.c_str())) {
      while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          found.insert(name);
        }
      }
      ::closedir(listing);
    }
    return found;
  }

  static std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

// More than two chunks of encoding, so both buffers take turns.
melody::SampleBuffer ramp() {
  // This is 2621443 samples; the 3 extra keep the count from being a round multiple of a power of
  // two.
  melody::SampleBuffer samples((std::size_t{5} << 20) / 2 + 3);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Runs from -1.0 at i = 0 through 0.0 at 1000 to 1.0 at 2000 and then starts over, so both
    // ends of the sample range are encoded.
    samples[i] = static_cast<float>(i % 2001) / 1000.0F - 1.0F;
  }
  return samples;
}

TEST_F(WavDestination, ANewFileHoldsTheWholeEncodedFileAndNoTemporaryIsLeft) {
  const melody::SampleBuffer samples = ramp();
  WorkerPool pool(3);
  const std::string path = dir_ + "out.wav";
  const auto failure = melody::host::write_wav(
      Destination{path, false}, melody::wav_header(static_cast<std::int64_t>(samples.size())),
      samples, pool);
  ASSERT_FALSE(failure.has_value());
  // The expected bytes are encoded in memory as one piece, so a chunk lost, repeated or out of
  // order in the file would show, as would a wrong header.
  EXPECT_EQ(bytes_of(path), melody::encode_wav_file(samples));
  EXPECT_EQ(names(), std::set<std::string>{"out.wav"});
}

TEST_F(WavDestination, AReplacedFileKeepsItsModeAndGetsTheNewContent) {
  const std::string path = dir_ + "old.wav";
  std::ofstream(path) << "previous content";
  // chmod is not subject to the umask, so the old file has exactly this mode, one that a newly
  // created file would not get under the common umask of 022.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const melody::SampleBuffer samples{0.5F, -0.25F, 1.0F};
  WorkerPool pool(1);
  ASSERT_FALSE(
      melody::host::write_wav(Destination{path, false}, melody::wav_header(3), samples, pool));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(status.st_mode & 0777, 0640U);
  EXPECT_EQ(bytes_of(path), melody::encode_wav_file(samples));
  EXPECT_EQ(names(), std::set<std::string>{"old.wav"});
}

TEST_F(WavDestination, AFailedWriteNamesThePathAndTheSystemsReason) {
  // The folder "missing" is never created, which is what makes the system answer ENOENT.
  const std::string path = dir_ + "missing/out.wav";
  const melody::SampleBuffer samples{0.5F};
  WorkerPool pool(2);
  const auto failure =
      melody::host::write_wav(Destination{path, false}, melody::wav_header(1), samples, pool);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->action, SystemFailure::Action::write);
  EXPECT_EQ(failure->path, path);
  EXPECT_FALSE(failure->standard_stream);
  EXPECT_EQ(failure->reason, ENOENT);
  // Neither the folder nor a temporary file may have appeared in the test's directory.
  EXPECT_TRUE(names().empty());
}

// Descriptors this process has open; -1 where the system does not list them.
int open_descriptors() {
  // The count also takes in the "." and ".." entries and the descriptor of the listing itself.
  // These three are the same in every call, so only differences between two counts mean anything.
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) {
    return -1;
  }
  int count = 0;
  while (::readdir(listing) != nullptr) {
    ++count;
  }
  ::closedir(listing);
  return count;
}

TEST_F(WavDestination, ReplacingManyFilesThroughACloserHoldsBoundedDescriptorsAndLeavesNone) {
  const int before = open_descriptors();
  if (before < 0) {
    GTEST_SKIP() << "no /proc/self/fd to count descriptors in";
  }
  // More files than the closer lets wait, each replaced once.
  constexpr int files = 3 * static_cast<int>(DeferredClose::max_waiting);
  const melody::SampleBuffer samples{0.5F, -0.25F};
  WorkerPool pool(2);
  std::set<std::string> written;
  {
    // The inner scope ends the closer before the descriptors are counted again; while it lives,
    // some replaced files may still be waiting to be closed.
    DeferredClose closer;
    for (int i = 0; i < files; ++i) {
      const std::string name = "song" + std::to_string(i) + ".wav";
      // The stream is a temporary that closes at the end of this statement, so the old file is
      // complete and adds no descriptor to the count below.
      std::ofstream(dir_ + name) << "previous content " << i;
      ASSERT_FALSE(melody::host::write_wav(Destination{dir_ + name, false}, melody::wav_header(2),
                                           samples, pool, &closer));
      written.insert(name);
      // Those waiting, and those its threads are closing.
      EXPECT_LE(open_descriptors() - before,
                static_cast<int>(DeferredClose::max_waiting + DeferredClose::thread_count));
    }
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(names(), written);
  for (const std::string& name : written) {
    EXPECT_EQ(bytes_of(dir_ + name), melody::encode_wav_file(samples)) << name;
  }
}

TEST_F(WavDestination, AReaderOfTheReplacedFileKeepsReadingItsOldContent) {
  const std::string path = dir_ + "old.wav";
  std::ofstream(path) << "previous content";
  // Opened before the replacement and first read after it. Were the new content written into the
  // same file, the reader would see that instead of the old text.
  std::ifstream reader(path, std::ios::binary);
  const melody::SampleBuffer samples{0.5F};
  WorkerPool pool(1);
  {
    DeferredClose closer;
    ASSERT_FALSE(melody::host::write_wav(Destination{path, false}, melody::wav_header(1), samples,
                                         pool, &closer));
  }
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
            "previous content");
  EXPECT_EQ(bytes_of(path), melody::encode_wav_file(samples));
}

// A signal that comes while a temporary file exists leaves the interrupted
// thread's errno as it was, though the handler's unlink of the (here
// missing) file fails; the guard's end then ends the process by the signal.
TEST_F(WavDestination, ASignalWhileATemporaryFileExistsKeepsTheInterruptedErrno) {
  // The handler's unlink of this name fails with ENOENT, which differs from the EDOM set below, so
  // an errno that was not restored can be told apart.
  const std::string missing = dir_ + "never_created.tmp";
  // The block runs in a child process, so the handlers and the fatal signal do not touch the test
  // program. Each wrong outcome leaves by its own exit code, and only death by SIGINT passes.
  EXPECT_EXIT(
      {
        melody::host::stop_on_signals();
        {
          melody::host::TemporaryFileGuard guard;
          if (!guard.allowed() || !guard.name(missing)) {
            // _Exit runs no destructors, so the guard's end cannot raise the signal and hide this
            // code.
            std::_Exit(2);
          }
          errno = EDOM;
          std::raise(SIGINT);
          if (errno != EDOM) {
            std::_Exit(3);  // the handler's ENOENT
          }
        }
        std::_Exit(4);  // the guard's end did not end the process
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
