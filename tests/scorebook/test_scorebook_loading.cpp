// scorebook builds its note-name table while it loads and frees it when it
// unloads; a host that loads it twice must find it whole both times.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "melody.h"
#include "support/temp_dir.h"

namespace melody::detail {
namespace {

using ParseFunction = void (*)(std::string, std::vector<Note>&, std::vector<std::int32_t>&,
                               std::vector<std::int32_t>&);

// The Itanium C++ ABI name of melody::parse_music_file.
constexpr const char* parse_symbol =
    "_ZN6melody16parse_music_fileENSt7__cxx1112basic_stringIcSt11char_"
    "traitsIcESaIcEEERSt6vectorINS_"
    "4NoteESaIS7_EERS6_IiSaIiEESD_";

std::vector<Note> parse_with_loaded_library(const std::string& path) {
  void* library = dlopen(SCOREBOOK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  if (library == nullptr) {
    return {};
  }
  std::vector<Note> notes;
  auto* parse = reinterpret_cast<ParseFunction>(dlsym(library, parse_symbol));
  EXPECT_NE(parse, nullptr) << dlerror();
  if (parse != nullptr) {
    std::vector<std::int32_t> heights;
    std::vector<std::int32_t> durations;
    parse(path, notes, heights, durations);
  }
  EXPECT_EQ(dlclose(library), 0);
  return notes;
}

TEST(ScorebookLoading, TableIsReadyAfterEveryLoad) {
  const testing_support::TempDir dir;
  const std::string path = dir.file("tune.txt");
  testing_support::write_text(path, "C# 4 1\nGb 3 2\nCb 5 1\n");
  const std::vector<Note> expected{Note::C_sharp, Note::F_sharp, Note::B};
  EXPECT_EQ(parse_with_loaded_library(path), expected);
  EXPECT_EQ(parse_with_loaded_library(path), expected);
}

}  // namespace
}  // namespace melody::detail
