#include "name_duplicate_search.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <tuple>

#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fssnap/analysis/duplicate_member.hpp"
#include "fssnap/analysis/name_pair.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

struct SizeRunCandidate {
  uint64_t size;
  uint16_t source;
  NodeId node;
  auto key() const { return std::tie(size, source, node); }
};

}  // namespace

std::vector<DuplicateGroup> name_and_size_groups(std::span<const SourceSnapshot> sources, bool show_hidden,
                                                 bool include_collapsed, SortDirection direction) {
  const std::atomic<bool> never_cancelled{false};
  std::vector<NameNodesReader> readers;
  std::vector<NameSource> named;
  readers.reserve(sources.size());
  for (const SourceSnapshot& s : sources) {
    std::optional<NameNodesReader> reader = s.snapshot->name_nodes(&never_cancelled);
    if (!reader) fatal("name index building stopped without being cancelled");
    readers.push_back(std::move(*reader));
  }
  for (size_t p = 0; p < sources.size(); ++p) named.push_back({sources[p].snapshot, &*readers[p]});

  std::vector<NamePair> pairs = pair_names_by_source(named);
  sort_name_pairs(pairs, named);

  std::vector<DuplicateGroup> groups;
  std::vector<SizeRunCandidate> candidates;
  for (size_t i = 0, j; i < pairs.size(); i = j) {
    const std::string_view name = pair_name(named, pairs[i]);
    j = i + 1;
    while (j < pairs.size() && pair_name(named, pairs[j]) == name) ++j;
    if (j - i == 1) {
      // Most names are borne by one node of one source: no group.
      const NameNodes& index = *named[pairs[i].source_position].index;
      if (index.next(index.head(pairs[i].name)) == NameNodes::kEnd) continue;
    }
    candidates.clear();
    for (size_t k = i; k < j; ++k) {
      const SourceSnapshot& source = sources[pairs[k].source_position];
      const NameNodes& index = *named[pairs[k].source_position].index;
      for (NodeId n = index.head(pairs[k].name); n != NameNodes::kEnd; n = index.next(n))
        if (qualifies_by_name_and_size(*source.snapshot, n, show_hidden, include_collapsed))
          candidates.push_back({source.snapshot->node(n).size, source.source, n});
    }
    if (candidates.size() < 2) continue;
    std::sort(candidates.begin(), candidates.end(),
              [](const SizeRunCandidate& a, const SizeRunCandidate& b) { return a.key() < b.key(); });
    for (size_t a = 0, b; a < candidates.size(); a = b) {
      b = a + 1;
      while (b < candidates.size() && candidates[b].size == candidates[a].size) ++b;
      if (b - a < 2) continue;
      auto members = std::make_shared<std::vector<NodeKey>>();
      members->reserve(b - a);
      for (size_t m = a; m < b; ++m) members->push_back({candidates[m].node, candidates[m].source});
      DuplicateGroup group;
      group.key_text = unicode::is_valid_utf8(name) ? std::string(name) : unicode::to_lossy(name);
      group.size = candidates[a].size;
      group.wasted = (b - a - 1) * group.size;
      group.members = std::move(members);
      groups.push_back(std::move(group));
    }
  }
  readers.clear();
  sort_group_members(sources, direction, groups);
  return groups;
}

}  // namespace qv
