#include "fssnap/analysis/name_pair.hpp"

#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

namespace qv {

std::vector<NamePair> pair_names_by_source(std::span<const NameSource> sources) {
  std::vector<NamePair> pairs;
  size_t names = 0;
  for (const NameSource& s : sources) names += s.snapshot->names().size();
  pairs.reserve(names);
  for (size_t p = 0; p < sources.size(); ++p) {
    const NameNodes& index = *sources[p].index;
    const size_t count = sources[p].snapshot->names().size();
    for (NameId name = 0; name < count; ++name) {
      const NodeId head = index.head(name);
      if (head == NameNodes::kEnd) continue;
      if (head >= index.covered_nodes()) fatal("name index head outside its nodes");
      pairs.push_back({static_cast<uint16_t>(p), name});
    }
  }
  return pairs;
}

void sort_name_pairs(std::vector<NamePair>& pairs, std::span<const NameSource> sources) {
  // string_view compares through char_traits<char>: bytes as unsigned
  // values, the shorter first on a common prefix.
  auto less = [sources](NamePair a, NamePair b) { return pair_name(sources, a) < pair_name(sources, b); };
  tbb::this_task_arena::isolate([&] { tbb::parallel_sort(pairs.begin(), pairs.end(), less); });
}

}  // namespace qv
