// Writes the man page: melody.1 as written, with the OPTIONS entries from
// the option table and the version filled in.
//
// usage: make_man_page PAGE OUTPUT VERSION
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "command_line/manual_page.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_man_page PAGE OUTPUT VERSION\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream page;
  page << in.rdbuf();
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "make_man_page: cannot read \"%s\"\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << melody::program::manual_page(page.str(), argv[3]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_man_page: cannot write \"%s\"\n", argv[2]);
    return 1;
  }
  return 0;
}
