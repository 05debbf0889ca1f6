/*
 * Works out what the marked nodes of a frame add up to, as a tree of entries with totals, and
 * caches the result. Marked nodes are first linked to their nearest marked ancestor; then the
 * subtrees of the entries without one are walked, with each counted node credited to the closest
 * mark at or above it. These separate counts are at last folded upwards, deepest entries first,
 * into the grand total. The cache is renewed on a change of its inputs, and at intervals while the
 * data is live.
 */
#include "app_fs/view_model/selection_summary.hpp"

#include <algorithm>

#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// A cheap fingerprint of the sources, compared to notice changes that the revision numbers did not
// announce.
std::vector<SnapshotSignature> signatures_of(const ViewFrame& frame) {
  std::vector<SnapshotSignature> out;
  for (const SourceSnapshot& src : frame.sources) {
    const Snapshot& s = *src.snapshot;
    const NodeRecord& root = s.node(kRootId);
    out.push_back(SnapshotSignature{s.scan_count(), s.node_count(), root.size, root.count,
                                    (root.flags & flag::FOLDER) ? s.folder_count(kRootId) : 0, src.source,
                                    s.is_scanning()});
  }
  // Sorted by slot, so that the same sources listed in another order still compare equal.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
  return out;
}

// Path components; a leading "/" is a root component that sorts first.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back({});
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    // Empty parts are dropped: "/a//b/" gives the root component, "a" and "b".
    if (slash > pos) out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

// Compares whole components, not bytes, so a folder's contents stay next to it: "/a/b" comes
// before "/a-b", although '-' is a lower byte than '/'.
bool path_before(std::string_view a, std::string_view b) {
  const auto ca = components(a), cb = components(b);
  for (size_t i = 0; i < std::min(ca.size(), cb.size()); ++i) {
    const bool ra = i == 0 && a.starts_with('/'), rb = i == 0 && b.starts_with('/');
    if (ra != rb) return ra;
    if (ca[i] != cb[i]) return ca[i] < cb[i];
  }
  return ca.size() < cb.size();
}

struct Counts {
  uint64_t bytes = 0, archive_bytes = 0, files = 0, folders = 0;
};

// Depth-first with an explicit stack, so deep trees cannot exhaust the call stack. A node's own
// mark replaces the one handed down from its parent and makes the node the group that is credited
// from there on. Mark 1 means counted; a node under another mark is only passed through, and only
// when something marked lies below it.
void walk_subtree(const Snapshot& s, NodeKey top, bool in_archive, bool allocated, const SelectionMarks& marks,
                  const NodeKeySet& ancestors, absl::flat_hash_map<NodeKey, Counts, NodeKeyHash>& counts) {
  struct Frame {
    NodeId node;
    uint8_t mark;
    bool in_archive;
    bool below_top;
    NodeKey group;
  };
  std::vector<Frame> stack{{top.node, 0, in_archive, false, top}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    const NodeRecord& r = s.node(f.node);
    if (r.flags & flag::REMOVED) continue;
    const NodeKey key{f.node, top.source};
    if (auto own = marks.own_mark(key)) {
      f.mark = *own;
      f.group = key;
    }
    const bool has_list = s.children_of(f.node) != nullptr;
    auto push_children = [&](uint8_t mark, bool archive) {
      const auto children = s.children(f.node);
      // Pushed in reverse, so that the children are popped in their listed order.
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        stack.push_back(Frame{*it, mark, archive, true, f.group});
    };
    if (f.mark == 1) {
      const bool container = r.flags & flag::EXPANDED_ARCHIVE;
      const bool folder = r.flags & flag::FOLDER;
      Counts& c = counts[f.group];
      // A plain folder with no marks below it is taken from its recorded totals without a descent;
      // the + 1 is the folder itself. Archives are left out of this shortcut because their members
      // count as archive bytes.
      if (folder && !ancestors.contains(key) && has_list && !container && !f.in_archive) {
        c.bytes += r.size;
        c.files += r.count;
        c.folders += uint64_t{s.folder_count(f.node)} + 1;
        continue;
      }
      if (!folder) {
        c.files += 1;
      } else if (has_list) {
        c.folders += 1;
      } else {
        // No children list to walk, so the recorded totals stand in for the contents.
        c.files += r.count;
        c.folders += uint64_t{s.folder_count(f.node)} + 1;
      }
      if (f.in_archive) {
        // A folder whose children are walked adds nothing itself, or its bytes would count twice.
        if (!folder || (!has_list && !container)) c.archive_bytes += r.size;
      } else if (!(folder && !container && has_list)) {
        // An expanded archive outside any other adds its own size here, while its members go to
        // archive_bytes. The size setting matters for the top node alone; nodes below it use their
        // allocated share.
        c.bytes += f.below_top ? s.allocated_share(f.node) : allocated ? s.allocated_size(f.node) : r.size;
      }
      if (has_list) push_children(1, f.in_archive || container);
    } else if (ancestors.contains(key)) {
      // Not counted itself, but a marked node lies further down and has to be reached.
      push_children(0, f.in_archive || (r.flags & flag::EXPANDED_ARCHIVE));
    }
  }
}

std::shared_ptr<const SelectionSummary> compute(const ViewFrame& frame, bool live) {
  auto summary = std::make_shared<SelectionSummary>();
  summary->live = live;
  const SelectionMarks& marks = *frame.inputs.marks;
  const bool allocated = frame.inputs.show_allocated_size;
  NodeKeySet ancestors;
  absl::flat_hash_map<NodeKey, std::string, NodeKeyHash> paths;
  std::vector<std::pair<uint64_t, NodeKey>> depths;
  for (const auto& [key, mark] : marks.marks()) {
    const Snapshot* s = frame.names_node(key) ? frame.snapshot(key.source) : nullptr;
    SummaryEntry entry;
    entry.key = key;
    entry.mark = mark;
    uint64_t depth = 0;
    if (s != nullptr && key.node != kRootId) {
      // Climbs to the root. The first marked ancestor met is the nearest one and becomes the
      // parent; all ancestors are recorded, since the walk may not use its folder shortcut on
      // them.
      for (NodeId n = s->node(key.node).parent;; n = s->node(n).parent) {
        ++depth;
        const NodeKey up{n, key.source};
        ancestors.insert(up);
        if (!entry.parent && marks.own_mark(up)) entry.parent = up;
        if (n == kRootId || s->node(n).parent == n) break;
      }
    }
    paths[key] = s != nullptr ? s->full_path(key.node) : std::string();
    depths.emplace_back(depth, key);
    if (!entry.parent) summary->top_level.push_back(key);
    summary->entries.emplace(key, std::move(entry));
  }
  // Relies on both keys having a path already: an insertion by paths[] could rehash the map and
  // leave pa dangling. Equal paths fall back to source and node, which keeps the order independent
  // of the hash map's.
  auto ordered = [&](const NodeKey& a, const NodeKey& b) {
    const std::string& pa = paths[a];
    const std::string& pb = paths[b];
    if (path_before(pa, pb)) return true;
    if (path_before(pb, pa)) return false;
    return std::tie(a.source, a.node) < std::tie(b.source, b.node);
  };
  for (auto& [key, entry] : summary->entries) {
    const std::string& own = paths[key];
    std::string label = own;
    if (entry.parent) {
      const std::string& parent = paths[*entry.parent];
      // Below "/home/u" the path "/home/u/x/y" is labelled "x/y". The root path already ends in a
      // slash and must not get a second one.
      const std::string prefix = parent.ends_with('/') ? parent : parent + "/";
      if (own.starts_with(prefix)) label = own.substr(prefix.size());
      summary->entries[*entry.parent].children.push_back(key);
    }
    entry.label = unicode::to_lossy(label);
  }
  std::stable_sort(summary->top_level.begin(), summary->top_level.end(), ordered);
  for (auto& [key, entry] : summary->entries) std::stable_sort(entry.children.begin(), entry.children.end(), ordered);
  absl::flat_hash_map<NodeKey, Counts, NodeKeyHash> counts;
  for (const NodeKey& top : summary->top_level) {
    const Snapshot* s = frame.names_node(top) ? frame.snapshot(top.source) : nullptr;
    // A mark whose node the frame no longer names keeps its entry, with zero totals.
    if (s == nullptr) continue;
    bool in_archive = false;
    // Only the ancestors are looked at, because the walk checks the top node's own flag.
    for (NodeId n = top.node; n != kRootId && s->node(n).parent != n;) {
      n = s->node(n).parent;
      in_archive |= (s->node(n).flags & flag::EXPANDED_ARCHIVE) != 0;
    }
    walk_subtree(*s, top, in_archive, allocated, marks, ancestors, counts);
  }
  for (auto& [key, c] : counts) {
    auto it = summary->entries.find(key);
    if (it == summary->entries.end()) continue;
    it->second.bytes += c.bytes;
    it->second.archive_bytes += c.archive_bytes;
    it->second.files += c.files;
    it->second.folders += c.folders;
  }
  // Deepest first, so an entry has received everything from below before it is passed on. With
  // "/a" counted, "/a/b" not and "/a/b/c" counted, c goes into b, b into a, and a into the
  // summary.
  std::stable_sort(depths.begin(), depths.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, key] : depths) {
    const SummaryEntry& e = summary->entries[key];
    if (e.parent) {
      SummaryEntry& p = summary->entries[*e.parent];
      p.bytes += e.bytes;
      p.archive_bytes += e.archive_bytes;
      p.files += e.files;
      p.folders += e.folders;
    } else {
      summary->bytes += e.bytes;
      summary->archive_bytes += e.archive_bytes;
      summary->files += e.files;
      summary->folders += e.folders;
    }
  }
  return summary;
}

}  // namespace

// Returns the cached summary while it still holds. When nothing is live the signatures decide;
// while live they would differ nearly all the time, so age decides instead and a change in size
// may show up to 250 ms late.
std::shared_ptr<const SelectionSummary> compute_selection_summary(SelectionSummaryCache& cache,
                                                                  const ViewFrame& frame, MonotonicTime now) {
  std::vector<SnapshotSignature> signatures = signatures_of(frame);
  bool live = frame.inputs.live;
  for (const SnapshotSignature& s : signatures) live |= s.scanning;
  const ViewInputs& in = frame.inputs;
  bool recompute = !cache.computed_at || !cache.summary;
  if (!recompute) {
    // A switch of the live state counts as a change, so the end of a scan brings final numbers at
    // once, without waiting for the interval.
    const bool changed = cache.selection_revision != in.selection_revision ||
                         cache.snapshot_generation != in.snapshot_generation ||
                         cache.allocated != in.show_allocated_size || cache.summary->live != live;
    const bool stale = now - *cache.computed_at >= std::chrono::milliseconds(250);
    if (changed || (live && stale))
      recompute = true;
    else if (live)
      return cache.summary;
    else
      recompute = signatures != cache.signatures;
  }
  if (!recompute) return cache.summary;
  cache.summary = compute(frame, live);
  cache.signatures = std::move(signatures);
  cache.computed_at = now;
  cache.selection_revision = in.selection_revision;
  cache.snapshot_generation = in.snapshot_generation;
  cache.allocated = in.show_allocated_size;
  return cache.summary;
}

}  // namespace qv
