// Planning a pass: full plans and their bitmaps and pages, the budget of
// incremental plans, and the fallbacks to a full pass.
#include "fsclassify/index_draft.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/classification_pass.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// A full plan has no dirty list: its ids are the range 0..n.
bool plans_full(const IndexDraft& d, const Snapshot& s) {
  return d.range_next() == 0 && d.range_end() == s.node_count() && d.dirty().empty();
}

// A budget on a clock that moves one tick per reading: allow(n) puts the
// deadline n readings away, so the work one call may do does not depend on
// the machine.
struct TickBudget {
  int64_t ticks = 0;
  PassBudget budget;
  TickBudget() {
    budget.clock = [this] { return PassBudget::Clock::time_point(std::chrono::nanoseconds(++ticks)); };
  }
  TickBudget(const TickBudget&) = delete;
  TickBudget& operator=(const TickBudget&) = delete;
  void allow(int64_t readings) {
    budget.deadline = PassBudget::Clock::time_point(std::chrono::nanoseconds(ticks + readings));
  }
};

TEST(IndexDraft, FullPlans) {
  struct Case {
    uint32_t nodes;
    size_t pages;
  };
  for (Case c : {Case{1, 1}, Case{100, 1}, Case{256, 1}, Case{257, 2}, Case{512 + 1, 3}}) {
    Snapshot s("/r");
    for (uint32_t i = 1; i < c.nodes; ++i) file(s, "f" + std::to_string(i));
    IndexDraft d = IndexDraft::begin(s);
    EXPECT_TRUE(plans_full(d, s));
    EXPECT_EQ(d.pages().size(), c.pages) << c.nodes;
    EXPECT_EQ(d.covered_nodes(), c.nodes);
    EXPECT_EQ(d.remaining_work(), c.nodes);
    // Bits for exactly the node ids: the last word's high bits stay clear.
    for (uint32_t id = 0; id < c.nodes; ++id) ASSERT_TRUE(d.dirty_bit(id)) << id;
    EXPECT_FALSE(d.dirty_bit(c.nodes));
    EXPECT_FALSE(d.dirty_bit(c.nodes | 63));
    EXPECT_TRUE(d.categories_changed());
    EXPECT_EQ(s.classification().live_drafts(), 1u);
  }
  // Without nodes there is nothing (a snapshot always has its root, so
  // plan an empty node count directly).
  Snapshot s("/r");
  IndexDraft d = IndexDraft::begin(s);
  d.resize(0);
  EXPECT_TRUE(d.pages().empty());
  EXPECT_EQ(d.covered_nodes(), 0u);
}

TEST(IndexDraft, CountsAmongTheLiveDraftsWhileItLives) {
  Snapshot s("/r");
  file(s, "f");
  {
    IndexDraft first = IndexDraft::begin(s);
    IndexDraft moved = std::move(first);
    EXPECT_EQ(s.classification().live_drafts(), 1u);
    moved = IndexDraft::begin(s);  // the draft begun again gives its count back
    EXPECT_EQ(s.classification().live_drafts(), 1u);
  }
  EXPECT_EQ(s.classification().live_drafts(), 0u);
  IndexDraft finished = IndexDraft::begin(s);
  while (auto id = finished.next_node()) finished.evaluate_node_step(s, *id);
  finished.clear_dirty();
  while (finished.compute_next_folder_totals(s)) {
  }
  auto index = std::move(finished).finish();
  EXPECT_EQ(s.classification().live_drafts(), 0u);
}

TEST(IndexDraft, Budget) {
  EXPECT_EQ(IndexDraft::budget(0), 65536u);
  EXPECT_EQ(IndexDraft::budget(2'097'183), 65536u);
  EXPECT_EQ(IndexDraft::budget(2'097'184), 65537u);
}

TEST(IndexDraft, APreviousIndexOfMoreNodesIsIgnored) {
  Snapshot big("/r");
  for (int i = 0; i < 10; ++i) file(big, "f" + std::to_string(i));
  run_classification_pass(big);
  auto index = big.try_classification_index();
  ASSERT_TRUE(index);
  Snapshot small("/r");
  file(small, "only");
  {
    std::lock_guard lock(small.classification().index_mutex());
    small.classification().set_index_locked(index);
  }
  EXPECT_FALSE(small.try_classification_index());
  IndexDraft d = IndexDraft::begin(small);
  EXPECT_TRUE(plans_full(d, small));
}

// One folder of 70,000 files, larger than the budget, once at the top and
// once deep inside a folder whose rule stops descent.
TEST(IndexDraft, StructuralChangesBeyondTheBudget) {
  auto rules = test::rules_from(
      "  - {id: stop, description: d, evidence: declared, emit: {classes: [a], scope: subtree, stop_descent: true}, "
      "match: {kind: directory, name: {glob: [stop]}}}\n");
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->lookahead_depth(), 0u);
  Snapshot s("/r");
  s.classification().set_rules(rules);
  NodeId open = folder(s, "open");
  NodeId hidden = folder(s, "stop/inner/big");
  for (int i = 0; i < 70'000; ++i) {
    file(s, "open/f" + std::to_string(i));
    s.add_file_node(test::name(s, "f" + std::to_string(i)), hidden, 1, 0, 0, false, 1, std::nullopt);
  }
  run_classification_pass(s);
  ASSERT_TRUE(s.classification_index_is_current());

  s.invalidate_classification(open, true);
  {
    IndexDraft d = IndexDraft::begin(s);
    EXPECT_TRUE(plans_full(d, s));
  }
  run_classification_pass(s);
  // Inside the covered folder no rule can see the change: an incremental
  // plan of the changed nodes alone.
  s.invalidate_classification(hidden, true);
  IndexDraft d = IndexDraft::begin(s);
  EXPECT_EQ(d.range_end(), 0u);
  EXPECT_EQ(d.dirty().size(), 70'001u);
  EXPECT_FALSE(d.categories_changed());
}

TEST(IndexDraft, SmallChangesPlanOnlyWhatTheyCanAffect) {
  auto rules = test::rules_from(
      "  - {id: git, description: d, evidence: declared, emit: {classes: [a], scope: subtree}, match: {kind: "
      "directory, entries: [{path: {glob: [.git/HEAD]}, match: {kind: file}}]}}\n"
      "  - {id: txt, description: d, evidence: declared, emit: {classes: [b], scope: node}, match: {kind: file, "
      "extensions: [txt]}}\n");
  ASSERT_TRUE(rules);
  Snapshot s("/r");
  s.classification().set_rules(rules);
  NodeId repo = folder(s, "repo");
  NodeId git = folder(s, "repo/.git");
  for (int i = 0; i < 50; ++i) file(s, "repo/src/f" + std::to_string(i));
  run_classification_pass(s);
  ASSERT_FALSE(std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index())
                   ->lookup_class(s.nodes(), repo, 0));

  // A new HEAD below .git: the new node, and through the two-level entries
  // rule its parent and grandparent.
  NodeId head = file(s, "repo/.git/HEAD");
  IndexDraft d = IndexDraft::begin(s);
  EXPECT_EQ(d.range_end(), 0u);
  std::vector<NodeId> dirty = d.dirty();
  std::sort(dirty.begin(), dirty.end());
  EXPECT_EQ(dirty, (std::vector<NodeId>{repo, git, head}));
  while (auto id = d.next_node()) d.evaluate_node_step(s, *id);
  d.clear_dirty();
  while (d.compute_next_folder_totals(s)) {
  }
  EXPECT_EQ(d.totals_computed(), 3u);  // .git, repo and the root
  ASSERT_TRUE(d.can_commit(s));
  auto index = std::move(d).finish();
  EXPECT_TRUE(index->lookup_class(s.nodes(), head, 0));
  EXPECT_EQ(index->folder_total(kRootId, 0)->files, 51u);
}

// A node taken with a chain of dirty ancestors is evaluated outermost
// first; a spent budget cuts the chain between two nodes (never before the
// first), next_node() gives the node again, and the step goes on where it
// stopped, so that coverage below a stopping folder comes out as in an
// uncut pass.
TEST(IndexDraft, ABudgetCutsANodeStepBetweenItsAncestors) {
  Snapshot s("/r");
  s.classification().set_rules(test::rules_from(
      "  - {id: v, description: d, evidence: declared, emit: {classes: [a], scope: node, stop_descent: true}, "
      "match: {kind: directory, name: {glob: [vendor]}}}\n"
      "  - {id: t, description: d, evidence: declared, emit: {classes: [b], scope: node}, "
      "match: {kind: file, name: {glob: ['*.txt']}}}\n"));
  const NodeId leaf = file(s, "a/vendor/c/d/leaf.txt");  // root, a, vendor, c, d, leaf.txt: 6 nodes
  const NodeId vendor = folder(s, "a/vendor");
  const NodeId c = folder(s, "a/vendor/c");

  // Each call may read the clock twice.
  TickBudget ticks;
  const PassBudget& budget = ticks.budget;
  auto two_readings = [&] { ticks.allow(2); };

  IndexDraft d = IndexDraft::begin(s);
  std::vector<uint64_t> evaluated;
  std::vector<bool> finished;
  std::optional<NodeId> taken = leaf;
  while (taken) {
    two_readings();
    finished.push_back(d.evaluate_node_step(s, *taken, budget));
    evaluated.push_back(d.evaluated());
    if (!finished.back()) {
      EXPECT_FALSE(d.node_stage_over());
      EXPECT_EQ(d.next_node(), std::optional<NodeId>(leaf));
    }
    taken = finished.back() ? std::nullopt : std::optional<NodeId>(leaf);
  }
  EXPECT_EQ(evaluated, (std::vector<uint64_t>{2, 4, 6}));
  EXPECT_EQ(finished, (std::vector<bool>{false, false, true}));
  for (NodeId id = 0; id < s.node_count(); ++id) EXPECT_FALSE(d.dirty_bit(id)) << id;
  EXPECT_TRUE(d.covered(c));
  EXPECT_TRUE(d.covered(leaf));
  EXPECT_FALSE(d.covered(vendor));

  // The ids of the range are clean now: the stage ends without more work.
  EXPECT_TRUE(evaluate_listed_nodes(d, s, PassBudget{}));
  EXPECT_EQ(d.evaluated(), 6u);
  EXPECT_TRUE(compute_queued_folder_totals(d, s, PassBudget{}));
  auto index = commit_index_draft(s, std::move(d));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->lookup_class(s.nodes(), vendor, 0));
  EXPECT_FALSE(index->lookup_class(s.nodes(), leaf, 1));  // covered: not classified itself
}

// The classes, coverage and completeness a draft holds for a node.
std::tuple<std::vector<uint16_t>, bool, bool> node_result(const IndexDraft& d, NodeId id) {
  const uint32_t entry = d.entry_of(id);
  return {entry ? d.entries()->class_list(entry) : std::vector<uint16_t>{}, d.covered(id), d.incomplete(id)};
}

// An incremental plan cut by the budget goes on where it stopped and comes
// out as the plan made in one call. What a writer does between its steps
// (a node added below a folder being walked, a change recorded) is left to
// the next plan, and the index after it is that of a full pass.
TEST(IndexDraft, APlanCutByTheBudgetGoesOnInTheNextCall) {
  auto rules = test::rules_from(
      "  - {id: git, description: d, evidence: declared, emit: {classes: [a], scope: subtree}, match: {kind: "
      "directory, entries: [{path: {glob: [.git/HEAD]}, match: {kind: file}}]}}\n"
      "  - {id: txt, description: d, evidence: declared, emit: {classes: [b], scope: node}, match: {kind: file, "
      "extensions: [txt], parent: {name: {glob: [docs]}}}}\n");
  ASSERT_TRUE(rules);
  Snapshot s("/r");
  s.classification().set_rules(rules);
  std::vector<NodeId> files;
  for (int r = 0; r < 12; ++r) {
    const std::string repo = "repo" + std::to_string(r);
    folder(s, repo + "/.git");
    for (int i = 0; i < 40; ++i) files.push_back(file(s, repo + "/docs/f" + std::to_string(i) + ".txt"));
  }
  run_classification_pass(s);
  ASSERT_TRUE(s.classification_index_is_current());

  // Added nodes, node changes, a children change and a subtree change.
  for (int r = 0; r < 3; ++r) file(s, "repo" + std::to_string(r) + "/.git/HEAD");
  for (size_t i = 0; i < files.size(); i += 2) s.classification().mark(files[i], ChangeLevel::node);
  const NodeId walked = folder(s, "repo5/docs");
  s.invalidate_classification(folder(s, "repo4/docs"), false);
  s.invalidate_classification(walked, true);

  std::vector<NodeId> whole_plan;
  uint64_t whole_steps = 0;
  {
    IndexDraft d = IndexDraft::begin(s);
    EXPECT_FALSE(d.planning());
    whole_plan = d.dirty();
    whole_steps = d.plan_steps();
  }
  ASSERT_GT(whole_steps, 3 * 64u);

  // A deadline one reading away: each call works 64 steps at most.
  TickBudget ticks;
  const PassBudget& budget = ticks.budget;
  auto one_reading = [&] { ticks.allow(1); };

  one_reading();
  IndexDraft d = IndexDraft::begin(s, budget);
  ASSERT_TRUE(d.planning());
  EXPECT_LE(d.plan_steps(), 64u);
  EXPECT_FALSE(d.node_stage_over());
  EXPECT_FALSE(d.needs_plan(s));  // the plan under way is finished first
  EXPECT_FALSE(d.can_commit(s));
  const uint64_t planned_nodes = s.node_count();
  uint64_t calls = 1;
  for (bool done = false; !done; ++calls) {
    const uint64_t before = d.plan_steps();
    one_reading();
    done = d.continue_plan(s, budget);
    EXPECT_LE(d.plan_steps() - before, 64u);
  }
  EXPECT_GE(calls, whole_steps / 64);
  EXPECT_EQ(d.plan_steps(), whole_steps);
  EXPECT_EQ(d.dirty(), whole_plan);
  EXPECT_FALSE(d.needs_plan(s));

  // The same plan again, with a writer between its first two steps.
  one_reading();
  d = IndexDraft::begin(s, budget);
  ASSERT_TRUE(d.planning());
  const NodeId added = file(s, "repo5/docs/late.txt");
  s.classification().mark(files[1], ChangeLevel::node);
  while (!d.continue_plan(s, budget)) one_reading();
  EXPECT_EQ(d.dirty(), whole_plan);
  EXPECT_FALSE(d.dirty_bit(added));
  EXPECT_EQ(d.covered_nodes(), planned_nodes);
  ASSERT_TRUE(d.needs_plan(s));
  d.plan_incremental(s);
  EXPECT_TRUE(d.dirty_bit(added));
  EXPECT_TRUE(d.dirty_bit(files[1]));
  ASSERT_TRUE(evaluate_listed_nodes(d, s, PassBudget{}));
  ASSERT_TRUE(compute_queued_folder_totals(d, s, PassBudget{}));

  IndexDraft fresh = IndexDraft::begin(s);
  fresh.plan_full(s);
  ASSERT_TRUE(evaluate_listed_nodes(fresh, s, PassBudget{}));
  for (NodeId id = 0; id < s.node_count(); ++id) EXPECT_EQ(node_result(d, id), node_result(fresh, id)) << id;
  EXPECT_EQ(node_result(d, added), (std::tuple<std::vector<uint16_t>, bool, bool>{{1}, false, false}));
  ASSERT_TRUE(commit_index_draft(s, std::move(d)));
}

// An `ancestor` rule over a changed folder affects its whole subtree: the
// collection of those nodes is cut by the budget like the rest of the
// plan, rather than done in the call that reaches it. Each call stays
// within 64 steps, the calls number about as many as the subtree's visits
// and checks need (an uncut collection saves half of them), and the plan
// is that of one call.
TEST(IndexDraft, ARuleReachingALargeSubtreeIsCollectedAcrossCalls) {
  Snapshot s("/r");
  s.classification().set_rules(test::rules_from(
      "  - {id: below, description: d, evidence: declared, emit: {classes: [a], scope: node}, "
      "match: {kind: file, ancestor: {name: {glob: [vendor]}}}}\n"));
  const NodeId top = folder(s, "src");
  for (int d = 0; d < 20; ++d)
    for (int i = 0; i < 50; ++i) file(s, "src/d" + std::to_string(d) + "/f" + std::to_string(i));
  run_classification_pass(s);
  ASSERT_TRUE(s.classification_index_is_current());
  s.classification().mark(top, ChangeLevel::node);

  std::vector<NodeId> whole_plan;
  uint64_t whole_steps = 0;
  {
    IndexDraft d = IndexDraft::begin(s);
    whole_plan = d.dirty();
    whole_steps = d.plan_steps();
  }
  ASSERT_EQ(whole_plan.size(), 1u + 1000u);  // the folder and every file below it

  TickBudget ticks;
  const PassBudget& budget = ticks.budget;
  auto one_reading = [&] { ticks.allow(1); };
  one_reading();
  IndexDraft d = IndexDraft::begin(s, budget);
  uint64_t calls = 1;
  for (bool done = !d.planning(); !done; ++calls) {
    const uint64_t before = d.plan_steps();
    one_reading();
    done = d.continue_plan(s, budget);
    EXPECT_LE(d.plan_steps() - before, 64u);
  }
  EXPECT_GE(calls, 2u * 1000u / 64u);
  EXPECT_EQ(d.plan_steps(), whole_steps);
  EXPECT_EQ(d.dirty(), whole_plan);
}

}  // namespace
}  // namespace qv
