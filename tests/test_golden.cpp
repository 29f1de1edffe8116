// Golden renders: checksums of a fixed set of results, which must be the
// same on every platform, compiler and kernel. tests/data/golden.txt holds
// them as computed on x86-64; a mismatch names the item that differs.
//
// The set:
// - base_frequency of every note at every height 0 to 255;
// - sine on 2^21 inputs of uniformly random bits (every exponent, the
//   subnormals, infinities and NaNs), on each kernel (scalar, portable,
//   AVX2, AVX-512);
// - base2_exponential on 2^21 inputs of random bits, and on 2^20 random
//   inputs of every exponent up to 2^7 (magnitudes below 256), which hold
//   every input whose result is neither 0, 1 nor infinity;
// - every note at heights 0 to 8, with 1, 8 and 33 partials, lasting
//   0.001 s (44 samples, shorter than the fade), 0.005 s (220 samples,
//   exactly the fade) and 0.025 s (1102 samples: a stretch of the vector
//   loop and a tail), and F#3 with 8 partials for 3.5 s (154350 samples,
//   many blocks of the partial loop); as create_note renders them and on
//   each kernel;
// - the bytes save_audio writes, encode_wav_file returns and wav_header
//   with encode_pcm16 give, for examples/c_major_scale.txt as the C++ guide's
//   example renders it (0.25 s per step, 8 partials);
// - the lists parse_music_file returns for the bundled music files, the
//   events read_score_file returns for them and for the bundled score, and
//   the placed notes read_midi_file returns for the bundled MIDI file;
// - the bundled score's chords and rests as schedule_score places them and
//   render_score mixes them (1/16 s per step, 3 partials);
// - the notes, the long note, the scale's WAV bytes, the chords' schedule
//   and mix and the MIDI file's placed notes again through the forms that
//   take a sample rate, at 8000, 16000, 22050 and 48000 (the chords also
//   at 96000), each its own item; at 44100 those forms must give the items
//   above, checksum for checksum.
//
// Each checksum is the 64-bit FNV-1a hash of the results serialised
// explicitly little-endian (floats as their bit patterns), so byte order
// plays no part. To record new checksums after a deliberate change, run
// the binary on x86-64 with MELODY_GOLDEN_WRITE=<file> (it then appends
// "item checksum" lines to that file instead of comparing) and
// `sort -u` the file into tests/data/golden.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>  // std::getenv
#if defined(__x86_64__)
#include <cpuid.h>  // __get_cpuid, __get_cpuid_count
#endif
#include <cstring>  // std::memcpy
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "math/base2_exponential.h"
#include "math/cpu_features.h"
#include "math/portable_kernel.h"
#include "math/sine.h"
#include "math/sine_avx2.h"
#include "math/sine_avx512.h"
#include "math/sine_portable.h"
#include "melody.h"
#include "support/temp_dir.h"
#include "synthesis/kernel.h"
#include "synthesis/note_synthesis.h"
#include "synthesis/pitch.h"
#include "synthesis/sample_rate.h"

namespace melody::detail {
namespace {

// How an item is computed: as the public function does it, choosing the
// kernel itself, or on one kernel.
enum class Path { public_function, scalar, portable, avx2, avx512 };

const char* path_label(Path path) {
  switch (path) {
    case Path::scalar:
      return "Scalar";
    case Path::portable:
      return "Portable";
    case Path::avx2:
      return "Avx2";
    case Path::avx512:
      return "Avx512";
    default:
      return "Public";
  }
}

// Test names show the path by its label.
void PrintTo(Path path, std::ostream* out) { *out << path_label(path); }

// 64-bit FNV-1a over bytes fed in a fixed order.
class Checksum {
 public:
  void add_byte(std::uint8_t byte) { hash_ = (hash_ ^ byte) * 0x100000001B3U; }
  void add_u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      add_byte(static_cast<std::uint8_t>(value >> shift));
    }
  }
  void add_i32(std::int32_t value) { add_u32(static_cast<std::uint32_t>(value)); }
  void add_i64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    add_u32(static_cast<std::uint32_t>(bits));
    add_u32(static_cast<std::uint32_t>(bits >> 32U));
  }
  void add_float(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    add_u32(bits);
  }
  void add_samples(const SampleBuffer& samples) {
    add_u32(static_cast<std::uint32_t>(samples.size()));
    for (const float sample : samples) {
      add_float(sample);
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325U;
};

std::string hex(std::uint64_t value) {
  std::ostringstream out;
  out << std::hex << std::setw(16) << std::setfill('0') << value;
  return out.str();
}

// The checked-in checksums, by item.
std::map<std::string, std::string> golden_checksums() {
  std::map<std::string, std::string> checksums;
  std::ifstream in(MELODY_GOLDEN_FILE);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string item;
    std::string checksum;
    if (line.empty() || line[0] == '#' || !(fields >> item >> checksum)) {
      continue;
    }
    checksums[item] = checksum;
  }
  return checksums;
}

void expect_golden(const std::string& item, const Checksum& checksum) {
  const std::string actual = hex(checksum.value());
  if (const char* record = std::getenv("MELODY_GOLDEN_WRITE")) {
    std::ofstream(record, std::ios::app) << item << ' ' << actual << '\n';
    return;
  }
  static const std::map<std::string, std::string> checksums = golden_checksums();
  const auto found = checksums.find(item);
  ASSERT_NE(found, checksums.end()) << "no checksum for " << item << " in " << MELODY_GOLDEN_FILE;
  EXPECT_EQ(actual, found->second) << item << " differs from the x86-64 result";
}

// SplitMix64: the same numbers everywhere.
class Generator {
 public:
  std::uint32_t next_bits() {
    state_ += 0x9E3779B97F4A7C15U;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
    return static_cast<std::uint32_t>((z ^ (z >> 31U)) >> 32U);
  }

 private:
  std::uint64_t state_ = 0x6D656C6F6479U;  // "melody"
};

float from_bits(std::uint32_t bits) {
  float value = 0.0F;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::vector<float> random_floats(std::size_t count) {
  Generator generator;
  std::vector<float> inputs(count);
  for (float& input : inputs) {
    input = from_bits(generator.next_bits());
  }
  return inputs;
}

// Random sign and fraction, exponent field 0 to 134: floats below 2^8 in
// magnitude, a range that holds every input where 2^x is neither 0, 1 nor
// infinity.
std::vector<float> random_exponential_range(std::size_t count) {
  Generator generator;
  std::vector<float> inputs(count);
  for (float& input : inputs) {
    const std::uint32_t bits = generator.next_bits();
    const std::uint32_t exponent = (bits >> 23U) % 135U;
    input = from_bits((bits & 0x807FFFFFU) | (exponent << 23U));
  }
  return inputs;
}

constexpr std::size_t random_input_count = std::size_t{1} << 21U;

TEST(GoldenRenders, BaseFrequencyOfEveryNoteAtEveryHeight) {
  Checksum checksum;
  for (std::int32_t note = 0; note < 12; ++note) {
    for (int height = 0; height <= 255; ++height) {
      checksum.add_float(
          base_frequency(static_cast<Note>(note), static_cast<std::uint8_t>(height)));
    }
  }
  expect_golden("base_frequency/notes_0-11/heights_0-255", checksum);
}

TEST(GoldenRenders, Base2ExponentialOnInputsOfEveryExponent) {
  Checksum every_exponent;
  for (const float x : random_floats(random_input_count)) {
    every_exponent.add_float(base2_exponential(x));
  }
  expect_golden("base2_exponential/random_bits", every_exponent);
  Checksum finite_range;
  for (const float x : random_exponential_range(random_input_count / 2)) {
    finite_range.add_float(base2_exponential(x));
  }
  expect_golden("base2_exponential/below_256", finite_range);
}

std::string path_name(const ::testing::TestParamInfo<Path>& info) { return path_label(info.param); }

// The kernel of a path that names one.
Kernel path_kernel(Path path) {
  switch (path) {
    case Path::portable:
      return Kernel::portable;
    case Path::avx2:
      return Kernel::avx2;
    case Path::avx512:
      return Kernel::avx512;
    default:
      return Kernel::scalar;
  }
}

// The sine on its own, scalar, four, eight and sixteen at a time, wherever
// the processor runs them.
class GoldenSine : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!runs_here(path_kernel(GetParam()))) {
      GTEST_SKIP() << "this processor does not run the kernel";
    }
  }
};

// Notes as create_note renders them, and on each sine kernel. The kernel
// create_note takes itself is not run twice, except for AVX-512, which
// runs natively only and costs little there: without AVX2 that is the
// scalar kernel, on an AVX2 processor without AVX-512 the AVX2 one.
class GoldenKernel : public GoldenSine {
 protected:
  void SetUp() override {
    GoldenSine::SetUp();
    if (GetParam() != Path::public_function && GetParam() != Path::avx512 &&
        path_kernel(GetParam()) == fastest_kernel()) {
      GTEST_SKIP() << "create_note runs this kernel on this processor";
    }
  }

  SampleBuffer render_at(Note note, std::uint8_t height, float duration, std::int32_t harmonics,
                         std::int32_t rate) const {
    if (GetParam() == Path::public_function) {
      return create_note(note, height, duration, harmonics, SampleRate{rate});
    }
    return render_note_samples(note, height, note_sample_count(duration, SampleRate{rate}),
                               harmonics, path_kernel(GetParam()),
                               rate_parameters(SampleRate{rate}));
  }

  SampleBuffer render(Note note, std::uint8_t height, float duration,
                      std::int32_t harmonics) const {
    if (GetParam() == Path::public_function) {
      return create_note(note, height, duration, harmonics);
    }
    return render_note_samples(note, height, note_sample_count(duration), harmonics,
                               path_kernel(GetParam()));
  }
};

TEST_P(GoldenKernel, EveryNoteAtHeights0To8) {
  const struct {
    float seconds;
    const char* name;
  } durations[] = {{0.001F, "0.001"}, {0.005F, "0.005"}, {0.025F, "0.025"}};
  for (const std::int32_t harmonics : {1, 8, 33}) {
    for (const auto& duration : durations) {
      Checksum checksum;
      for (std::int32_t note = 0; note < 12; ++note) {
        for (int height = 0; height <= 8; ++height) {
          checksum.add_samples(render(static_cast<Note>(note), static_cast<std::uint8_t>(height),
                                      duration.seconds, harmonics));
        }
      }
      expect_golden("notes/partials_" + std::to_string(harmonics) + "/seconds_" + duration.name,
                    checksum);
    }
  }
}

TEST_P(GoldenKernel, LongNote) {
  Checksum checksum;
  checksum.add_samples(render(Note::F_sharp, 3, 3.5F, 8));
  expect_golden("notes/F#3/partials_8/seconds_3.5", checksum);
}

// The rates of the golden renders; 44100 through the forms that take a
// rate, which must give today's items.
constexpr std::int32_t golden_rates[] = {44100, 8000, 16000, 22050, 48000};

std::string at_rate(const std::string& item, std::int32_t rate) {
  return rate == sample_rate ? item : item + "/rate_" + std::to_string(rate);
}

TEST_P(GoldenKernel, EveryNoteAtHeights0To8AtEveryRate) {
  for (const std::int32_t rate : golden_rates) {
    for (const std::int32_t harmonics : {1, 8, 33}) {
      for (const char* seconds : {"0.001", "0.005", "0.025"}) {
        Checksum checksum;
        for (std::int32_t note = 0; note < 12; ++note) {
          for (int height = 0; height <= 8; ++height) {
            checksum.add_samples(render_at(static_cast<Note>(note),
                                           static_cast<std::uint8_t>(height), std::stof(seconds),
                                           harmonics, rate));
          }
        }
        expect_golden(
            at_rate("notes/partials_" + std::to_string(harmonics) + "/seconds_" + seconds, rate),
            checksum);
      }
    }
  }
}

TEST_P(GoldenKernel, LongNoteAtEveryRate) {
  for (const std::int32_t rate : golden_rates) {
    Checksum checksum;
    checksum.add_samples(render_at(Note::F_sharp, 3, 3.5F, 8, rate));
    expect_golden(at_rate("notes/F#3/partials_8/seconds_3.5", rate), checksum);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GoldenKernel,
                         ::testing::Values(Path::public_function, Path::scalar, Path::portable,
                                           Path::avx2, Path::avx512),
                         path_name);

TEST_P(GoldenSine, SineOnInputsOfEveryExponent) {
  const std::vector<float> inputs = random_floats(random_input_count);
  std::vector<float> sines(inputs.size());
  if (GetParam() == Path::portable) {
    sine_portable(inputs.data(), sines.data(), inputs.size());
  } else if (GetParam() == Path::avx2) {
    sine_avx2(inputs.data(), sines.data(), inputs.size());
  } else if (GetParam() == Path::avx512) {
    sine_avx512(inputs.data(), sines.data(), inputs.size());
  } else {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      sines[i] = sine(inputs[i]);
    }
  }
  Checksum checksum;
  for (const float s : sines) {
    checksum.add_float(s);
  }
  expect_golden("sine/random_bits", checksum);
}

INSTANTIATE_TEST_SUITE_P(Kernels, GoldenSine,
                         ::testing::Values(Path::scalar, Path::portable, Path::avx2, Path::avx512),
                         path_name);

struct ParsedFile {
  std::vector<Note> notes;
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> durations;
};

ParsedFile parse_example(const std::string& name) {
  ParsedFile parsed;
  parse_music_file(std::string(MELODY_EXAMPLES_DIR) + "/" + name, parsed.notes, parsed.heights,
                   parsed.durations);
  return parsed;
}

TEST(GoldenRenders, ParsedBundledExamples) {
  for (const char* name : {"accidentals.txt", "c_major_scale.txt", "ode_to_joy.txt"}) {
    const ParsedFile parsed = parse_example(name);
    ASSERT_EQ(parsed.heights.size(), parsed.notes.size());
    ASSERT_EQ(parsed.durations.size(), parsed.notes.size());
    Checksum checksum;
    checksum.add_u32(static_cast<std::uint32_t>(parsed.notes.size()));
    for (std::size_t i = 0; i < parsed.notes.size(); ++i) {
      checksum.add_i32(static_cast<std::int32_t>(parsed.notes[i]));
      checksum.add_i32(parsed.heights[i]);
      checksum.add_i32(parsed.durations[i]);
    }
    expect_golden(std::string("parse_music_file/") + name, checksum);
  }
}

TEST(GoldenRenders, WavBytesOfTheBundledScale) {
  const ParsedFile parsed = parse_example("c_major_scale.txt");
  SampleBuffer song;
  for (std::size_t i = 0; i < parsed.notes.size(); ++i) {
    append_note(song, parsed.notes[i], static_cast<std::uint8_t>(parsed.heights[i]),
                0.25F * static_cast<float>(parsed.durations[i]), 8);
  }
  const testing_support::TempDir dir;
  const std::string path = dir.file("c_major_scale.wav");
  save_audio(path, song);
  Checksum written;
  for (const char byte : testing_support::read_bytes(path)) {
    written.add_byte(static_cast<std::uint8_t>(byte));
  }
  expect_golden("wav/c_major_scale", written);
  Checksum encoded;
  for (const std::uint8_t byte : encode_wav_file(song)) {
    encoded.add_byte(byte);
  }
  expect_golden("wav/c_major_scale", encoded);
  Checksum in_pieces;
  for (const std::uint8_t byte : wav_header(static_cast<std::int64_t>(song.size()))) {
    in_pieces.add_byte(byte);
  }
  std::vector<std::uint8_t> pcm(2 * song.size());
  encode_pcm16(song.data(), song.size(), pcm.data());
  for (const std::uint8_t byte : pcm) {
    in_pieces.add_byte(byte);
  }
  expect_golden("wav/c_major_scale", in_pieces);
}

TEST(GoldenRenders, WavBytesOfTheBundledScaleAtEveryRate) {
  const ParsedFile parsed = parse_example("c_major_scale.txt");
  const testing_support::TempDir dir;
  for (const std::int32_t hz : golden_rates) {
    const SampleRate rate{hz};
    SampleBuffer song;
    for (std::size_t i = 0; i < parsed.notes.size(); ++i) {
      const SampleBuffer note =
          create_note(parsed.notes[i], static_cast<std::uint8_t>(parsed.heights[i]),
                      0.25F * static_cast<float>(parsed.durations[i]), 8, rate);
      concatenate_sounds(song, note);
    }
    const std::string item = at_rate("wav/c_major_scale", hz);
    const std::string path = dir.file("c_major_scale_" + std::to_string(hz) + ".wav");
    save_audio(path, song, rate);
    Checksum written;
    for (const char byte : testing_support::read_bytes(path)) {
      written.add_byte(static_cast<std::uint8_t>(byte));
    }
    expect_golden(item, written);
    Checksum encoded;
    for (const std::uint8_t byte : encode_wav_file(song, rate)) {
      encoded.add_byte(byte);
    }
    expect_golden(item, encoded);
    Checksum in_pieces;
    for (const std::uint8_t byte : wav_header(static_cast<std::int64_t>(song.size()), rate)) {
      in_pieces.add_byte(byte);
    }
    std::vector<std::uint8_t> pcm(2 * song.size());
    encode_pcm16(song.data(), song.size(), pcm.data());
    for (const std::uint8_t byte : pcm) {
      in_pieces.add_byte(byte);
    }
    expect_golden(item, in_pieces);
  }
}

void add_events(Checksum& checksum, const std::vector<ScoreEvent>& events) {
  checksum.add_u32(static_cast<std::uint32_t>(events.size()));
  for (const ScoreEvent& event : events) {
    checksum.add_u32(static_cast<std::uint32_t>(event.pitches.size()));
    for (const Pitch& pitch : event.pitches) {
      checksum.add_i32(static_cast<std::int32_t>(pitch.note));
      checksum.add_i32(pitch.height);
    }
    checksum.add_i32(event.duration);
  }
}

void add_placed_notes(Checksum& checksum, const std::vector<PlacedNote>& notes) {
  checksum.add_u32(static_cast<std::uint32_t>(notes.size()));
  for (const PlacedNote& placed : notes) {
    checksum.add_i64(placed.start);
    checksum.add_i64(placed.length);
    checksum.add_i32(static_cast<std::int32_t>(placed.note));
    checksum.add_byte(placed.height);
    checksum.add_float(placed.gain);
  }
}

TEST(GoldenRenders, EventsOfTheBundledScores) {
  for (const char* name :
       {"accidentals.txt", "c_major_scale.txt", "ode_to_joy.txt", "twinkle_chords.txt"}) {
    Checksum checksum;
    add_events(checksum, read_score_file(std::string(MELODY_EXAMPLES_DIR) + "/" + name));
    expect_golden(std::string("read_score_file/") + name, checksum);
  }
}

// Chords and rests: 1/16 s per step and 3 partials, enough to mix and
// normalise while keeping emulated runs short.
TEST(GoldenRenders, ScheduleAndMixOfTheBundledChords) {
  const Schedule schedule =
      schedule_score(read_score_file(MELODY_EXAMPLES_DIR "/twinkle_chords.txt"), 0.0625);
  Checksum placed;
  placed.add_i64(schedule.length);
  add_placed_notes(placed, schedule.notes);
  expect_golden("schedule_score/twinkle_chords", placed);
  Checksum mixed;
  mixed.add_samples(render_score(schedule.notes, schedule.length, 3));
  expect_golden("render_score/twinkle_chords", mixed);
}

TEST(GoldenRenders, ScheduleAndMixOfTheBundledChordsAtEveryRate) {
  const std::vector<ScoreEvent> events = read_score_file(MELODY_EXAMPLES_DIR "/twinkle_chords.txt");
  for (const std::int32_t hz : {44100, 8000, 16000, 22050, 48000, 96000}) {
    const Schedule schedule = schedule_score(events, 0.0625, SampleRate{hz});
    Checksum placed;
    placed.add_i64(schedule.length);
    add_placed_notes(placed, schedule.notes);
    expect_golden(at_rate("schedule_score/twinkle_chords", hz), placed);
    Checksum mixed;
    mixed.add_samples(render_score(schedule.notes, schedule.length, 3, SampleRate{hz}));
    expect_golden(at_rate("render_score/twinkle_chords", hz), mixed);
  }
}

TEST(GoldenRenders, NotesOfTheBundledMidiFileAtEveryRate) {
  for (const std::int32_t hz : golden_rates) {
    const MidiScore score =
        read_midi_file(MELODY_EXAMPLES_DIR "/ode_to_joy_band.mid", SampleRate{hz});
    Checksum checksum;
    checksum.add_i64(score.length);
    checksum.add_i64(score.dropped_percussion);
    checksum.add_i64(score.dropped_out_of_range);
    add_placed_notes(checksum, score.notes);
    expect_golden(at_rate("read_midi_file/ode_to_joy_band.mid", hz), checksum);
  }
}

TEST(GoldenRenders, NotesOfTheBundledMidiFile) {
  const MidiScore score = read_midi_file(MELODY_EXAMPLES_DIR "/ode_to_joy_band.mid");
  Checksum checksum;
  checksum.add_i64(score.length);
  checksum.add_i64(score.dropped_percussion);
  checksum.add_i64(score.dropped_out_of_range);
  add_placed_notes(checksum, score.notes);
  expect_golden("read_midi_file/ode_to_joy_band.mid", checksum);
}

#if TONEKIT_X86_64_KERNELS
// The processor's own answer, read here with CPUID and XGETBV rather than
// through the C runtime's record that the library reads.
CpuFeatures features_from_cpuid() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  CpuFeatures cpu;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
    return cpu;
  }
  cpu.fma = (c & (1U << 12U)) != 0;
  const bool os_saves_state = (c & (1U << 27U)) != 0;  // OSXSAVE: XGETBV runs
  if (os_saves_state) {
    cpu.saved_state = os_saved_state_components();
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    cpu.avx2 = (b & (1U << 5U)) != 0;
    cpu.avx512f = (b & (1U << 16U)) != 0;
    cpu.avx512dq = (b & (1U << 17U)) != 0;
  }
  return cpu;
}
#endif

const char* kernel_name(Kernel kernel) {
  switch (kernel) {
    case Kernel::avx512:
      return "avx512";
    case Kernel::avx2:
      return "avx2";
    case Kernel::portable:
      return "portable";
    default:
      return "scalar";
  }
}

// The kernel create_note takes is the one the processor's own feature bits
// give; without the x86-64 kernels, the target's. The runs on emulated
// processors (without AVX2 and FMA, or with them but without AVX-512) also
// name the kernel they must take, in MELODY_EXPECT_KERNEL.
TEST(GoldenRenders, KernelChoiceFollowsTheProcessor) {
#if TONEKIT_X86_64_KERNELS
  const Kernel expected = fastest_kernel(features_from_cpuid());
#else
  const Kernel expected = TONEKIT_PORTABLE_KERNEL_CHOSEN ? Kernel::portable : Kernel::scalar;
#endif
  EXPECT_STREQ(kernel_name(fastest_kernel()), kernel_name(expected));
  if (const char* pinned = std::getenv("MELODY_EXPECT_KERNEL")) {
    EXPECT_STREQ(kernel_name(fastest_kernel()), pinned);
  }
}

}  // namespace
}  // namespace melody::detail
