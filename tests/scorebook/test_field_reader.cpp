/*
 * Holds read_word and read_integer to the rules of formatted stream extraction. Two helpers turn
 * one line into the same Fields value, one through an istringstream, the other through the two
 * readers sharing a position, and the first test compares the results over a table of odd lines.
 * The other tests call the readers directly to pin what that comparison does not show: where the
 * position ends, the limits of the integer range and where a word stops.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "text/field_reader.h"

namespace melody::detail {
namespace {

// What formatted extraction of a word and two integers from a fresh
// classic-locale stream yields: the rules the hand-written reader follows.
struct Fields {
  bool ok = false;
  std::string word;
  std::int32_t height = 0;
  std::int32_t duration = 0;
  bool operator==(const Fields&) const = default;
};

Fields extract_with_stream(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  Fields fields;
  fields.ok = static_cast<bool>(stream >> fields.word >> fields.height >> fields.duration);
  if (!fields.ok) {
    // Extraction that fails midway has already stored some fields, so they are reset; two failures
    // then compare equal whatever was read first.
    fields = Fields{};
  }
  return fields;
}

Fields extract_with_reader(const std::string& text) {
  Fields fields;
  std::size_t pos = 0;
  std::string_view word;
  // One position runs through the three calls, each starting where the last stopped, and && ends
  // the chain at the first failure.
  fields.ok = read_word(text, pos, word) && read_integer(text, pos, fields.height) &&
              read_integer(text, pos, fields.duration);
  if (!fields.ok) {
    return Fields{};
  }
  fields.word = std::string(word);
  return fields;
}

TEST(FieldReader, AgreesWithClassicStreamExtraction) {
  const std::string lines[] = {
      "D 4 1",
      "  C\t4\t2  rest",
      "G 3",
      "G 3  ",
      "D 4",
      "A 4.5 2",
      "A 4 2.5",
      "A +4 +2",
      "A -4 -2",
      "A - 4 2",
      "A +-4 2",
      "A 4 -",
      "A 0004 0010",
      "A 4 2147483647",
      "A 4 2147483648",
      "A 4 -2147483648",
      "A 4 -2147483649",
      "A 4 -2147483658",
      "A 4 21474836480",
      "A 4 -21474836480",
      "A -21474836480 1",
      "A 4 99999999999999999999999",
      "A 4 0000000000000000000000001",
      "A 4 0x10",
      "\v\fA\v4\f1\r",
      "A\v4 1",
      "A 4x 1",
      "\xef\xbb\xbf"
      "C 4 1",
      "C\x80 4 1",
      "",
      "   ",
      "A 4 1,000",
      "A 4e2 1",
      "A 4 1e2",
      std::string("A\0 4 1", 6),
  };
  // A line must succeed or fail alike in both: "A 4.5 2" reads 4, then meets .5 where the second
  // integer should start.
  for (const std::string& line : lines) {
    EXPECT_EQ(extract_with_reader(line), extract_with_stream(line)) << '"' << line << '"';
  }
}

TEST(FieldReader, IntegerStopsBeforeTheFirstNonDigit) {
  const std::string text = " -0012.5";
  std::size_t pos = 0;
  std::int32_t value = 0;
  ASSERT_TRUE(read_integer(text, pos, value));
  EXPECT_EQ(value, -12);
  // The six characters taken are the space, the sign and 0012, leaving the position on the point.
  EXPECT_EQ(pos, 6U);
}

TEST(FieldReader, IntegerRangeIsTheSigned32BitRange) {
  const struct {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"2147483650", false, 0},
      {"-21474836480", false, 0},
      {"21474836480", false, 0},
      {"4294967296", false, 0},
      {"18446744073709551617", false, 0},
      {"+0", true, 0},
      {"-0", true, 0},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    std::int32_t value = 0;
    EXPECT_EQ(read_integer(c.text, pos, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(FieldReader, WordIsTheLongestRunOfNonSpace) {
  const std::string text = "\t Gb#x\x01 4";
  std::size_t pos = 0;
  std::string_view word;
  ASSERT_TRUE(read_word(text, pos, word));
  EXPECT_EQ(word, "Gb#x\x01");
  // The position is set back to 0 in the call; a text of nothing but white space holds no word.
  EXPECT_FALSE(read_word(" \t\n\v\f\r", pos = 0, word));
}

}  // namespace
}  // namespace melody::detail
