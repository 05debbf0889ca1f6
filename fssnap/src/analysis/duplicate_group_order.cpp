#include "fssnap/analysis/duplicate_group_order.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <numeric>

#include "fsutils/unicode.hpp"

namespace qv {

std::string member_path_text(const Snapshot& snapshot, NodeId id) {
  // Snapshot::relative_path's text, built into one allocation: groups can
  // hold millions of members.
  const std::span<const NodeRecord> nodes = snapshot.nodes();
  if (id >= nodes.size()) fatal("member path of a node outside the table");
  thread_local std::vector<NodeId> chain;
  chain.clear();
  size_t length = 0;
  for (NodeId n = id; chain.size() <= nodes.size() && n < nodes.size();) {
    const NodeId parent = nodes[n].parent;
    if (parent == n) break;
    chain.push_back(n);
    length += snapshot.node_name_bytes(n).size() + 1;
    n = parent;
  }
  std::string path;
  path.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(snapshot.node_name_bytes(*it));
  }
  if (!unicode::is_valid_utf8(path)) path = unicode::to_lossy(path);
  return path;
}

void sort_member_path_records(std::vector<MemberPathRecord>& records, SortDirection direction) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values.
  if (is_descending(direction))
    std::stable_sort(records.begin(), records.end(),
                     [](const MemberPathRecord& a, const MemberPathRecord& b) { return b.path < a.path; });
  else
    std::stable_sort(records.begin(), records.end(),
                     [](const MemberPathRecord& a, const MemberPathRecord& b) { return a.path < b.path; });
}

void sort_group_members(std::span<const SourceSnapshot> sources, SortDirection direction,
                        std::span<DuplicateGroup> groups) {
  auto snapshot_of = [&](uint16_t source) -> const Snapshot& {
    for (const SourceSnapshot& s : sources)
      if (s.source == source) return *s.snapshot;
    fatal("groups only hold nodes from their sources");
  };
  auto sort_one = [&](DuplicateGroup& group, std::vector<MemberPathRecord>& records) {
    records.clear();
    for (const NodeKey& m : *group.members) records.push_back({m, member_path_text(snapshot_of(m.source), m.node)});
    sort_member_path_records(records, direction);
    auto sorted = std::make_shared<std::vector<NodeKey>>();
    sorted->reserve(records.size());
    for (const MemberPathRecord& r : records) sorted->push_back(r.node);
    group.members = std::move(sorted);
  };
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 64), [&](const tbb::blocked_range<size_t>& r) {
      std::vector<MemberPathRecord> records;
      for (size_t i = r.begin(); i < r.end(); ++i) sort_one(groups[i], records);
    });
  });
}

std::vector<size_t> collect_duplicate_groups(std::span<const DuplicateGroup> groups, SortDirection direction) {
  std::vector<size_t> order(groups.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const bool descending = is_descending(direction);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const uint64_t wa = groups[a].wasted, wb = groups[b].wasted;
    if (wa != wb) return descending ? wa > wb : wa < wb;
    return a < b;
  });
  return order;
}

}  // namespace qv
