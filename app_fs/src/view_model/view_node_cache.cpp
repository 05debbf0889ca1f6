#include "app_fs/view_model/view_node_cache.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/format.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

constexpr uint32_t kMaxDepth = 9;

uint64_t saturate(double v) {
  if (!(v > 0)) return 0;  // negative or NaN
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// The chart's measure of a node, with the grouping already resolved.
struct Measure {
  const Snapshot& snapshot;
  bool files = false;
  bool allocated = false;
  bool grouped = false;
  const std::optional<NodeGrouping>* grouping = nullptr;

  uint64_t operator()(NodeId n) const {
    if (grouped) {
      if (!grouping || !*grouping) return 0;
      const NodeStats s = (*grouping)->node_stats(snapshot, n);
      return files ? s.files : allocated ? s.allocated : s.logical;
    }
    const NodeRecord& r = snapshot.node(n);
    return files ? r.count : allocated ? snapshot.allocated_size(n) : r.size;
  }
};

struct Kept {
  uint64_t measure;
  NodeId id;
};

// Largest first, stable: insertion up to 20, a stable merge sort above.
void sort_kept(std::vector<Kept>& kept) {
  auto larger = [](const Kept& a, const Kept& b) { return a.measure > b.measure; };
  if (kept.size() <= 20) {
    for (size_t i = 1; i < kept.size(); ++i) {
      Kept k = kept[i];
      size_t j = i;
      while (j > 0 && larger(k, kept[j - 1])) {
        kept[j] = kept[j - 1];
        --j;
      }
      kept[j] = k;
    }
  } else {
    std::stable_sort(kept.begin(), kept.end(), larger);
  }
}

// The child test of the build without a group filter.
bool plain_child_kept(const Snapshot& s, NodeId c, uint64_t measure, uint64_t min_size, bool show_files,
                      bool show_package_contents) {
  const uint32_t f = s.node(c).flags;
  if (measure < min_size) return false;
  if (f & flag::REMOVED) return false;
  if (!(f & flag::FOLDER) && !show_files) return false;
  if (!show_package_contents && inside_collapsed_folder(s, c)) return false;
  return true;
}

bool group_member(const NodeGrouping& g, const Snapshot& s, NodeId c) {
  if (const auto* e = g.extension()) return e->projection->contains(c);
  if (const auto* cat = g.category()) return cat->index->node_has_class(cat->class_number, s, c);
  return false;
}

}  // namespace

uint64_t animated_size(const ViewNodeData& entry, MonotonicTime now) {
  const auto elapsed = now > entry.animation_start ? now - entry.animation_start : MonotonicTime::duration::zero();
  if (elapsed >= kChartAnimation) return entry.to_size;
  const float t = std::chrono::duration<float>(elapsed).count();
  const float p = 1.0f - std::min(1.0f, 2.0f * t);
  const float q = 1.0f - p * p * p;
  const double from = static_cast<double>(entry.from_size);
  const double to = static_cast<double>(entry.to_size);
  return saturate(from + (to - from) * static_cast<double>(q));
}

const char* rebuild_reason_word(ViewCacheRebuildReason reason) {
  switch (reason) {
    case ViewCacheRebuildReason::Empty: return "empty";
    case ViewCacheRebuildReason::Inputs: return "inputs";
    case ViewCacheRebuildReason::Content: return "content";
    case ViewCacheRebuildReason::Periodic: return "periodic";
  }
  return "inputs";
}

ViewNodeMap build_view_node_data(const Snapshot& snapshot, ColumnMode column_mode, bool show_files,
                                 bool show_package_contents, ColorMode color_mode, std::optional<NodeId> chart_focus,
                                 bool show_allocated_size, const GroupFilter& group_filter, MonotonicTime now) {
  ViewNodeMap map;
  const NodeId root = chart_focus.value_or(kRootId);
  if (!snapshot.contains(root)) return map;
  ColorKeyCache colors = ColorKeyCache::for_snapshot(color_mode, snapshot);
  std::optional<NodeGrouping> grouping;
  const bool grouped = group_filter.present();
  if (grouped) grouping = compute_grouping(snapshot, group_filter);
  const Measure measure{snapshot, column_mode == ColumnMode::Files, show_allocated_size, grouped, &grouping};
  const uint64_t min_size = saturate(static_cast<double>(measure(root)) * 0.0001);
  const std::span<const NodeRecord> nodes = snapshot.nodes();

  // The kept ones among children[begin, end), in list order.
  auto keep_range = [&](std::span<const NodeId> children, size_t begin, size_t end, std::vector<Kept>& kept) {
    for (size_t i = begin; i < end; ++i) {
      // The children's records are scattered over the table: ask for the
      // ones a few steps ahead while this one is measured.
      if (i + 8 < end) __builtin_prefetch(&nodes[children[i + 8]]);
      const NodeId c = children[i];
      const uint64_t m = measure(c);
      bool keep;
      if (grouped) {
        const uint32_t fl = nodes[c].flags;
        keep = grouping && m >= min_size && !(fl & flag::REMOVED) && ((fl & flag::FOLDER) || show_files) &&
               group_member(*grouping, snapshot, c);
      } else {
        keep = plain_child_kept(snapshot, c, m, min_size, show_files, show_package_contents);
      }
      if (keep) kept.push_back(Kept{m, c});
    }
  };
  // A kept node's children that are kept too, largest first. Reads only the
  // snapshot: the nodes of one level are measured side by side, and so are
  // the parts of a long children list (a root often holds most of them).
  auto kept_children = [&](NodeId n) {
    std::vector<Kept> kept;
    const std::span<const NodeId> children = snapshot.children(n);
    constexpr size_t kPart = 8192;
    if (grouped || children.size() < 2 * kPart) {
      keep_range(children, 0, children.size(), kept);
    } else {
      std::vector<std::vector<Kept>> parts((children.size() + kPart - 1) / kPart);
      tbb::parallel_for(size_t{0}, parts.size(), [&](size_t p) {
        keep_range(children, p * kPart, std::min(children.size(), (p + 1) * kPart), parts[p]);
      });
      for (const std::vector<Kept>& part : parts) kept.insert(kept.end(), part.begin(), part.end());
    }
    sort_kept(kept);
    return kept;
  };

  // Level by level from the root: every node of a level is kept (its
  // measure at least the minimum), its kept children form the next level;
  // nine levels below the root at most. A level whose nodes have many
  // children is measured on the oneTBB pool, also when it has only a few
  // nodes: the first levels below a root often hold a handful of large
  // folders (a group filter's lookups stay on this thread).
  struct Entry {
    NodeId node;
    uint64_t size;
    std::vector<Kept> kept;
  };
  std::vector<Entry> level{Entry{root, measure(root), {}}};
  for (uint32_t depth = 0; !level.empty(); ++depth) {
    if (depth < kMaxDepth) {
      auto measure_level = [&](size_t i) { level[i].kept = kept_children(level[i].node); };
      size_t children = 0;
      for (const Entry& e : level) children += snapshot.children(e.node).size();
      if (grouped || level.size() < 2 || children < 4096) {
        for (size_t i = 0; i < level.size(); ++i) measure_level(i);
      } else {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, level.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
          for (size_t i = r.begin(); i < r.end(); ++i) measure_level(i);
        });
      }
    }
    std::vector<Entry> next;
    map.reserve(map.size() + level.size());
    for (Entry& e : level) {
      const uint32_t flags = nodes[e.node].flags;
      ViewNodeData entry;
      entry.id = e.node;
      entry.color_key = colors.node_color_key(snapshot, e.node);
      entry.children.reserve(e.kept.size());
      for (const Kept& k : e.kept) {
        entry.children.push_back(k.id);
        next.push_back(Entry{k.id, k.measure, {}});
      }
      entry.animation_start = now;
      entry.from_size = 0;
      entry.to_size = e.size;
      entry.is_folder = flags & flag::FOLDER;
      entry.hidden = flags & kHiddenMask;
      map.insert_or_assign(e.node, std::move(entry));
    }
    level = std::move(next);
  }
  return map;
}

ChartPosition chart_contains_node(const Snapshot& snapshot, ColumnMode column_mode, bool show_files,
                                  bool show_package_contents, bool show_allocated_size, NodeId node) {
  if (node == kRootId) return {true, 0};
  if (!snapshot.contains(node)) return {};
  const Measure measure{snapshot, column_mode == ColumnMode::Files, show_allocated_size, false, nullptr};
  const uint64_t min_size = saturate(static_cast<double>(measure(kRootId)) * 0.0001);
  std::vector<NodeId> path{node};  // the node up to the top, top last
  for (NodeId n = node;;) {
    const NodeId parent = snapshot.node(n).parent;
    if (parent == n) break;
    if (path.size() > kMaxDepth + 1) return {};
    path.push_back(parent);
    n = parent;
  }
  if (path.back() != kRootId || path.size() - 1 > kMaxDepth) return {};
  uint64_t position = 0;
  std::vector<Kept> kept;
  for (size_t i = path.size() - 1; i > 0; --i) {
    const NodeId parent = path[i];
    const NodeId child = path[i - 1];
    kept.clear();
    for (NodeId c : snapshot.children(parent)) {
      const uint64_t m = measure(c);
      if (plain_child_kept(snapshot, c, m, min_size, show_files, show_package_contents)) kept.push_back({m, c});
    }
    if (kept.empty()) return {};
    sort_kept(kept);
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.id == child; });
    if (it == kept.end()) return {};
    const uint64_t index = static_cast<uint64_t>(it - kept.begin());
    position = position > std::numeric_limits<uint64_t>::max() - index ? std::numeric_limits<uint64_t>::max()
                                                                         : position + index;
  }
  return {true, position};
}

bool ViewNodeCache::is_animating(const ViewNodeMap& map, MonotonicTime now) {
  for (const auto& [id, e] : map) {
    if (e.from_size == e.to_size) continue;
    if (e.animation_start > now || now - e.animation_start < kChartAnimation) return true;
  }
  return false;
}

void ViewNodeCache::clear() {
  inputs_.reset();
  rebuilt_at_.reset();
  map_.reset();
}

std::shared_ptr<const ViewNodeMap> ViewNodeCache::refresh(const Snapshot& snapshot, const ViewNodeInputs& inputs,
                                                          MonotonicTime now) {
  ViewCacheRebuildReason reason = ViewCacheRebuildReason::Empty;
  if (map_) {
    const auto elapsed = now > *rebuilt_at_ ? now - *rebuilt_at_ : MonotonicTime::duration::zero();
    const bool recent = elapsed < std::chrono::milliseconds(250);
    ViewNodeInputs settled = inputs;
    settled.content_stamp = inputs_->content_stamp;
    settled.scan_in_progress = inputs_->scan_in_progress;
    if (inputs == *inputs_) {
      if (!inputs.scan_in_progress || recent) return map_;
      reason = ViewCacheRebuildReason::Periodic;
    } else if (settled != *inputs_) {
      reason = ViewCacheRebuildReason::Inputs;
    } else {
      if (recent) return map_;
      reason = ViewCacheRebuildReason::Content;
    }
  }
  const bool was_empty = map_ == nullptr;
  ViewNodeMap fresh =
      build_view_node_data(snapshot, inputs.column_mode, inputs.show_files, inputs.show_package_contents,
                           inputs.color_mode, inputs.chart_focus, inputs.show_allocated_size, inputs.group_filter, now);
  if (inputs.skip_animation) {
    for (auto& [id, e] : fresh) e.from_size = e.to_size;
  } else if (!was_empty) {
    const ViewNodeMap& old = *map_;
    for (auto& [id, e] : fresh) {
      auto it = old.find(id);
      if (it == old.end()) continue;
      if (it->second.to_size == e.to_size) {
        e.from_size = it->second.from_size;
        e.animation_start = it->second.animation_start;
      } else {
        e.from_size = animated_size(it->second, now);
      }
    }
    // Fading: entries that left the chart shrink to nothing where they were.
    for (const auto& [id, o] : old) {
      if (fresh.contains(id)) continue;
      const bool over = !(o.animation_start > now) && now - o.animation_start >= kChartAnimation;
      if (over && o.to_size == 0) continue;
      if (!over && animated_size(o, now) == 0) continue;
      ViewNodeData fading = o;
      if (o.to_size != 0) {
        fading.from_size = animated_size(o, now);
        fading.animation_start = now;
      }
      fading.to_size = 0;
      fresh.emplace(id, std::move(fading));
    }
    // Fading children stay at their old places in their parents' lists.
    for (const auto& [pid, p] : old) {
      auto parent = fresh.find(pid);
      if (parent == fresh.end()) continue;
      for (size_t i = 0; i < p.children.size(); ++i) {
        const NodeId c = p.children[i];
        auto child = fresh.find(c);
        if (child == fresh.end() || child->second.to_size != 0) continue;
        auto& list = parent->second.children;
        if (std::find(list.begin(), list.end(), c) != list.end()) continue;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(i, list.size())), c);
      }
    }
  }
  // Prune finished fades and entries that never had a size.
  absl::erase_if(fresh, [&](const auto& kv) {
    const ViewNodeData& e = kv.second;
    if (e.to_size != 0) return false;
    return e.from_size == 0 || (!(e.animation_start > now) && now - e.animation_start >= kChartAnimation);
  });
  const auto end = std::chrono::steady_clock::now();
  emit_task_log(4, std::nullopt, "view-cache-rebuild cache=view-state reason={} elapsed={} nodes={}",
                rebuild_reason_word(reason),
                format_duration(end > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - now)
                                          : std::chrono::nanoseconds(0)),
                fresh.size());
  inputs_ = inputs;
  rebuilt_at_ = now;
  map_ = std::make_shared<const ViewNodeMap>(std::move(fresh));
  last_reason_ = reason;
  return map_;
}

}  // namespace qv
