#include "fstree/name_sort_entry.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "fstree/node_order.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

void collect_name_key_pairs(std::span<const NodeId> ids, const Snapshot& snapshot, const LowercasedPool& lower,
                            std::span<NameSortEntry> out) {
  if (out.size() != ids.size()) fatal("name pair slots differ in number from the ids");
  NodeTableView nodes(snapshot.nodes());
  // Isolated for the same reason as the parallel sorts: no unrelated pool
  // work runs inside, whatever locks the caller holds.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, ids.size(), 4096), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t i = range.begin(); i < range.end(); ++i) {
        std::string_view name = lower.name(nodes[ids[i]].name);
        out[i] = NameSortEntry{name.data(), static_cast<uint32_t>(name.size()), ids[i]};
      }
    });
  });
}

}  // namespace qv
