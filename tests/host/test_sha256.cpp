// The program's SHA-256 against the standard's own examples and a million
// bytes, fed whole and in pieces of every awkward size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/sha256.h"
#include "runtime/sha256_x86.h"

namespace {

using melody::host::hex_digest;

// Turns the preprocessor's answer into a constant, so the table of CPUID cases can name it as an
// expected value instead of repeating the #if around its rows.
constexpr bool defined_for_x86_64() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

using melody::host::Sha256;

// The last update gets only what is left: 65 bytes in pieces of 64 go in as 64 and then 1. An
// empty message makes no update call at all, so its digest comes from the hash's starting state.
// The piece must not be 0, or the loop would never advance.
std::string digest_in_pieces(const std::string& message, std::size_t piece,
                             Sha256::Kernel kernel = Sha256::Kernel::fastest) {
  Sha256 hash(kernel);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  for (std::size_t done = 0; done < message.size(); done += piece) {
    hash.update(bytes + done, std::min(piece, message.size() - done));
  }
  return hex_digest(hash.digest());
}

struct KnownDigest {
  std::string message;
  const char* digest;
};

TEST(Sha256, GivesTheKnownDigestsWhateverPiecesTheBytesComeIn) {
  const KnownDigest cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block's padding.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // Either side of where the length stops fitting the last block
      // (55 and 56, 119 and 120) and of a whole block.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const KnownDigest& known : cases) {
    // The last size is one more than the message, so the whole message goes in by a single short
    // update, and the size stays above 0 even for the empty message.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{55}, std::size_t{63}, std::size_t{64},
          std::size_t{65}, std::size_t{4096}, known.message.size() + 1}) {
      SCOPED_TRACE("message of " + std::to_string(known.message.size()) + " bytes in pieces of " +
                   std::to_string(piece));
      EXPECT_EQ(digest_in_pieces(known.message, piece), known.digest);
      // Asks for the plain kernel by name, since the default may pick another one on this
      // processor and leave the plain path untested.
      EXPECT_EQ(digest_in_pieces(known.message, piece, Sha256::Kernel::plain), known.digest);
    }
  }
}

TEST(Sha256, TheShaExtensionsGiveThePlainPathsDigestForEveryLength) {
  if (!melody::host::cpu_has_sha_extensions()) {
    GTEST_SKIP() << "this processor has no SHA extensions";
  }
  // A fixed seed gives the same bytes on every run, so a length that fails can be run again as it
  // was.
  std::mt19937 generator(256);
  std::string message;
  // Lengths 0 to 1000 pass through every remainder of the 64-byte block many times, so padding
  // that fits the last block and padding that needs one more are both compared.
  for (std::size_t length = 0; length <= 1000; ++length) {
    SCOPED_TRACE("message of " + std::to_string(length) + " bytes");
    EXPECT_EQ(digest_in_pieces(message, 4096),
              digest_in_pieces(message, 4096, Sha256::Kernel::plain));
    // Appended after the comparison, so the empty message is tested first and the message holds
    // exactly `length` bytes in each round. The cast keeps the low eight bits of the generator's
    // number.
    message += static_cast<char>(generator());
  }
}

// The choice of the SHA extensions as a function of the CPUID bits, for
// processors this machine and its emulator cannot be.
TEST(Sha256, TheShaExtensionsAreChosenByTheirCpuidBitWithSsse3AndSse41) {
  // SSSE3 and SSE4.1 are bits of one CPUID word and SHA is a bit of another, which is why the rows
  // below fill the two members of ShaCpuBits separately.
  constexpr std::uint32_t ssse3 = 1U << 9U;
  constexpr std::uint32_t sse41 = 1U << 19U;
  constexpr std::uint32_t sha = 1U << 29U;
  // Rows with all three bits expect this value rather than true: on a build for another processor
  // the answer must be false whatever the bits say.
  constexpr bool compiled_in = defined_for_x86_64();
  const struct {
    const char* processor;
    melody::host::ShaCpuBits cpu;
    bool chosen;
  } cases[] = {
      {"none of the features", {0, 0}, false},
      {"SHA alone", {0, sha}, false},
      {"SHA and SSSE3", {ssse3, sha}, false},
      {"SHA and SSE4.1", {sse41, sha}, false},
      {"SSSE3 and SSE4.1 without SHA", {ssse3 | sse41, 0xFFFFFFFFU & ~sha}, false},
      {"SHA, SSSE3 and SSE4.1", {ssse3 | sse41, sha}, compiled_in},
      {"every bit", {0xFFFFFFFFU, 0xFFFFFFFFU}, compiled_in},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(melody::host::runs_sha_extensions(c.cpu), c.chosen) << c.processor;
  }
}

}  // namespace
