// scorebook's names of the timbres against tonekit's own, which scorebook
// never calls: the two tables must name and number the families alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>  // std::size
#include <string>
#include <string_view>

#include "melody.h"
#include "synthesis/timbre_table.h"
#include "text/score_line.h"

namespace melody::detail {
namespace {

TEST(TimbreNames, NameEveryFamilyAsTonekitDoesWithPlainAndDrumsBeside) {
  ASSERT_EQ(std::size(timbre_names), static_cast<std::size_t>(family_count) + 2);
  EXPECT_EQ(timbre_names[0].name, "plain");
  EXPECT_EQ(timbre_names[0].timbre, 0);
  for (std::int32_t family = 0; family < family_count; ++family) {
    const TimbreName& named = timbre_names[family + 1];
    EXPECT_EQ(named.name, std::string_view(family_name(static_cast<InstrumentFamily>(family))))
        << family;
    EXPECT_EQ(named.timbre, family + 1) << named.name;
    // And an instrument line reads the name as that timbre.
    EXPECT_EQ(read_score_line("instrument " + std::string(named.name)).timbre, family + 1)
        << named.name;
  }
  EXPECT_EQ(timbre_names[family_count + 1].name, "drums");
  EXPECT_EQ(timbre_names[family_count + 1].timbre, drum_kit_timbre);
}

// Scores number programs from 1; tonekit's families take them from 0.
TEST(TimbreNames, ProgramLinesGiveTheFamilyOfTheProgramBelowThem) {
  for (std::int32_t program = 1; program <= max_program; ++program) {
    const ScoreLine line = read_score_line("program " + std::to_string(program));
    ASSERT_EQ(line.status, ScoreLineStatus::timbre) << program;
    EXPECT_EQ(line.timbre, 1 + static_cast<std::int32_t>(family_of_program(program - 1)))
        << program;
  }
}

}  // namespace
}  // namespace melody::detail
