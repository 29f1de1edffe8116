#include "synthesis/division_bound.h"

#include <algorithm>
#include <cmath>  // std::fabs
#include <cstddef>
#include <set>
#include <utility>  // std::pair

#include "synthesis/placed_mix.h"

namespace melody::detail {

namespace {

// Beyond this many notes at once the bound is not worth its cost; the
// answer is then the safe one.
constexpr std::size_t most_summed = 64;

}  // namespace

bool mix_may_exceed_one(const std::vector<PlacedNote>& notes, std::int64_t length) {
  // (sample, index + 1) where a note starts and (sample, -(index + 1))
  // where it ends; at one sample the ends sort first.
  std::vector<std::pair<std::int64_t, std::int64_t>> edges;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::int64_t end = visible_end(notes[i], length);
    if (notes[i].start < end) {
      const auto tag = static_cast<std::int64_t>(i) + 1;
      edges.emplace_back(notes[i].start, tag);
      edges.emplace_back(end, -tag);
    }
  }
  std::sort(edges.begin(), edges.end());
  std::set<std::size_t> sounding;  // in list order
  for (std::size_t e = 0; e < edges.size();) {
    const std::int64_t at = edges[e].first;
    for (; e < edges.size() && edges[e].first == at; ++e) {
      const std::int64_t tag = edges[e].second;
      if (tag < 0) {
        sounding.erase(static_cast<std::size_t>(-tag - 1));
      } else {
        sounding.insert(static_cast<std::size_t>(tag - 1));
      }
    }
    if (sounding.size() > most_summed) {
      return true;
    }
    float bound = 0.0F;
    for (const std::size_t i : sounding) {
      bound = bound + std::fabs(notes[i].gain);
    }
    if (!(bound <= 1.0F)) {
      return true;
    }
  }
  return false;
}

}  // namespace melody::detail
