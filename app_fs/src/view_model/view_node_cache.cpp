#include "app_fs/view_model/view_node_cache.hpp"

#include <absl/container/flat_hash_set.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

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
  uint32_t flags = 0;  // the node's flags, read with its measure
};

// Largest first, stable: insertion up to 20, a stable merge sort above.
void sort_kept(std::span<Kept> kept) {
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

  // The kept ones among `children`, in list order, appended to `kept`;
  // `children` may be several lists one after the other, `ends` where each
  // one ends: `kept_ends` gets the length of `kept` at each of them. The
  // children's records lie scattered over the table: the ones a few steps
  // ahead are asked for while this one is measured.
  auto keep_children = [&](std::span<const NodeId> children, std::span<const size_t> ends, std::vector<Kept>& kept,
                           std::span<size_t> kept_ends) {
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < std::min(kAhead, children.size()); ++i) __builtin_prefetch(&nodes[children[i]]);
    size_t e = 0;
    for (size_t i = 0; i < children.size(); ++i) {
      while (e < ends.size() && ends[e] == i) kept_ends[e++] = kept.size();
      if (i + kAhead < children.size()) __builtin_prefetch(&nodes[children[i + kAhead]]);
      const NodeId c = children[i];
      const uint32_t fl = nodes[c].flags;
      const uint64_t m = measure(c);
      bool keep;
      if (grouped) {
        keep = grouping && m >= min_size && !(fl & flag::REMOVED) && ((fl & flag::FOLDER) || show_files) &&
               group_member(*grouping, snapshot, c);
      } else {
        keep = plain_child_kept(snapshot, c, m, min_size, show_files, show_package_contents);
      }
      if (keep) kept.push_back(Kept{m, c, fl});
    }
    while (e < ends.size()) kept_ends[e++] = kept.size();
  };
  auto keep_list = [&](std::span<const NodeId> children, std::vector<Kept>& kept) {
    const size_t end = children.size();
    size_t kept_end = 0;
    keep_children(children, {&end, 1}, kept, {&kept_end, 1});
  };

  // Level by level from the root: every node of a level is kept (its
  // measure at least the minimum), its kept children form the next level;
  // nine levels below the root at most. A level is measured in pieces of
  // neighbouring nodes side by side on the oneTBB pool; the children of a
  // piece's nodes are read as one stream, so that the records asked for
  // ahead reach over the ends of the short lists, and a long list (a root
  // often holds most of the nodes) is measured in parts side by side too.
  // A group filter's lookups stay on this thread.
  struct Level {
    std::vector<Kept> nodes;
    std::vector<uint32_t> first;  // where each node's children start in the next level, and the end
  };
  constexpr size_t kPieceNodes = 16;
  constexpr size_t kPart = 8192;
  std::vector<Level> levels;
  levels.push_back(Level{{Kept{measure(root), root, nodes[root].flags}}, {}});
  for (uint32_t depth = 0; depth < kMaxDepth && !levels.back().nodes.empty(); ++depth) {
    const std::vector<Kept>& level = levels.back().nodes;
    const size_t pieces = (level.size() + kPieceNodes - 1) / kPieceNodes;
    std::vector<std::vector<Kept>> kept(pieces);
    std::vector<uint32_t> first(level.size() + 1, 0);  // each node's kept count, then their running sum
    auto measure_piece = [&](size_t p) {
      std::vector<Kept>& out = kept[p];
      const size_t begin = p * kPieceNodes;
      const size_t end = std::min(level.size(), begin + kPieceNodes);
      // The lists are looked up first, one after the other, so that their
      // lookups overlap.
      std::array<std::span<const NodeId>, kPieceNodes> lists;
      std::array<size_t, kPieceNodes> ends{};
      bool long_list = false;
      for (size_t i = begin; i < end; ++i) {
        lists[i - begin] = snapshot.children(level[i].id);
        ends[i - begin] = (i == begin ? 0 : ends[i - begin - 1]) + lists[i - begin].size();
        long_list |= !grouped && lists[i - begin].size() >= 2 * kPart;
      }
      if (!long_list) {
        std::vector<NodeId> stream;
        stream.reserve(end == begin ? 0 : ends[end - begin - 1]);
        for (size_t k = 0; k < end - begin; ++k) stream.insert(stream.end(), lists[k].begin(), lists[k].end());
        std::array<size_t, kPieceNodes> kept_ends{};
        keep_children(stream, std::span(ends).first(end - begin), out, std::span(kept_ends).first(end - begin));
        size_t at = 0;
        for (size_t i = begin; i < end; ++i) {
          const size_t to = kept_ends[i - begin];
          sort_kept(std::span<Kept>(out).subspan(at, to - at));
          first[i + 1] = static_cast<uint32_t>(to - at);
          at = to;
        }
        return;
      }
      for (size_t i = begin; i < end; ++i) {
        const std::span<const NodeId> children = lists[i - begin];
        const size_t before = out.size();
        if (children.size() < 2 * kPart) {
          keep_list(children, out);
        } else {
          std::vector<std::vector<Kept>> parts((children.size() + kPart - 1) / kPart);
          tbb::parallel_for(size_t{0}, parts.size(), [&](size_t q) {
            keep_list(children.subspan(q * kPart, std::min(kPart, children.size() - q * kPart)), parts[q]);
          });
          for (const std::vector<Kept>& part : parts) out.insert(out.end(), part.begin(), part.end());
        }
        sort_kept(std::span<Kept>(out).subspan(before));
        first[i + 1] = static_cast<uint32_t>(out.size() - before);
      }
    };
    if (grouped || pieces < 2) {
      for (size_t p = 0; p < pieces; ++p) measure_piece(p);
    } else {
      tbb::parallel_for(size_t{0}, pieces, measure_piece);
    }
    for (size_t i = 0; i < level.size(); ++i) first[i + 1] += first[i];
    Level next;
    next.nodes.reserve(first.back());
    for (const std::vector<Kept>& piece : kept) next.nodes.insert(next.nodes.end(), piece.begin(), piece.end());
    levels.back().first = std::move(first);
    levels.push_back(std::move(next));
  }

  // The map's slots lie scattered too: the ones a few entries ahead are
  // asked for while this one is filled.
  constexpr size_t kAheadSlots = 8;
  size_t entries = 0;
  for (const Level& level : levels) entries += level.nodes.size();
  map.reserve(entries);
  for (size_t depth = 0; depth < levels.size(); ++depth) {
    const Level& level = levels[depth];
    for (size_t i = 0; i < level.nodes.size(); ++i) {
      if (i + kAheadSlots < level.nodes.size()) map.prefetch(level.nodes[i + kAheadSlots].id);
      const Kept& node = level.nodes[i];
      ViewNodeData entry;
      entry.id = node.id;
      entry.color_key = colors.node_color_key(snapshot, node.id);
      if (!level.first.empty()) {
        const std::vector<Kept>& below = levels[depth + 1].nodes;
        entry.children.reserve(level.first[i + 1] - level.first[i]);
        for (uint32_t k = level.first[i]; k < level.first[i + 1]; ++k) entry.children.push_back(below[k].id);
      }
      entry.animation_start = now;
      entry.from_size = 0;
      entry.to_size = node.measure;
      entry.is_folder = node.flags & flag::FOLDER;
      entry.hidden = node.flags & kHiddenMask;
      map.insert_or_assign(node.id, std::move(entry));
    }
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

void ViewNodeCache::retire(std::shared_ptr<const ViewNodeMap> replaced) {
  if (replaced) retired_.push_back(std::move(replaced));
  reap_unheld();
}

void ViewNodeCache::reap_unheld() {
  std::erase_if(retired_, [&](std::shared_ptr<const ViewNodeMap>& map) {
    if (map.use_count() > 1) return false;
    if (!reaper_) reaper_ = std::make_unique<Reaper>();
    reaper_->release(std::move(map));
    return true;
  });
}

void ViewNodeCache::clear() {
  inputs_.reset();
  rebuilt_at_.reset();
  retire(std::move(map_));
}

std::shared_ptr<const ViewNodeMap> ViewNodeCache::refresh(const Snapshot& snapshot, const ViewNodeInputs& inputs,
                                                          MonotonicTime now) {
  reap_unheld();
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
    // One pass over the old entries: one that is still there carries its
    // animation over, one that left the chart shrinks to nothing where it
    // was. The new entries of the old ones a few steps ahead are asked for
    // while this one is looked up.
    const ViewNodeMap& old = *map_;
    constexpr int kAhead = 8;
    auto ahead = old.begin();
    for (int k = 0; k < kAhead && ahead != old.end(); ++k, ++ahead) fresh.prefetch(ahead->first);
    for (const auto& [id, o] : old) {
      if (ahead != old.end()) fresh.prefetch((ahead++)->first);
      if (auto it = fresh.find(id); it != fresh.end()) {
        ViewNodeData& e = it->second;
        if (o.to_size == e.to_size) {
          e.from_size = o.from_size;
          e.animation_start = o.animation_start;
        } else {
          e.from_size = animated_size(o, now);
        }
        continue;
      }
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
  }
  // The entries without a size: fading ones, and new ones of measure 0.
  std::vector<NodeId> sizeless;
  for (const auto& [id, e] : fresh)
    if (e.to_size == 0) sizeless.push_back(id);
  if (!inputs.skip_animation && !was_empty && !sizeless.empty()) {
    // Fading children stay at their old places in their parents' lists.
    const absl::flat_hash_set<NodeId> sizeless_ids(sizeless.begin(), sizeless.end());
    for (const auto& [pid, p] : *map_) {
      ViewNodeData* parent = nullptr;
      for (size_t i = 0; i < p.children.size(); ++i) {
        const NodeId c = p.children[i];
        if (!sizeless_ids.contains(c)) continue;
        if (!parent) {
          auto it = fresh.find(pid);
          if (it == fresh.end()) break;
          parent = &it->second;
        }
        auto& list = parent->children;
        if (std::find(list.begin(), list.end(), c) != list.end()) continue;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(i, list.size())), c);
      }
    }
  }
  // Prune finished fades and entries that never had a size.
  for (NodeId id : sizeless) {
    auto it = fresh.find(id);
    const ViewNodeData& e = it->second;
    if (e.from_size == 0 || (!(e.animation_start > now) && now - e.animation_start >= kChartAnimation))
      fresh.erase(it);
  }
  const auto end = std::chrono::steady_clock::now();
  emit_task_log(4, std::nullopt, "view-cache-rebuild cache=view-state reason={} elapsed={} nodes={}",
                rebuild_reason_word(reason),
                format_duration(end > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - now)
                                          : std::chrono::nanoseconds(0)),
                fresh.size());
  inputs_ = inputs;
  rebuilt_at_ = now;
  retire(std::exchange(map_, std::make_shared<const ViewNodeMap>(std::move(fresh))));
  last_reason_ = reason;
  return map_;
}

}  // namespace qv
