#pragma once
// Snapshots for the ordering tests, and an independent statement of the
// node orders to check the kernels against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv::test {

// Names that the name order tells apart: case variants, prefixes, the marks
// between the two cases, digits, non-ASCII letters, sigma, invalid UTF-8.
inline const std::vector<std::string> kOrderNames = {
    "a", "A", "ab", "abc", "B", "Readme", "README", "z", "\xC3\xA9", "\xC3\x89", "\xC3\xA9mile", "zebra", "AB",
    "A_B", "a-b", "file2", "file10", "c", "cca", "x", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", "bad\xE2\x82", "\xFFx",
    "e\xCC\x81", "E\xCC\x81", "a b", "a.b", "a0"};

// `n` nodes below "/Data/\xC3\x84" with values chosen to tie often and to
// sit on the edges the orders care about: unsigned sizes from 2^63, modified
// times on both sides of 0, counts of 0 and 2^32 - 1, files holding a
// folder-count entry, removed folders holding a scan time, hidden nodes.
// With `distinct_sibling_folders`, a name that a sibling folder already
// holds (compared lowercased) makes a file instead of a second folder.
inline std::unique_ptr<Snapshot> make_order_snapshot(size_t n, uint32_t seed, bool distinct_sibling_folders = false) {
  auto s = std::make_unique<Snapshot>("/Data/\xC3\x84");
  std::mt19937 rng(seed);
  std::vector<NodeId> folders{kRootId};
  std::vector<NodeId> files;
  std::set<std::pair<NodeId, std::string>> folder_names;  // (parent, lowercased name)
  for (size_t i = 1; i < n; ++i) {
    NodeId parent = folders[rng() % folders.size()];
    std::string name =
        rng() % 3 == 0 ? kOrderNames[rng() % kOrderNames.size()] : "n" + std::to_string(rng() % (n / 4 + 1));
    NameId id = *s->names().intern(name);
    uint32_t flags = rng() % 16 == 0 ? flag::HIDDEN_NAME : 0;
    const bool folder = rng() % 5 == 0 &&
                        (!distinct_sibling_folders ||
                         folder_names.emplace(parent, unicode::to_lower(unicode::to_lossy(name))).second);
    if (folder) {
      folders.push_back(s->add_folder_node(id, parent, flags));
    } else {
      files.push_back(s->add_file_node(id, parent, 0, 0, flags, false, 1, std::nullopt));
    }
  }
  static constexpr uint64_t kSizes[] = {0, 1, 4096, 1ull << 63, (1ull << 63) + 5, UINT64_MAX};
  static constexpr int64_t kTimes[] = {-5, -1, 0, 1, 5, 7, INT64_MAX, INT64_MIN};
  static constexpr uint32_t kCounts[] = {0, 1, 2, UINT32_MAX};
  for (NodeId id = 1; id < n; ++id) {
    NodeRecord& r = s->node_mut(id);
    r.size = rng() % 2 ? kSizes[rng() % std::size(kSizes)] : rng() % 64;
    r.modified = rng() % 2 ? kTimes[rng() % std::size(kTimes)] : static_cast<int64_t>(rng() % 16) - 4;
    r.count = rng() % 2 ? kCounts[rng() % std::size(kCounts)] : rng() % 8;
  }
  for (size_t i = 0; i < files.size(); i += 7) s->increment_folder_counts(files[i]);
  for (size_t i = 1; i < folders.size(); ++i) {
    if (rng() % 2) s->set_folder_scan_time(folders[i], 250 * (1 + rng() % 4));
  }
  if (folders.size() > 2) s->set_folder_scan_time(folders[1], 1ull << 63);
  for (size_t i = 2; i < folders.size(); i += 11) s->set_flags(folders[i], s->flags(folders[i]) | flag::REMOVED);
  return s;
}

// The orders as their definitions state them: a group that ignores the
// direction (nodes without a value last), the value in the direction, then
// the ascending id. Texts are computed once per node.
class ReferenceOrder {
 public:
  ReferenceOrder(const Snapshot& s, SortKey key, bool descending) : s_(s), key_(key), descending_(descending) {
    if (key == SortKey::name) {
      auto lower = s.lowercased_pool();
      for (NodeId id = 0; id < s.node_count(); ++id) texts_.emplace_back(lower->name(s.node(id).name));
    } else if (key == SortKey::path) {
      for (NodeId id = 0; id < s.node_count(); ++id)
        texts_.push_back(unicode::to_lower(unicode::to_lossy(s.full_path(id))));
    } else if (key == SortKey::folder) {
      for (NodeId id = 0; id < s.node_count(); ++id) texts_.push_back(s.parent_path_text(id));
    }
  }

  bool operator()(NodeId a, NodeId b) const {
    const NodeRecord &ra = s_.node(a), &rb = s_.node(b);
    switch (key_) {
      case SortKey::name:
      case SortKey::path:
      case SortKey::folder:
        return ranked(0, std::string_view(texts_[a]), 0, std::string_view(texts_[b]), a, b);
      case SortKey::size:
        return ranked(0, ra.size, 0, rb.size, a, b);
      case SortKey::files:
        return ranked(0, ra.count, 0, rb.count, a, b);
      case SortKey::folders:
        return ranked(0, folders(a), 0, folders(b), a, b);
      case SortKey::modified:
        return ranked(ra.modified > 0 ? 0 : 1, ra.modified, rb.modified > 0 ? 0 : 1, rb.modified, a, b);
      case SortKey::scan_time: {
        auto ta = scan_time(a), tb = scan_time(b);
        return ranked(ta ? 0 : 1, ta.value_or(0), tb ? 0 : 1, tb.value_or(0), a, b);
      }
    }
    return false;
  }

  // The expected result for `ids`.
  std::vector<NodeId> sorted(std::vector<NodeId> ids) const {
    // By reference: the order holds a text per node.
    std::stable_sort(ids.begin(), ids.end(), [this](NodeId a, NodeId b) { return (*this)(a, b); });
    return ids;
  }

 private:
  template <class V>
  bool ranked(int ga, V va, int gb, V vb, NodeId a, NodeId b) const {
    if (ga != gb) return ga < gb;
    if (va != vb) return descending_ ? vb < va : va < vb;
    return a < b;
  }
  uint32_t folders(NodeId id) const {
    if (!(s_.node(id).flags & flag::FOLDER)) return 0;
    auto it = s_.folder_counts().find(id);
    return it == s_.folder_counts().end() ? 0 : it->second;
  }
  std::optional<uint64_t> scan_time(NodeId id) const {
    uint32_t f = s_.node(id).flags;
    if (!(f & flag::FOLDER) || (f & flag::REMOVED)) return std::nullopt;
    auto it = s_.folder_scan_times().find(id);
    if (it == s_.folder_scan_times().end()) return std::nullopt;
    return it->second;
  }

  const Snapshot& s_;
  SortKey key_;
  bool descending_;
  std::vector<std::string> texts_;
};

inline constexpr SortKey kAllKeys[] = {SortKey::name,  SortKey::path,    SortKey::folder,   SortKey::size,
                                       SortKey::files, SortKey::folders, SortKey::modified, SortKey::scan_time};

inline const char* key_label(SortKey key) {
  static const char* labels[] = {"name", "path", "folder", "size", "files", "folders", "modified", "scan time"};
  return labels[static_cast<int>(key)];
}

}  // namespace qv::test
