/*
 * These tests pin down how a snapshot decides which nodes are hashed and which folders collapse.
 * They build small trees with the fixture helpers, set rules or flags, and read back the effective
 * rule, the content-source test, the derived flags and the counters. FakeRules stands in for real
 * classification rules, so the behaviour tests depend only on two child names. It has to be
 * installed before a full or incremental pass runs, since the pass turns its answers into stored
 * flags.
 */
#include <gtest/gtest.h>

#include <string>

#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

TEST(HashingRules, CountersMoveOnlyOnRealChanges) {
  Snapshot s("/r");
  NodeId f = file(s, "f", 1);
  // Inherit on a node that has no rule changes nothing, so the revision stays at 0. The two
  // Include calls below count once for the same reason.
  s.set_content_state(f, HashingRule::Inherit);
  EXPECT_EQ(s.content_revision(), 0u);
  s.set_content_state(f, HashingRule::Include);
  s.set_content_state(f, HashingRule::Include);
  EXPECT_EQ(s.content_revision(), 1u);
  EXPECT_EQ(s.content_policy_revision(), 1u);
  // Going back to Inherit drops the entry instead of storing an Inherit rule, which is why the
  // rule map ends up empty.
  s.set_content_state(f, HashingRule::Inherit);
  EXPECT_TRUE(s.hash_rules().empty());
}

TEST(HashingRules, EffectiveRule) {
  Snapshot s("/r");
  NodeId d = folder(s, "d");
  NodeId f = file(s, "d/f", 1);
  // The file carries the exclude flag itself, yet the rule on its folder wins. The result names
  // the folder as the node that supplied the rule.
  s.set_flags(f, s.flags(f) | flag::EXCLUDE_HASH);
  s.set_content_state(d, HashingRule::Include);
  auto e = s.effective_content_state(f);
  EXPECT_EQ(e.kind, EffectiveHashingRule::Explicit);
  EXPECT_EQ(e.node, d);
  EXPECT_TRUE(e.hashed);

  Snapshot t("/r");
  NodeId g = folder(t, "g");
  NodeId leaf = file(t, "g/p/leaf", 1);
  t.set_flags(g, t.flags(g) | flag::EXCLUDE_HASH);
  // The flag sits on g, two levels above the leaf, so this checks that it is inherited through p.
  EXPECT_EQ(t.effective_content_state(leaf).kind, EffectiveHashingRule::ExcludedByBehavior);
  EXPECT_FALSE(t.effective_content_state(leaf).hashed);
  EXPECT_EQ(t.effective_content_state(g).kind, EffectiveHashingRule::ExcludedByBehavior);
  EXPECT_EQ(Snapshot("/x").effective_content_state(0).kind, EffectiveHashingRule::Default);
}

TEST(HashingRules, ContentSources) {
  Snapshot s("/r");
  NodeId plain = file(s, "plain", 1);
  NodeId link = file(s, "link", 1, 0, flag::SYMLINK);
  NodeId removed = file(s, "removed", 1);
  s.detach_node(removed);
  NodeId archive = s.add_folder_node(test::name(s, "a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  NodeId bound = s.add_file_node(test::name(s, "m"), archive, 1, 0, 0, false, 1, std::nullopt);
  NodeId unbound = s.add_file_node(test::name(s, "u"), archive, 1, 0, 0, false, 1, std::nullopt);
  s.bind_archive_member(bound, {"m", 0, 0, archive});
  NodeId stray = file(s, "stray", 1);
  // A binding alone is not enough: stray is bound to the archive but its parent is the root.
  s.bind_archive_member(stray, {"s", 0, 0, archive});
  NodeId single = file(s, "single", 1, 0, flag::SINGLE_FILE_MEMBER);
  EXPECT_TRUE(s.is_content_source(plain));
  EXPECT_FALSE(s.is_content_source(link));
  EXPECT_FALSE(s.is_content_source(removed));
  EXPECT_FALSE(s.is_content_source(archive));
  EXPECT_TRUE(s.is_content_source(bound));
  EXPECT_FALSE(s.is_content_source(unbound));
  EXPECT_FALSE(s.is_content_source(stray));
  EXPECT_FALSE(s.is_content_source(single));
}

// The length filter admits 6 and 4 because those are the lengths of "marker" and "skip"; a new
// name of another length needs its length admitted too.
struct FakeRules : ClassificationRulesView {
  // "marker" makes its parent collapse; "skip" excludes its own folder from hashing.
  bool admits_name_length(size_t n) const override { return n == 6 || n == 4; }
  void rules_for_entry_name(std::string_view name, std::vector<EntryNameHit>& out) const override {
    if (name == "marker" || name == "skip") out.push_back({0, 1});
  }
  // Only direct children are looked at, so a marker affects its own parent and not folders further
  // up.
  BehaviorFlags behavior_of_node(const Snapshot& s, NodeId n) const override {
    BehaviorFlags b;
    for (NodeId c : s.children(n)) {
      if (s.node_name_bytes(c) == "marker") b.collapse = true;
      if (s.node_name_bytes(c) == "skip") b.exclude_hash = true;
    }
    return b;
  }
};

TEST(Behaviour, FullPassMarksCollapsedContents) {
  // A small table is passed over on the calling thread, a large one in
  // slices on the task pool: the marks are the same.
  for (size_t padding : {size_t{0}, Snapshot::kPoolPassNodes}) {
    SCOPED_TRACE(testing::Message() << padding << " nodes before the marked ones");
    Snapshot s("/r");
    s.classification().set_rules(std::make_shared<FakeRules>());
    if (padding > 0) {
      NodeId pad = folder(s, "pad");
      for (size_t i = 0; i < padding; ++i)
        s.add_file_node(test::name(s, "p" + std::to_string(i)), pad, 1, 0, 0, false, 1, std::nullopt);
    }
    NodeId outer = folder(s, "outer");
    file(s, "outer/marker", 1);
    NodeId inner = folder(s, "outer/inner");
    file(s, "outer/inner/marker", 1);
    NodeId deep = file(s, "outer/inner/deep", 1);
    NodeId gone = file(s, "outer/gone", 1);
    // A detached node must be passed over even though its former folder collapses.
    s.detach_node(gone);
    NodeId kept = file(s, "keep", 1, 0, flag::EXCLUDE_HASH);
    s.rebuild_derived_state();
    EXPECT_TRUE(s.flags(outer) & flag::COLLAPSE);
    EXPECT_TRUE(s.flags(inner) & flag::COLLAPSE);
    // inner lies in a collapsed folder but has its own marker, and it is not marked as inside.
    // deep, below both, is.
    EXPECT_FALSE(s.flags(inner) & flag::INSIDE_COLLAPSED);
    EXPECT_TRUE(s.flags(deep) & flag::INSIDE_COLLAPSED);
    EXPECT_FALSE(s.flags(gone) & flag::INSIDE_COLLAPSED);
    EXPECT_TRUE(s.flags(kept) & flag::EXCLUDE_HASH);  // files keep it through a full pass
    EXPECT_FALSE(s.collapse_marks_stale());

    // A new file below the collapsed folder: stored flags lack the mark, display flags have it.
    NodeId fresh = file(s, "outer/fresh", 1);
    // Only outer is named here, so the update leaves the stored flags of its new child alone;
    // display_flags supplies the mark when asked.
    s.update_derived_state_for(std::vector<NodeId>{*s.lookup_path("outer")});
    EXPECT_FALSE(s.flags(fresh) & flag::INSIDE_COLLAPSED);
    EXPECT_TRUE(s.display_flags(fresh) & flag::INSIDE_COLLAPSED);
  }
}

TEST(Behaviour, IncrementalUpdateEvaluatesMarkerTargets) {
  Snapshot s("/r");
  s.classification().set_rules(std::make_shared<FakeRules>());
  NodeId d = folder(s, "d");
  file(s, "d/skip", 1);
  // The update is given the folder, not the "skip" file, because the flag belongs to the folder.
  s.update_derived_state_for(std::vector<NodeId>{d});
  EXPECT_TRUE(s.flags(d) & flag::EXCLUDE_HASH);
}

TEST(ClassificationContext, OnlyARealChangeStartsANewGeneration) {
  Snapshot s("/r");
  ClassificationContext c;
  c.platform = 1;
  c.locations["cache"] = {"/home/u/.cache"};
  s.set_classification_context(c);
  uint64_t gen = s.classification().generation();
  s.set_classification_context(c);
  EXPECT_EQ(s.classification().generation(), gen);
  c.platform = 2;
  s.set_classification_context(c);
  EXPECT_GT(s.classification().generation(), gen);
}

}  // namespace
}  // namespace qv
