// Renaming with the name-to-nodes index, per-folder child indexes and the
// child index cache of live updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "fstree/child_index_cache.hpp"
#include "fstree/child_name_index.hpp"
#include "fstree/snapshot_handle.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {

using test::expect_totals_exact;

std::vector<NodeId> nodes_named(const Snapshot& s, std::string_view text) {
  std::vector<NodeId> out;
  auto index = s.name_nodes();
  NameId id = 0;
  for (; id < s.names().size(); ++id)
    if (s.name_bytes(id) == text) break;
  for (NodeId n = (*index)->head(id); n != NameNodes::kEnd; n = (*index)->next(n)) out.push_back(n);
  return out;
}

TEST(Rename, RelinksTheNameIndex) {
  Snapshot s("/r");
  NodeId older = test::file(s, "a/x.txt", 1);
  NodeId newer = test::file(s, "b/x.txt", 1);
  EXPECT_EQ(nodes_named(s, "x.txt"), (std::vector<NodeId>{newer, older}));

  uint64_t before = s.mutation_count();
  ASSERT_TRUE(s.set_node_name(newer, "y.txt"));
  EXPECT_EQ(nodes_named(s, "x.txt"), (std::vector<NodeId>{older}));
  EXPECT_EQ(nodes_named(s, "y.txt"), (std::vector<NodeId>{newer}));
  EXPECT_EQ(s.node_name(newer), "y.txt");
  EXPECT_EQ(s.relative_path(newer), "b/y.txt");
  EXPECT_TRUE(s.children_unsorted(s.node(newer).parent));
  // The parent's change is in the history, so cached child indexes of it go.
  EXPECT_EQ(s.mutation_count(), before + 1);
  auto entries = s.mutations_since(before);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].node, s.node(newer).parent);

  // Renaming the older one too leaves the old name's list empty.
  ASSERT_TRUE(s.set_node_name(older, "y.txt"));
  EXPECT_TRUE(nodes_named(s, "x.txt").empty());
  EXPECT_EQ(nodes_named(s, "y.txt"), (std::vector<NodeId>{older, newer}));
}

TEST(Rename, SameNameChangesNothing) {
  Snapshot s("/r");
  NodeId f = test::folder(s, "d");
  const uint64_t mutations = s.mutation_count();
  const uint64_t generation = s.classification().generation();
  ASSERT_TRUE(s.set_node_name(f, "d"));
  EXPECT_EQ(s.mutation_count(), mutations);
  EXPECT_EQ(s.classification().generation(), generation);
}

// The index a worker builds under the read lock leaves room for the names
// of later renames, so that a rename in a write hold never grows it; the
// next build under the read lock makes room again.
TEST(Rename, TheIndexBuiltBeforehandHasRoomForTheRenamesNames) {
  Snapshot s("/r");
  auto index_bytes = [&s] {
    for (const auto& [row, bytes] : s.memory_report())
      if (row == "name_nodes") return bytes;
    return uint64_t{0};
  };
  std::vector<NodeId> files;
  for (int i = 0; i < 100; ++i) files.push_back(test::file(s, "d/f" + std::to_string(i), 1));
  ASSERT_TRUE(s.name_nodes());
  const size_t bytes = index_bytes();
  for (size_t i = 0; i < NameNodes::kNameRoom / 2; ++i)
    ASSERT_TRUE(s.set_node_name(files[i % files.size()], "renamed" + std::to_string(i)));
  EXPECT_EQ(index_bytes(), bytes);
  EXPECT_EQ(nodes_named(s, "renamed0"), (std::vector<NodeId>{}));  // renamed again since
  EXPECT_EQ(nodes_named(s, "renamed32767"), (std::vector<NodeId>{files[32767 % files.size()]}));
  ASSERT_TRUE(s.set_node_name(files[0], "one_more"));
  // Built again (nothing to link): room for as many renames once more.
  ASSERT_TRUE(s.name_nodes());
  const size_t grown = index_bytes();
  EXPECT_GT(grown, bytes);
  for (size_t i = 0; i < NameNodes::kNameRoom / 2; ++i)
    ASSERT_TRUE(s.set_node_name(files[i % files.size()], "again" + std::to_string(i)));
  EXPECT_EQ(index_bytes(), grown);
}

TEST(Rename, BeforeTheIndexExistsTheNewNameIsIndexed) {
  Snapshot s("/r");
  NodeId f = test::file(s, "a.txt", 1);
  ASSERT_TRUE(s.set_node_name(f, "b.txt"));
  EXPECT_EQ(nodes_named(s, "b.txt"), (std::vector<NodeId>{f}));
  EXPECT_TRUE(nodes_named(s, "a.txt").empty());
}

TEST(Rename, RefusesNamesNoPathCanHold) {
  Snapshot s("/r");
  NodeId f = test::file(s, "a.txt", 1);
  const uint64_t mutations = s.mutation_count();
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("a\nb"), std::string_view("a\r"),
                               std::string_view("a\0b", 3), std::string_view("\xff")}) {
    Status renamed = s.set_node_name(f, bad);
    ASSERT_FALSE(renamed) << bad;
    EXPECT_EQ(renamed.error().text(), "Invalid node name");
  }
  EXPECT_EQ(s.node_name(f), "a.txt");
  EXPECT_EQ(s.mutation_count(), mutations);
}

// "é" precomposed (NFC) and decomposed (NFD).
constexpr std::string_view kPrecomposed = "caf\xc3\xa9";
constexpr std::string_view kDecomposed = "cafe\xcc\x81";

TEST(ChildNameIndex, FindsByExactBytesThenByNormalisation) {
  Snapshot s("/r");
  NodeId nfc = test::file(s, kPrecomposed, 1);
  NodeId other = test::file(s, "Readme", 1);
  ChildNameIndex index;
  index.insert(s, nfc);
  index.insert(s, other);
  EXPECT_EQ(index.find(s, kPrecomposed), nfc);
  EXPECT_EQ(index.find(s, kDecomposed), nfc);
  EXPECT_EQ(index.find(s, "Readme"), other);
  EXPECT_EQ(index.find(s, "readme"), std::nullopt);
  EXPECT_EQ(index.find(s, "missing"), std::nullopt);
  // A disk path's spelling names exactly one entry.
  EXPECT_EQ(index.find_exact(s, kPrecomposed), nfc);
  EXPECT_EQ(index.find_exact(s, kDecomposed), std::nullopt);

  // Both spellings on disk are two files: each is found by its own bytes.
  NodeId nfd = test::file(s, kDecomposed, 1);
  index.insert(s, nfd);
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.find(s, kPrecomposed), nfc);
  EXPECT_EQ(index.find(s, kDecomposed), nfd);
  EXPECT_EQ(index.find_exact(s, kDecomposed), nfd);
}

TEST(ChildNameIndex, StoredDecomposedNameIsFoundByItsComposedForm) {
  Snapshot s("/r");
  NodeId nfd = test::file(s, kDecomposed, 1);
  ChildNameIndex index;
  index.insert(s, nfd);
  EXPECT_EQ(index.find(s, kPrecomposed), nfd);
}

TEST(ChildNameIndex, InsertReplacesAndRemoveChecksTheHolder) {
  Snapshot s("/r");
  NodeId first = test::file(s, "a", 1);
  NodeId second = test::file(s, "b", 1);
  ASSERT_TRUE(s.set_node_name(second, "a"));
  ChildNameIndex index;
  index.insert(s, first);
  EXPECT_EQ(index.insert(s, second), second);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.find(s, "a"), second);
  index.remove(s, first);  // the entry holds the later child: stays
  EXPECT_EQ(index.find(s, "a"), second);
  index.remove(s, second);
  EXPECT_EQ(index.find(s, "a"), std::nullopt);
  EXPECT_EQ(index.size(), 0u);
}

// A rule set whose only rule is an exact name with a fixed depth.
class NameRule : public ClassificationRulesView {
 public:
  NameRule(std::string name, uint64_t depth) : name_(std::move(name)), depth_(depth) {}
  bool admits_name_length(size_t length) const override { return length == name_.size(); }
  void rules_for_entry_name(std::string_view name, std::vector<EntryNameHit>& out) const override {
    std::string lower(name);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (lower == name_) out.push_back({0, depth_});
  }
  BehaviorFlags behavior_of_node(const Snapshot&, NodeId) const override { return {}; }

 private:
  std::string name_;
  uint64_t depth_;
};

TEST(ChildIndexCache, BuildsIndexesFromLiveChildren) {
  SnapshotHandle handle = SnapshotHandle::make("/r");
  NodeId dir, gone, kept;
  {
    auto w = handle.write();
    Snapshot& s = **w;
    dir = test::folder(s, "d");
    gone = test::file(s, "d/gone", 1);
    kept = test::file(s, "d/kept", 1);
    s.remove_node(gone);
  }
  ChildIndexCache cache(handle);
  ChildNameIndex& index = cache.index_for(dir);
  auto r = handle.read();
  EXPECT_EQ(index.find(**r, "kept"), kept);
  EXPECT_EQ(index.find(**r, "gone"), std::nullopt);
  EXPECT_EQ(&cache.index_for(dir), &index);
}

TEST(ChildIndexCache, NotesRuleTargetsByDepth) {
  struct Case {
    uint64_t depth;
    std::vector<std::string> expected;  // relative paths of the noted nodes
  };
  const Case cases[] = {
      {0, {"a/b/Marker", "a/b/marker"}},  // the entries of that name, any ASCII case
      {1, {"a/b"}},                       // the folder itself
      {2, {"a"}},                         // its parent
      {9, {""}},                          // never above the root
  };
  for (const Case& c : cases) {
    SnapshotHandle handle = SnapshotHandle::make("/r");
    NodeId b;
    {
      auto w = handle.write();
      Snapshot& s = **w;
      s.classification().set_rules(std::make_shared<NameRule>("marker", c.depth));
      b = test::folder(s, "a/b");
      test::file(s, "a/b/marker", 1);
      test::file(s, "a/b/Marker", 1);
      test::file(s, "a/b/other", 1);
    }
    ChildIndexCache cache(handle);
    auto r = handle.read();
    cache.note_rule_targets(**r, b, "marker");
    cache.note_rule_targets(**r, b, "unrelated");
    std::vector<std::string> noted;
    for (NodeId n : cache.pending()) noted.push_back((*r)->relative_path(n));
    std::sort(noted.begin(), noted.end());
    EXPECT_EQ(noted, c.expected) << "depth " << c.depth;
  }
}

TEST(ChildIndexCache, RevalidateReplaysTheHistory) {
  SnapshotHandle handle = SnapshotHandle::make("/r");
  NodeId a, ab, c;
  {
    auto w = handle.write();
    a = test::folder(**w, "a");
    ab = test::folder(**w, "a/b");
    c = test::folder(**w, "c");
  }
  ChildIndexCache cache(handle);
  auto fill = [&] {
    for (NodeId f : {kRootId, a, ab, c}) cache.index_for(f);
  };
  auto cached = [&] {
    std::vector<NodeId> out;
    for (NodeId f : {kRootId, a, ab, c})
      if (cache.cached(f)) out.push_back(f);
    return out;
  };
  fill();
  {
    auto w = handle.write();
    (*w)->invalidate_classification(c, false);  // c alone
    (*w)->invalidate_classification(a, true);   // a and everything below it
    cache.revalidate(**w);
    cache.set_stamp((*w)->mutation_stamp());
  }
  EXPECT_EQ(cached(), (std::vector<NodeId>{kRootId}));

  // Nothing recorded since the stamp: everything stays.
  fill();
  {
    auto r = handle.read();
    cache.revalidate(**r);
  }
  EXPECT_EQ(cached().size(), 4u);

  // A history that no longer reaches back to the stamp drops everything.
  {
    auto w = handle.write();
    for (int i = 0; i < 5000; ++i) (*w)->record_mutation(c);
    cache.revalidate(**w);
  }
  EXPECT_TRUE(cached().empty());
}

TEST(ChildIndexCache, RemoveSubtreeTakesTotalsOutOnce) {
  SnapshotHandle handle = SnapshotHandle::make("/r");
  NodeId top, inner, linked;
  {
    auto w = handle.write();
    Snapshot& s = **w;
    top = test::folder(s, "keep/top");
    test::file(s, "keep/top/one", 5000, 10);
    inner = test::folder(s, "keep/top/inner");
    test::file(s, "keep/top/inner/two", 100, 20);
    linked = s.add_file_node(test::name(s, "linked"), inner, 8192, 5, 0, true, 2, std::nullopt);
    s.set_error(inner, "Permission denied");
    test::file(s, "keep/stay", 7, 1);
  }
  ChildIndexCache cache(handle);
  ChildNameIndex& keep_index = cache.index_for(1);
  bool changed = false;
  cache.remove_subtree(top, changed);
  EXPECT_TRUE(changed);
  {
    auto r = handle.read();
    const Snapshot& s = **r;
    expect_totals_exact(s);
    EXPECT_EQ(s.node(1).count, 1u);
    EXPECT_EQ(s.folder_count(1), 0u);
    EXPECT_EQ(s.node(1).size, 4096u);
    for (NodeId n = top; n <= linked; ++n) EXPECT_TRUE(is_removed(s.flags(n))) << s.relative_path(n);
    EXPECT_FALSE(s.flags(linked) & flag::HARDLINK);
    EXPECT_EQ(s.hardlinks().member(linked), nullptr);
    EXPECT_EQ(s.error_text(inner), nullptr);
    EXPECT_EQ(keep_index.find(s, "top"), std::nullopt);
    EXPECT_NE(keep_index.find(s, "stay"), std::nullopt);
  }

  // Removing it again, an unknown id or the root changes nothing.
  const uint64_t mutations = (*handle.read())->mutation_count();
  changed = false;
  cache.remove_subtree(top, changed);
  cache.remove_subtree(99999, changed);
  cache.remove_subtree(kRootId, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ((*handle.read())->mutation_count(), mutations);
  EXPECT_FALSE(is_removed((*handle.read())->flags(kRootId)));
}

// Removes a folder of 100,000 files while a reader keeps asking for the
// lock; true when the reader saw the subtree partly marked, that is when
// the removal gave the lock up between its slices.
bool reader_got_in_during_removal() {
  SnapshotHandle handle = SnapshotHandle::make("/r");
  NodeId big;
  std::vector<NodeId> sample;
  {
    auto w = handle.write();
    Snapshot& s = **w;
    big = test::folder(s, "big");
    NodeId cur = big;
    for (int i = 0; i < 100'000; ++i) {
      if (i % 100 == 0) cur = s.add_folder_node(test::name(s, "d" + std::to_string(i)), big, 0);
      NodeId f = s.add_file_node(test::name(s, "f"), cur, 10, 1, 0, false, 1, std::nullopt);
      if (i % 97 == 0) sample.push_back(f);
    }
  }
  std::atomic<bool> done{false};
  bool saw_partial = false;
  std::thread reader([&] {
    while (!done.load()) {
      auto r = handle.read();
      size_t marked = 0;
      for (NodeId n : sample) marked += is_removed((*r)->flags(n)) ? 1 : 0;
      if (marked > 0 && marked < sample.size()) saw_partial = true;
    }
  });
  ChildIndexCache cache(handle);
  bool changed = false;
  cache.remove_subtree(big, changed);
  done = true;
  reader.join();
  auto r = handle.read();
  for (NodeId n : sample) EXPECT_TRUE(is_removed((*r)->flags(n)));
  expect_totals_exact(**r);
  return saw_partial;
}

TEST(ChildIndexCache, LargeRemovalsLetReadersInBetweenSlices) {
  // The reader thread may not be scheduled at all on a busy machine:
  // a few attempts, one of which must see it get in.
  bool seen = false;
  for (int attempt = 0; attempt < 5 && !seen; ++attempt) seen = reader_got_in_during_removal();
  EXPECT_TRUE(seen);
}

TEST(ChildIndexCache, RemovalStopsSizesAtAnExpandedArchive) {
  SnapshotHandle handle = SnapshotHandle::make("/r");
  NodeId archive, member;
  {
    auto w = handle.write();
    Snapshot& s = **w;
    archive = test::file(s, "d/a.zip", 10000);
    NodeRecord& r = s.node_mut(archive);
    // As the archive scan leaves it: a folder holding its members, sized
    // as the archive file.
    r.flags = flag::FOLDER | flag::EXPANDED_ARCHIVE;
    r.count = 0;
    s.node_mut(s.node(archive).parent).count -= 1;
    s.node_mut(kRootId).count -= 1;
    s.increment_folder_counts(s.node(archive).parent);
    member = s.add_file_node(test::name(s, "m"), archive, 50000, 3, 0, false, 1, std::nullopt);
    expect_totals_exact(s);
  }
  const uint64_t root_size = (*handle.read())->node(kRootId).size;
  ChildIndexCache cache(handle);
  bool changed = false;
  cache.remove_subtree(member, changed);
  auto r = handle.read();
  expect_totals_exact(**r);
  EXPECT_EQ((*r)->node(kRootId).size, root_size);
  EXPECT_EQ((*r)->node(kRootId).count, 0u);
}

}  // namespace
}  // namespace qv
