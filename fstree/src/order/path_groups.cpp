#include "order/path_groups.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>

#include "fstree/snapshot.hpp"
#include "order/lowered_name_keys.hpp"

namespace qv {
namespace {

// Children of every node from the parent links (every node but the root,
// removed ones included), as offsets into one list; both live in the
// caller's scratch.
struct ChildTable {
  std::span<uint32_t> begin;  // node id -> first position; one past the last node at the end
  std::span<NodeId> ids;
  std::span<const NodeId> of(NodeId id) const { return {ids.data() + begin[id], ids.data() + begin[id + 1]}; }
  bool has_children(NodeId id) const { return begin[id + 1] != begin[id]; }
};

ChildTable child_table(std::span<const NodeRecord> nodes, std::span<uint32_t> scratch) {
  const size_t n = nodes.size();
  if (scratch.size() < path_groups_scratch(n)) fatal("path order scratch too small");
  ChildTable t;
  t.begin = scratch.first(n + 1);
  std::fill(t.begin.begin(), t.begin.end(), 0);
  auto has_parent = [&](NodeId id) { return nodes[id].parent < n && nodes[id].parent != id; };
  for (NodeId id = 1; id < n; ++id)
    if (has_parent(id)) ++t.begin[nodes[id].parent + 1];
  for (size_t i = 0; i < n; ++i) t.begin[i + 1] += t.begin[i];
  t.ids = scratch.subspan(n + 1, t.begin[n]);
  // Each parent's start moves on as its children are placed, ending at the
  // next parent's start; shifted back by one place afterwards.
  for (NodeId id = 1; id < n; ++id)
    if (has_parent(id)) t.ids[t.begin[nodes[id].parent]++] = id;
  std::memmove(t.begin.data() + 1, t.begin.data(), n * sizeof(uint32_t));
  t.begin[0] = 0;
  return t;
}

// The walk of the tree, frame by frame. A frame is one sibling set: the
// children of one folder, or of several folders with equal lowered names
// under one frame (their descendants have equal texts and interleave).
// Frames are stored level by level from the root; the child frames of one
// frame sit side by side in "<name>/" order, and so do their folders.
struct Frames {
  std::vector<NodeId> folder;          // the frames' folders, frame after frame
  std::vector<uint32_t> folder_begin;  // frame -> its first folder; one more at the end
  std::vector<uint32_t> first_child;   // frame -> its first child frame; one more at the end
  std::vector<size_t> level_end;       // frame position where each level ends
  // The merged, name-sorted children of frames of several folders.
  std::vector<std::unique_ptr<std::vector<NodeId>>> merged;
};

}  // namespace

PathGroups compute_path_groups(const Snapshot& s, std::span<uint32_t> scratch) {
  const std::span<const NodeRecord> nodes = s.nodes();
  const size_t n = nodes.size();
  PathGroups out;
  out.group.assign(n, 0);
  if (n == 0) return out;
  LoweredNameKeys keys(s.names(), append_path_component_key);
  for (NodeId id = 1; id < n; ++id) keys.add(nodes[id].name);
  keys.prepare();
  auto key = [&](NodeId id) { return keys.key(nodes[id].name); };
  auto compare_keys = [](LoweredNameKeys::Key a, bool a_slash, LoweredNameKeys::Key b, bool b_slash) {
    return LoweredNameKeys::compare(a, a_slash, b, b_slash);
  };
  ChildTable children = child_table(nodes, scratch);

  auto by_name = [&](NodeId a, NodeId b) {
    int c = compare_keys(key(a), false, key(b), false);
    return c != 0 ? c < 0 : a < b;
  };
  auto by_block = [&](NodeId a, NodeId b) {
    int c = compare_keys(key(a), true, key(b), true);
    return c != 0 ? c < 0 : a < b;
  };
  auto side_by_side = [](size_t begin, size_t end, auto&& body) {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<size_t>(begin, end, 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) body(i);
      });
    });
  };
  // Every folder's children in name order, side by side, with what the
  // walk asks of each place: whether its text equals the one before it in
  // the same list, and whether the child has children of its own.
  constexpr uint8_t kSameText = 1, kHasChildren = 2;
  auto mark = [&](bool same_text, NodeId child) {
    return static_cast<uint8_t>((same_text ? kSameText : 0) | (children.has_children(child) ? kHasChildren : 0));
  };
  std::vector<uint8_t> marks(children.ids.size());
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const tbb::blocked_range<size_t>& r) {
      // Each child's key looked up once, not once per comparison.
      std::vector<std::pair<LoweredNameKeys::Key, NodeId>> keyed;
      for (size_t id = r.begin(); id != r.end(); ++id) {
        const size_t begin = children.begin[id], end = children.begin[id + 1];
        const std::span<NodeId> list = children.ids.subspan(begin, end - begin);
        keyed.clear();
        for (NodeId c : list) keyed.emplace_back(key(c), c);
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
          int c = compare_keys(a.first, false, b.first, false);
          return c != 0 ? c < 0 : a.second < b.second;
        });
        for (size_t k = 0; k < keyed.size(); ++k) {
          list[k] = keyed[k].second;
          marks[begin + k] =
              mark(k > 0 && compare_keys(keyed[k - 1].first, false, keyed[k].first, false) == 0, list[k]);
        }
      }
    });
  });

  // The walk emits, in each frame, its children in name order and, where
  // "<name>/" falls among them, the walk of each child frame. A group
  // starts at every child whose text differs from the previous child's, so
  // a frame's walk holds its distinct child texts plus its child frames'
  // groups: counted from the deepest level up, then numbered from the root
  // down, each level's frames side by side.
  Frames f;
  f.folder.push_back(kRootId);
  f.folder_begin = {0, 1};
  auto sorted_children = [&](size_t frame) -> std::span<const NodeId> {
    if (f.merged[frame]) return *f.merged[frame];
    return children.of(f.folder[f.folder_begin[frame]]);
  };
  // The marks of a frame's sorted children: a single folder's from the
  // table; a merged list's compared here.
  auto marks_of = [&](size_t frame, std::span<const NodeId> kids, std::vector<uint8_t>& room) -> const uint8_t* {
    if (!f.merged[frame]) return marks.data() + children.begin[f.folder[f.folder_begin[frame]]];
    room.resize(kids.size());
    for (size_t k = 0; k < kids.size(); ++k)
      room[k] = mark(k > 0 && compare_keys(key(kids[k - 1]), false, key(kids[k]), false) == 0, kids[k]);
    return room.data();
  };
  // By frame: its distinct child texts, then the groups of its walk, then
  // the group its walk starts after.
  std::vector<uint32_t> groups;
  std::vector<uint32_t> blocks;  // by frame of the level: its child folders with children
  for (size_t begin = 0, end = 1; begin < end; begin = end, end = f.folder_begin.size() - 1) {
    f.level_end.push_back(end);
    f.merged.resize(end);
    groups.resize(end);
    blocks.assign(end - begin + 1, 0);
    side_by_side(begin, end, [&](size_t i) {
      const uint32_t folders = f.folder_begin[i + 1] - f.folder_begin[i];
      if (folders > 1) {
        auto merged = std::make_unique<std::vector<NodeId>>();
        for (uint32_t k = f.folder_begin[i]; k < f.folder_begin[i + 1]; ++k) {
          auto kids = children.of(f.folder[k]);
          merged->insert(merged->end(), kids.begin(), kids.end());
        }
        std::sort(merged->begin(), merged->end(), by_name);
        f.merged[i] = std::move(merged);
      }
      std::vector<uint8_t> room;
      const std::span<const NodeId> kids = sorted_children(i);
      const uint8_t* mark = marks_of(i, kids, room);
      uint32_t distinct = 0, with_children = 0;
      for (size_t k = 0; k < kids.size(); ++k) {
        distinct += !(mark[k] & kSameText);
        with_children += (mark[k] & kHasChildren) != 0;
      }
      groups[i] = distinct;
      blocks[i - begin + 1] = with_children;
    });
    // The next level's folders: each frame's child folders, sorted by
    // "<name>/"; equal ones form one frame.
    blocks[0] = static_cast<uint32_t>(f.folder.size());
    for (size_t i = 1; i < blocks.size(); ++i) blocks[i] += blocks[i - 1];
    f.folder.resize(blocks.back());
    f.first_child.resize(end + 1);
    side_by_side(begin, end, [&](size_t i) {
      std::vector<uint8_t> room;
      const std::span<const NodeId> kids = sorted_children(i);
      const uint8_t* mark = marks_of(i, kids, room);
      NodeId* out_folder = f.folder.data() + blocks[i - begin];
      for (size_t k = 0; k < kids.size(); ++k)
        if (mark[k] & kHasChildren) *out_folder++ = kids[k];
      NodeId* first = f.folder.data() + blocks[i - begin];
      std::sort(first, out_folder, by_block);
      uint32_t frames = first == out_folder ? 0 : 1;
      for (NodeId* k = first; k + 1 < out_folder; ++k) frames += compare_keys(key(k[0]), true, key(k[1]), true) != 0;
      f.first_child[i + 1] = frames;
    });
    f.first_child[begin] = static_cast<uint32_t>(end);
    for (size_t i = begin; i < end; ++i) f.first_child[i + 1] += f.first_child[i];
    f.folder_begin.resize(f.first_child[end] + 1);
    f.folder_begin.back() = static_cast<uint32_t>(f.folder.size());
    side_by_side(begin, end, [&](size_t i) {
      const uint32_t first = blocks[i - begin], last = blocks[i - begin + 1];
      uint32_t frame = f.first_child[i];
      for (uint32_t k = first; k < last; ++k)
        if (k == first || compare_keys(key(f.folder[k - 1]), true, key(f.folder[k]), true) != 0)
          f.folder_begin[frame++] = k;
    });
  }
  blocks = {};

  // Groups per frame's walk, deepest first: child frames come after their frame.
  for (size_t i = groups.size(); i-- > 0;)
    for (uint32_t j = f.first_child[i]; j < f.first_child[i + 1]; ++j) groups[i] += groups[j];
  out.count = groups[0] + 1;

  // Numbering from the root down: the root's text is a prefix of every other.
  groups[0] = 0;
  for (size_t level = 0, begin = 0; level < f.level_end.size(); begin = f.level_end[level++]) {
    side_by_side(begin, f.level_end[level], [&](size_t i) {
      std::vector<uint8_t> room;
      const std::span<const NodeId> kids = sorted_children(i);
      const uint8_t* mark = marks_of(i, kids, room);
      uint32_t group = groups[i];
      size_t k = 0;
      auto emit_up_to = [&](size_t end) {
        for (; k < end; ++k) {
          if (!(mark[k] & kSameText)) ++group;
          out.group[kids[k]] = group;
        }
      };
      for (uint32_t child = f.first_child[i]; child < f.first_child[i + 1]; ++child) {
        // The children before "<name>/" (a name never equals a name
        // followed by "/": the two never tie), then the child frame's walk.
        const LoweredNameKeys::Key block = key(f.folder[f.folder_begin[child]]);
        const auto before = std::partition_point(kids.begin() + static_cast<ptrdiff_t>(k), kids.end(), [&](NodeId c) {
          return compare_keys(key(c), false, block, true) < 0;
        });
        emit_up_to(static_cast<size_t>(before - kids.begin()));
        const uint32_t inside = groups[child];
        groups[child] = group;
        group += inside;
      }
      emit_up_to(kids.size());
    });
  }
  return out;
}

}  // namespace qv
