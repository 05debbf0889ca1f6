#include "io/snapshot_io/rebuild_after_load.hpp"

#include "fsutils/task_log.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <vector>

namespace qv {

namespace {

// Names are judged on the pool from this many on, in pieces of at least
// half the grain.
constexpr size_t kParallelNames = 65536;
constexpr size_t kNameGrain = 32768;

// Clears ERROR_BELOW, REMOVED, NEWLY_ADDED, HAS_FILE_CHILD,
// HAS_FOLDER_CHILD, COLLAPSE and INSIDE_COLLAPSED: all recomputed below or
// by rebuild_derived_state.
constexpr uint32_t kKeptOnLoad = 0xFF383FFFu;

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// One byte per name: 1 when the built-in rules browse a file of that name.
std::vector<uint8_t> browse_defaults(const NamePool& names) {
  auto rules = builtin_classification_rules();
  if (!rules) return {};
  const size_t n = names.size();
  std::vector<uint8_t> out(n, 0);
  if (n < kParallelNames) {
    for (size_t i = 0; i < n; ++i) out[i] = rules->browse_archive_by_default(names.bytes(static_cast<NameId>(i)));
  } else {
    default_browse_archive_parallel(names, 0, out, *rules);
  }
  return out;
}

// Rolls every node up into its parent, children before parents. Every
// node-table reader numbers a parent before its children and lists each
// node under its parent, so one pass over the ids from the last to the
// first finishes each folder before its parent adds it up. The pass reads
// the node table in order, which on tens of millions of nodes is several
// times faster than walking the children lists folder by folder. Sums wrap
// like the totals kept while scanning.
void aggregate_folders(Snapshot& snapshot) {
  IdMap<uint32_t>& folder_counts = snapshot.folder_counts_mut();
  folder_counts.clear();
  const bool any_overrides = !snapshot.allocated_sizes().empty();
  const bool any_errors = !snapshot.errors().empty();
  for (NodeId id = static_cast<NodeId>(snapshot.node_count()); id-- > 1;) {
    const NodeRecord& child = snapshot.node(id);
    if (child.parent >= id) fatal("loaded node precedes its parent");
    NodeRecord& parent = snapshot.node_mut(child.parent);

    const std::string* text = any_errors && (child.flags & flag::HAS_ERROR) ? snapshot.error_text(id) : nullptr;
    const bool ignored = text && *text == kUserIgnored;
    if ((child.flags & flag::ERROR_BELOW) || (text && !ignored)) parent.flags |= flag::ERROR_BELOW;

    if (!(parent.flags & flag::EXPANDED_ARCHIVE)) {
      uint64_t share;
      if (is_plain_folder(child.flags)) {
        share = child.size;
      } else {
        std::optional<uint64_t> allocated = any_overrides ? snapshot.allocation_override(id) : std::nullopt;
        share = allocated ? *allocated : snapshot.rounded_size(child.size);
      }
      // A hardlink member's share, the group's first member carrying the remainder.
      if (child.flags & flag::HARDLINK) share = snapshot.allocated_share(id);
      parent.size += share;
    }
    // Times of 0 and below never count: the folder starts at 0.
    if (child.modified > parent.modified) parent.modified = child.modified;
    if (child.flags & flag::FOLDER) {
      // As after a scan, an ignored folder is not one of its ancestors' folders.
      if (!ignored) {
        uint32_t below = 0;
        if (auto found = folder_counts.find(id); found != folder_counts.end()) below = found->second;
        folder_counts[child.parent] += 1 + below;
      }
      parent.flags |= flag::HAS_FOLDER_CHILD;
    } else {
      parent.flags |= flag::HAS_FILE_CHILD;
    }
    parent.count += child.count;
  }
  // A count that wrapped to 0 is no entry.
  absl::erase_if(folder_counts, [](const auto& entry) { return entry.second == 0; });
}

}  // namespace

void default_browse_archive_parallel(const NamePool& names, uint32_t first, std::span<uint8_t> out,
                                     const ClassificationRulesView& rules) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, out.size(), kNameGrain), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i)
      out[i] = rules.browse_archive_by_default(names.bytes(static_cast<NameId>(first + i)));
  });
}

void rebuild_indexes_after_load(Snapshot& snapshot) {
  snapshot.classification().clear();
  const Clock::time_point t0 = Clock::now();

  const std::vector<uint8_t> browse = browse_defaults(snapshot.names());
  const Clock::time_point t1 = Clock::now();

  const size_t count = snapshot.node_count();
  for (NodeId id = 0; id < count; ++id) {
    NodeRecord& r = snapshot.node_mut(id);
    if (id == kRootId) r.name = 0;
    r.flags &= kKeptOnLoad;
    if (r.flags & flag::FOLDER) {
      r.count = 0;
      r.modified = 0;
      if (!(r.flags & flag::EXPANDED_ARCHIVE)) r.size = 0;
    } else {
      r.count = 1;
      if (r.name < browse.size() && browse[r.name])
        r.flags |= flag::EXPANDED_ARCHIVE;
      else
        r.flags &= ~flag::EXPANDED_ARCHIVE;
    }
  }
  const Clock::time_point t2 = Clock::now();

  aggregate_folders(snapshot);
  const Clock::time_point t3 = Clock::now();

  snapshot.rebuild_derived_state();
  const Clock::time_point t4 = Clock::now();

  emit_task_log(task_log_level::info, std::nullopt,
                "Snapshot recompute: {:.1f} ms total\n  archive classification: {:.1f} ms\n  initialize derived state: "
                "{:.1f} ms\n  aggregate folders: {:.1f} ms\n  bundle flags: {:.1f} ms",
                ms_between(t0, t4), ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3), ms_between(t3, t4));
}

}  // namespace qv
