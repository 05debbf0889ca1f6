// Change records with their levels and generations, and stored
// observations bound to the active rule set's probe keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/index_draft.hpp"
#include "fsclassify/rule_node.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// A mark with neither index nor draft still raises the generation but leaves no record, so the
// generation alone can't tell which nodes changed.
TEST(ClassificationChanges, RecordsOnlyWhileAnIndexOrADraftExists) {
  Snapshot s("/r");
  NodeId n = file(s, "n");
  ClassificationChanges& changes = s.classification();
  uint64_t before = changes.generation();
  changes.mark(n, ChangeLevel::subtree);
  EXPECT_EQ(changes.generation(), before + 1);
  EXPECT_TRUE(changes.changes().empty());

  // While a draft lives, marks are recorded; the level only rises.
  changes.drafts()->fetch_add(1);
  // Marks at before+2 and before+3. The second, weaker mark leaves the level at subtree but moves
  // the record's generation to the newest value, so a record carries its strongest level with its
  // latest generation.
  changes.mark(n, ChangeLevel::subtree);
  changes.mark(n, ChangeLevel::node);
  ASSERT_TRUE(changes.changes().contains(n));
  EXPECT_EQ(changes.changes().at(n).level, ChangeLevel::subtree);
  EXPECT_EQ(changes.changes().at(n).generation, changes.generation());
  changes.drafts()->fetch_sub(1);

  // The clear counts as a generation step of its own: three marks and one clear give before+4. The
  // reset counter rises separately.
  uint64_t resets = changes.resets();
  changes.clear();
  EXPECT_EQ(changes.resets(), resets + 1);
  EXPECT_EQ(changes.generation(), before + 4);
  EXPECT_TRUE(changes.changes().empty());
}

TEST(ClassificationChanges, AMarkAfterAnIndexThatAbsorbedEverythingStartsAfresh) {
  Snapshot s("/r");
  NodeId x = file(s, "x");
  NodeId y = file(s, "y");
  IndexDraft draft = IndexDraft::begin(s);
  s.classification().mark(x, ChangeLevel::node);  // recorded: the draft is alive
  draft.plan_incremental(s);
  while (auto id = draft.next_node()) draft.evaluate_node_step(s, *id);
  // The dirty set is cleared only after the node loop has drained it, and folder totals follow
  // because they rest on the finished node entries. can_commit is asked once no total is left to
  // compute.
  draft.clear_dirty();
  while (draft.compute_next_folder_totals(s)) {
  }
  ASSERT_TRUE(draft.can_commit(s));
  auto index = std::move(draft).finish();
  EXPECT_EQ(s.classification().live_drafts(), 0u);
  {
    // set_index_locked expects the caller to hold index_mutex; the block ends the hold straight
    // after the install.
    std::lock_guard lock(s.classification().index_mutex());
    s.classification().set_index_locked(index);
  }
  ASSERT_TRUE(s.classification().changes().contains(x));
  EXPECT_TRUE(s.classification_index_is_current());
  // Installing the index left x's record in place, though the index already covers it. With no
  // draft alive, this next mark drops such absorbed records before it adds y.
  s.classification().mark(y, ChangeLevel::node);
  EXPECT_FALSE(s.classification().changes().contains(x));
  EXPECT_TRUE(s.classification().changes().contains(y));
  EXPECT_FALSE(s.classification_index_is_current());

  // The bound is inclusive: y's record carries the current generation and goes too.
  s.classification().prune(s.classification().generation());
  EXPECT_TRUE(s.classification().changes().empty());
}

TEST(ClassificationChanges, StoredObservationsAreBoundToTheActiveProbeKeys) {
  install_builtin_classification_rules();
  auto rules = ClassificationRules::built_in();
  const auto& active = rules->probe_keys();
  ASSERT_GE(active->size(), 4u);
  Snapshot s("/r");
  NodeId current = file(s, "current", 5, 100);
  NodeId old1 = file(s, "old1", 5, 100);
  NodeId old2 = file(s, "old2", 5, 100);
  // Position 1 here is position 3 in the active list, and "gone" is in no active position, so the
  // binding must map by key text and not by position.
  auto old_keys = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"gone", (*active)[3]});
  ClassificationObservation o;
  o.size = 5;
  o.modified = 100;
  o.probe_keys = active;
  o.probes.assign(active->size(), 1);
  o.probes[3] = 2;
  o.binding = std::make_shared<const std::vector<uint32_t>>();  // stale, must go
  s.classification_observations()[current] = o;
  o.probe_keys = old_keys;
  o.probes = {0, 2};
  s.classification_observations()[old1] = o;
  s.classification_observations()[old2] = o;

  rebind_probe_keys(s);
  const auto& observations = s.classification_observations();
  EXPECT_EQ(observations.at(current).binding, nullptr);
  const auto& binding = observations.at(old1).binding;
  ASSERT_NE(binding, nullptr);
  // Both old observations hold the same key list, so one binding is built and shared between them.
  EXPECT_EQ(binding.get(), observations.at(old2).binding.get());
  ASSERT_EQ(binding->size(), active->size());
  // Binding runs from active position to stored position: entry 3 holds 1, and 0xFFFFFFFF marks an
  // active key the old list lacks. That is why old1 answers yes for 3, from its stored value 2,
  // and nothing for 0.
  for (size_t k = 0; k < binding->size(); ++k) EXPECT_EQ((*binding)[k], k == 3 ? 1u : 0xFFFFFFFFu) << k;
  EXPECT_EQ(stored_probe_result(s, current, 3), PredicateResult::yes);
  EXPECT_EQ(stored_probe_result(s, old1, 3), PredicateResult::yes);
  EXPECT_EQ(stored_probe_result(s, old1, 0), std::nullopt);

  // A removed or changed file gives nothing before its observation is dropped.
  s.node_mut(old2).flags |= flag::REMOVED;
  EXPECT_EQ(stored_probe_result(s, old2, 3), std::nullopt);
  // The observation was stored for size 5, so a node of size 6 no longer matches it, even though
  // the observation itself is still in the map.
  s.node_mut(current).size = 6;
  EXPECT_EQ(stored_probe_result(s, current, 3), std::nullopt);
}

}  // namespace
}  // namespace qv
