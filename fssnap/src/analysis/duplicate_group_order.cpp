#include "fssnap/analysis/duplicate_group_order.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "fsutils/unicode.hpp"
#include "piecewise_sort.hpp"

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

namespace {

// Relative path texts of many nodes of one snapshot, taken in node id order
// so that siblings and cousins follow one another: each folder's text is
// built once from its nearest remembered ancestor and kept in a small
// direct-mapped table. One per thread; the snapshot must stay read-locked.
class PathTexts {
 public:
  explicit PathTexts(const Snapshot& snapshot) : snapshot_(snapshot), slots_(kSlots) {}

  // Appends Snapshot::relative_path's bytes, ill-formed UTF-8 replaced by
  // U+FFFD, to `out`.
  void append_text(std::string& out, NodeId id) {
    const NodeId parent = snapshot_.node(id).parent;
    if (parent == id) return;
    const size_t start = out.size();
    out += folder_text(parent);
    if (out.size() > start && out.back() != '/') out.push_back('/');
    out.append(snapshot_.node_name_bytes(id));
    const std::string_view text = std::string_view(out).substr(start);
    if (!unicode::is_valid_utf8(text)) {
      std::string lossy = unicode::to_lossy(text);
      out.resize(start);
      out += lossy;
    }
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct Slot {
    NodeId folder = kNoNode;
    std::string text;
  };

  const std::string& folder_text(NodeId folder) {
    static const std::string root;
    if (snapshot_.node(folder).parent == folder) return root;
    if (const Slot& hit = slots_[folder % kSlots]; hit.folder == folder) return hit.text;
    // Up to the nearest remembered ancestor (or the root, whose text is
    // empty), then down again, remembering every folder on the way.
    chain_.clear();
    std::string text;
    for (NodeId f = folder;;) {
      const NodeId parent = snapshot_.node(f).parent;
      if (parent == f) break;
      if (const Slot& slot = slots_[f % kSlots]; slot.folder == f) {
        text = slot.text;
        break;
      }
      if (chain_.size() > snapshot_.node_count()) fatal("parent links of a snapshot form a cycle");
      chain_.push_back(f);
      f = parent;
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      if (!text.empty() && text.back() != '/') text.push_back('/');
      text.append(snapshot_.node_name_bytes(*it));
      Slot& slot = slots_[*it % kSlots];
      slot.folder = *it;
      slot.text = text;
    }
    // `folder` came last, so no ancestor has taken its slot since.
    return slots_[folder % kSlots].text;
  }

  const Snapshot& snapshot_;
  std::vector<Slot> slots_;
  std::vector<NodeId> chain_;
};

}  // namespace

bool sort_group_members(std::span<const SourceSnapshot> sources, SortDirection direction,
                        std::span<DuplicateGroup> groups, const std::atomic<bool>* cancel) {
  // Every member once, with its source's position and its place among all
  // members, put in node order per source for the path texts.
  struct Entry {
    uint16_t position;
    NodeId node;
    size_t flat;
  };
  std::vector<size_t> first(groups.size() + 1, 0);
  for (size_t g = 0; g < groups.size(); ++g) first[g + 1] = first[g] + groups[g].members->size();
  std::vector<Entry> entries;
  entries.reserve(first.back());
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g % 4096 == 0 && is_set(cancel)) return false;
    size_t flat = first[g];
    for (const NodeKey& m : *groups[g].members) {
      size_t p = 0;
      while (p < sources.size() && sources[p].source != m.source) ++p;
      if (p == sources.size()) fatal("groups only hold nodes from their sources");
      entries.push_back({static_cast<uint16_t>(p), m.node, flat++});
    }
  }
  // The texts of each piece of entries live in one buffer: no allocation
  // (nor a free on another thread) per member.
  constexpr size_t kPiece = 8192;
  std::vector<std::string> buffers((entries.size() + kPiece - 1) / kPiece);
  std::vector<std::string_view> texts(entries.size());
  const bool descending = is_descending(direction);
  const bool sorted = piecewise_sort(
      entries,
      [](const Entry& a, const Entry& b) { return a.position != b.position ? a.position < b.position : a.node < b.node; },
      cancel);
  if (!sorted) return false;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, buffers.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
      std::vector<size_t> ends;
      for (size_t piece = r.begin(); piece < r.end(); ++piece) {
        if (is_set(cancel)) return;
        std::optional<PathTexts> builder;
        uint16_t position = 0;
        const size_t begin = piece * kPiece, end = std::min(entries.size(), begin + kPiece);
        std::string& buffer = buffers[piece];
        ends.clear();
        for (size_t i = begin; i < end; ++i) {
          if (!builder || entries[i].position != position) {
            position = entries[i].position;
            builder.emplace(*sources[position].snapshot);
          }
          builder->append_text(buffer, entries[i].node);
          ends.push_back(buffer.size());
        }
        for (size_t i = begin, from = 0; i < end; from = ends[i - begin], ++i)
          texts[entries[i].flat] = std::string_view(buffer).substr(from, ends[i - begin] - from);
      }
    });
    if (is_set(cancel)) return;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, groups.size(), 64), [&](const tbb::blocked_range<size_t>& r) {
      if (is_set(cancel)) return;
      struct Record {
        NodeKey node;
        std::string_view path;
      };
      std::vector<Record> records;
      for (size_t g = r.begin(); g < r.end(); ++g) {
        records.clear();
        size_t flat = first[g];
        for (const NodeKey& m : *groups[g].members) records.push_back({m, texts[flat++]});
        std::stable_sort(records.begin(), records.end(), [descending](const Record& a, const Record& b) {
          return descending ? b.path < a.path : a.path < b.path;
        });
        // Sole owner: the list was made as a mutable vector, so writing it
        // in place is sound. Shared: the other holders keep theirs.
        std::shared_ptr<const std::vector<NodeKey>>& list = groups[g].members;
        if (list.use_count() == 1) {
          auto& members = const_cast<std::vector<NodeKey>&>(*list);
          for (size_t k = 0; k < records.size(); ++k) members[k] = records[k].node;
        } else {
          auto sorted = std::make_shared<std::vector<NodeKey>>();
          sorted->reserve(records.size());
          for (const Record& rec : records) sorted->push_back(rec.node);
          list = std::move(sorted);
        }
      }
    });
  });
  return !is_set(cancel);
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
