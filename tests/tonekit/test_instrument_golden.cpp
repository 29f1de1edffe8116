// Golden renders of the instruments: a note of every family and every drum
// key, as 64-bit FNV-1a hashes of their samples' bit patterns taken
// little-endian, so that byte order plays no part. Recorded on x86-64;
// every other target must give the same hashes, which is what makes the
// timbres the same everywhere. After a deliberate change, the failure
// messages print each item's new hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>  // std::memcpy
#include <string>

#include "melody.h"
#include "synthesis/drum_kit.h"
#include "synthesis/timbre_note.h"
#include "synthesis/timbre_table.h"

namespace melody::detail {
namespace {

// Hashes samples in order, four bytes each, so a changed bit, a swapped pair or a different length
// is expected to show. The bits count, not the values: 0.0F and -0.0F hash differently. An empty
// buffer returns the starting value.
std::uint64_t hash_samples(const SampleBuffer& samples) {
  std::uint64_t hash = 0xCBF29CE484222325U;
  for (const float sample : samples) {
    std::uint32_t bits = 0;
    // Copying the bytes reads the float's pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&bits, &sample, sizeof bits);
    for (std::uint32_t byte = 0; byte < 4; ++byte) {
      // Shifting takes the low byte first whatever the machine's byte order: 1.0F is 0x3F800000
      // and feeds 00, 00, 80, 3F.
      hash ^= (bits >> (8 * byte)) & 0xFFU;
      // The product wraps modulo 2^64, which unsigned arithmetic defines and the hash relies on.
      // Multiplying after the exclusive or is what makes it FNV-1a; the other order would change
      // the recorded hashes.
      hash *= 0x100000001B3U;
    }
  }
  return hash;
}

// Writes exactly 16 lowercase digits with leading zeros kept, as the tables hold them: 0x1F
// becomes fourteen zeros and then 1f. Without the padding, a recorded hash such as
// 0e203be44fece827 could not match.
std::string hex(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 0; i < 16; ++i) {
    // Nibble 0, the lowest, goes to the last position and nibble 15 to the first.
    text[15 - i] = digits[(value >> (4 * i)) & 0xFU];
  }
  return text;
}

// Two renders a family cover two rates, pitches and lengths, so a change that shows only at a low
// rate or for a short note is still likely to be caught.
TEST(InstrumentGolden, EveryFamilysNoteHasItsRecordedSamples) {
  // A4 held 0.1 s at 44100, and G2 bent a little held 0.03 s at 8000.
  const struct {
    InstrumentFamily family;
    const char* at_44100;
    const char* at_8000;
  } cases[] = {
      {InstrumentFamily::piano, "5d06612e9dc74902", "fd591b0809651de1"},
      {InstrumentFamily::chromatic_percussion, "45ffa4d5cd72a97c", "7569c59161c1d40d"},
      {InstrumentFamily::organ, "58a181bb91265c66", "9e85e54982633b4f"},
      {InstrumentFamily::guitar, "410e26ebffa0a257", "ee6bab999b4f2c54"},
      {InstrumentFamily::bass, "054a17a81754859d", "34dad8d616d20f4a"},
      {InstrumentFamily::strings, "774c04f096f894a4", "6d641967282091d1"},
      {InstrumentFamily::ensemble, "d9aa2a070408a9aa", "11ceaa64cbe154f7"},
      {InstrumentFamily::brass, "476781930e6d1933", "1d6dbffbc0a29db7"},
      {InstrumentFamily::reed, "cac15bab72f8de03", "391d69dec3e9cd47"},
      {InstrumentFamily::pipe, "e4ee21cdbe3c887c", "ca33b657144f1ea5"},
      {InstrumentFamily::synth_lead, "66fccfb419f752b3", "3f78a09a4f8d128d"},
      {InstrumentFamily::synth_pad, "421cc08ba1e05a27", "c7e3219b9457c900"},
      {InstrumentFamily::synth_effects, "3105680e0d459c12", "90a4a8129dcb80d0"},
      {InstrumentFamily::ethnic, "1d53860a64c45482", "462c3a833268180a"},
      {InstrumentFamily::percussive, "0e203be44fece827", "bd1bb26cecfb27ed"},
      {InstrumentFamily::sound_effects, "934935f260cd9960", "158666f03781cf2d"},
  };
  // EXPECT_EQ carries on after a failure, so one run prints the new hashes of all the families
  // that changed.
  for (const auto& c : cases) {
    // 4410 samples are 0.1 s at 44100. The left side is a std::string, so the comparison with the
    // table's pointer is of the text, not of addresses.
    EXPECT_EQ(hex(hash_samples(render_timbre_note(c.family, 440.0F, 4410, SampleRate{44100}))),
              c.at_44100)
        << family_name(c.family) << " at 44100";
    // 240 samples are 0.03 s at 8000, and 98.5 Hz is a little above G2, which is about 98 Hz.
    EXPECT_EQ(hex(hash_samples(render_timbre_note(c.family, 98.5F, 240, SampleRate{8000}))),
              c.at_8000)
        << family_name(c.family) << " at 8000";
  }
}

// Covers keys 27 to 87 one by one, then 0 and 127 for the keys outside that range. Those two carry
// the hashes of key 33, whose sound such keys share, so a change to key 33 must be recorded in
// three rows.
TEST(InstrumentGolden, EveryDrumKeyHasItsRecordedSamples) {
  const struct {
    // Kept as a 32-bit integer so that the failure message prints a number; a std::uint8_t would
    // be streamed as a character.
    std::int32_t key;
    const char* at_44100;
    const char* at_8000;
  } cases[] = {
      {27, "8dcb6d7ddca2d0dc", "ba52cbe1826856e0"},  {28, "37cb92fd640469de", "f7fbd8ceccc28f78"},
      {29, "4c5086344d3f2491", "124f7db06adcb4a2"},  {30, "b9bbad55d8aa5d58", "8abbba0e70b60251"},
      {31, "9fdcbe3af8f9ae37", "c3e51875f074a153"},  {32, "8cdd94bd62c2ebe1", "dce090784138ae61"},
      {33, "a37bcdb940ae4b9c", "e9e5c9706804bf86"},  {34, "a59d380807c35eba", "a098091948488695"},
      {35, "b7e1a74ca9482c11", "dd0a2b87e111a5a4"},  {36, "103c99fb244c8233", "4244428a71da8411"},
      {37, "e5a14fbc332303df", "aa951835561627ea"},  {38, "6c9d389b57857f7b", "ce200ebbf5b5d4eb"},
      {39, "7e7b8123bafcd610", "1a6bc2e48179ff7d"},  {40, "43e0c1bba374ddde", "313487a80dd2c2e6"},
      {41, "78194fcf307594e0", "e6fcaf1c0c9fdf7c"},  {42, "42eb2e606a4f10c3", "f6ac6226ec986716"},
      {43, "0e6df9e51571d4de", "d7ebb8fd6af516a2"},  {44, "330c375fc5914b2a", "6ac54f3252f431eb"},
      {45, "d7824e14f1d0de10", "ecaf0e99653ae8de"},  {46, "9f536ee90072dd38", "e2c58707e7b604e0"},
      {47, "e2f3eb7b6b0a73a7", "f5b9d442266163f8"},  {48, "b4e8b83fa3a6f599", "97e189bc82ca5f6e"},
      {49, "77da272aeb643e51", "c41297532c270ca6"},  {50, "0bedb785e73c17e0", "bdb8526f983e2c7d"},
      {51, "265f5de28c1aa9ef", "b479230773abebbb"},  {52, "2f27d5861d941d22", "d049733101032a18"},
      {53, "32d3fddc88e69c26", "c72d719b6c4ddc57"},  {54, "7039e1d9f2e0f396", "b203f1d0d58bc6a7"},
      {55, "b405438dd31b9362", "86ef4e154d9a1c6b"},  {56, "a91d9b422a64d706", "c513a4cd3c453ae7"},
      {57, "2ef178aa2d919933", "807660831a7dc5d3"},  {58, "b54b039cd21daeae", "7203426eb35a6f49"},
      {59, "9458dfc5af4d1660", "cd7169c088e2ebc0"},  {60, "9e57102a3b4d8a8d", "afa6a4d289af6380"},
      {61, "44ea5e4b3748a12a", "b9f6942b6f9e8aa5"},  {62, "d724b9ce72289c3b", "51da12dc7e7499e9"},
      {63, "4f409cda1bea9545", "bd9fb67d1b0ac284"},  {64, "41aa0f7a441df9b2", "43fe7e2f1b058194"},
      {65, "5cc47ecd55480156", "7bb2258838fc53ae"},  {66, "def6b22e35cca94c", "85778565b7427b7e"},
      {67, "e4524383fee63796", "85d4b0cc15da8e4e"},  {68, "1150789ad836e32c", "22ddc433d6761d7f"},
      {69, "047f8650eff2b1d7", "5e19b6a55693ae8f"},  {70, "2ce972b9650d3c16", "0614874bb20fa9ab"},
      {71, "43157f16e2394ba0", "21ef178004f6cf17"},  {72, "cc8234c3027703ae", "1d5abbc92195efa6"},
      {73, "40f45a741c2cf8de", "7c76b012a3ed0579"},  {74, "bfd2b05a0e4487dd", "206ab3d958ec31b3"},
      {75, "1e134325310c9431", "677892c0cb33528f"},  {76, "6782e1f19b7e24b0", "aa2266854f0c8e44"},
      {77, "bfd4a04981096f65", "3022f2aee9c6ea36"},  {78, "22da6d30ce1ad360", "6ee911e84652684e"},
      {79, "77a34ecc40a08f08", "6bf3c44b452bf8d7"},  {80, "6d80cdedf234fc7c", "78efb2cc3664326e"},
      {81, "861fb7cbb67ab723", "9552eaa3a0442903"},  {82, "bb269276656fcee3", "6a0da21b8f3cf897"},
      {83, "1b626486709948b0", "894096c4f07e44ee"},  {84, "5c85250dd53d39fd", "8bafabccc8f7c3aa"},
      {85, "b1025aef59d6d9ad", "145005174676bfc7"},  {86, "d5f640c478b69444", "f5d3d894c0a244cb"},
      {87, "8d79258f4bfda19e", "4749c20ec6228c14"},  {0, "a37bcdb940ae4b9c", "e9e5c9706804bf86"},
      {127, "a37bcdb940ae4b9c", "e9e5c9706804bf86"},
  };
  for (const auto& c : cases) {
    // The narrowing loses nothing, as the table's keys run from 0 to 127.
    const auto key = static_cast<std::uint8_t>(c.key);
    // The hash can be repeated although drums use noise, because the noise generator is seeded
    // from the key alone and a key gives the same sequence each time.
    EXPECT_EQ(hex(hash_samples(render_drum_note(key, SampleRate{44100}))), c.at_44100)
        << "key " << c.key << " at 44100";
    // The low rate has hashes of its own because the sample count and the samples both depend on
    // the rate.
    EXPECT_EQ(hex(hash_samples(render_drum_note(key, SampleRate{8000}))), c.at_8000)
        << "key " << c.key << " at 8000";
  }
}

}  // namespace
}  // namespace melody::detail
