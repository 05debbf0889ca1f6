// The classification index as a pass builds it: class membership, rule
// matches, folder totals by class, class totals, behaviour flags, and the
// incremental passes that share unchanged pages.
#include "fsclassify/classification_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/classification_pass.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// a: the folder proj and everything in it (subtree); b: a deps folder,
// which stops descent, collapses and is left out of hashing; c: a .txt
// file (node scope), also given by a second rule; a .zip file is browsed
// as an archive; a file named pending* needs its content read.
const char* const kRules =
    "  - {id: proj, description: d, evidence: heuristic, emit: {classes: [a], scope: subtree}, match: {kind: "
    "directory, name: {glob: [proj]}}}\n"
    "  - {id: deps, description: d, evidence: declared, emit: {classes: [b], scope: subtree, stop_descent: true, "
    "behavior: {collapse: true, exclude_hash: true}}, match: {kind: directory, name: {glob: [deps]}}}\n"
    "  - {id: text, description: d, evidence: contextual, emit: {classes: [c], scope: node}, match: {kind: file, "
    "extensions: [txt]}}\n"
    "  - {id: text-again, description: d, evidence: declared, emit: {classes: [c], scope: node}, match: {kind: file, "
    "extensions: [txt]}}\n"
    "  - {id: zip, description: d, evidence: declared, emit: {classes: [c], scope: node, behavior: {browse_archive: "
    "true}}, match: {kind: file, extensions: [zip]}}\n"
    "  - {id: pending, description: d, evidence: declared, emit: {classes: [c], scope: node}, match: {kind: file, "
    "name: {glob: ['pending*']}, content: {region: head, bytes: 4, starts_with: 'PEND'}}}\n"
    "  - {id: noted, description: d, evidence: declared, emit: {classes: [a], scope: node}, match: {kind: directory, "
    "name: {glob: [noted]}}}\n";

constexpr uint16_t A = 0, B = 1, C = 2, U = kUnknownClassNumber;

// Renames a node as the snapshot's updates do: the record changes, then
// classification hears of it.
void rename(Snapshot& s, NodeId id, std::string_view name) {
  NodeRecord before = s.node(id);
  s.node_mut(id).name = test::name(s, name);
  s.notify_classification(id, before);
}

class ClassificationIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rules = test::rules_from(kRules);
    ASSERT_TRUE(rules);
    s.classification().set_rules(rules);
    proj = folder(s, "proj");
    notes = file(s, "proj/notes.txt", 100);
    code = file(s, "proj/main.rs", 50);
    deps = folder(s, "proj/deps");
    lib = file(s, "proj/deps/lib.rs", 7);
    other = folder(s, "other");
    readme = file(s, "other/readme.txt", 10);
    blob = file(s, "other/blob", 20);
    empty = folder(s, "other/empty");
    archive = file(s, "archive.zip", 30);
    pending = file(s, "pending.bin", 40);
    noted = folder(s, "noted");
    noted_file = file(s, "noted/x", 5);
  }

  std::shared_ptr<ClassificationIndex> index() const {
    return std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index());
  }

  std::vector<std::string_view> match_ids(NodeId id) const { return index()->matches_of_node(s, id); }

  std::shared_ptr<const ClassificationRules> rules;
  Snapshot s{"/r"};
  NodeId proj, notes, code, deps, lib, other, readme, blob, empty, archive, pending, noted, noted_file;
};

TEST_F(ClassificationIndexTest, FullPassClassesAndMatches) {
  ClassificationPassSummary summary = run_classification_pass(s);
  EXPECT_TRUE(summary.installed);
  EXPECT_TRUE(summary.categories_changed);
  EXPECT_EQ(summary.evaluated, s.node_count());
  auto ix = index();
  ASSERT_TRUE(ix);
  EXPECT_TRUE(s.classification_index_is_current());
  EXPECT_GT(ix->revision(), 0u);
  auto nodes = s.nodes();

  struct Membership {
    NodeId node;
    std::vector<uint16_t> classes;  // every class lookup_class answers true for
  };
  const std::vector<Membership> table = {
      {proj, {A}},
      {notes, {A, C}},
      {code, {A}},
      {deps, {A, B}},
      {lib, {A, B}},  // covered: the classes of its ancestors
      {readme, {C}},
      {blob, {U}},
      {empty, {U}},
      {noted_file, {A}},  // a node-scope class of the parent still counts in lookups
  };
  for (const Membership& m : table) {
    for (uint16_t c : {A, B, C, U}) {
      bool expected = std::find(m.classes.begin(), m.classes.end(), c) != m.classes.end();
      EXPECT_EQ(ix->lookup_class(nodes, m.node, c), expected) << s.relative_path(m.node) << " class " << c;
    }
  }
  // The root holds unclassified content but is not wholly unknown.
  EXPECT_FALSE(ix->lookup_class(nodes, kRootId, U));
  EXPECT_TRUE(ix->node_has_class(U, s, kRootId));
  EXPECT_TRUE(ix->node_has_class(A, s, kRootId));
  EXPECT_FALSE(ix->node_has_class(U, s, proj));
  EXPECT_TRUE(ix->node_has_class(C, s, other));

  EXPECT_TRUE(ix->covered(lib));
  EXPECT_EQ(ix->entry_of(lib), 0u);
  EXPECT_TRUE(ix->incomplete(pending));
  EXPECT_FALSE(ix->incomplete(readme));

  // Evidence order: declared, contextual, heuristic; own before inherited.
  EXPECT_EQ(match_ids(notes), (std::vector<std::string_view>{"text-again", "text", "proj"}));
  EXPECT_EQ(match_ids(lib), (std::vector<std::string_view>{"deps", "proj"}));
  EXPECT_TRUE(match_ids(noted_file).empty());  // a node-scope rule is not inherited
  EXPECT_EQ(match_ids(noted), (std::vector<std::string_view>{"noted"}));
  EXPECT_EQ(ix->entries().primary_class(ix->entry_of(notes)), C);
  // The node's own class, for colour keys: a covered node and a node
  // beyond the index have none of their own.
  EXPECT_EQ(ix->own_class_number(notes), C);
  EXPECT_EQ(ix->own_class_number(lib), std::nullopt);
  EXPECT_EQ(ix->own_class_number(static_cast<NodeId>(s.node_count())), std::nullopt);

  // A removed node has no classes, no matches and is never unknown.
  s.node_mut(blob).flags |= flag::REMOVED;
  EXPECT_FALSE(ix->node_has_class(U, s, blob));
  EXPECT_FALSE(ix->node_has_class(C, s, blob));
  EXPECT_TRUE(match_ids(blob).empty());
  EXPECT_TRUE(match_ids(static_cast<NodeId>(s.node_count())).empty());
}

TEST_F(ClassificationIndexTest, FolderAndClassTotals) {
  run_classification_pass(s);
  auto ix = index();
  ASSERT_TRUE(ix);
  auto record = [&](NodeId f, uint16_t c) { return ix->folder_total(f, c); };
  // proj has its own class a: its own figures for a, no unknown, and what
  // its children give other classes.
  auto proj_a = record(proj, A);
  ASSERT_TRUE(proj_a);
  EXPECT_EQ(proj_a->size, s.node(proj).size);
  EXPECT_EQ(proj_a->allocated, s.allocated_share(proj));
  EXPECT_EQ(proj_a->files, 3u);
  EXPECT_EQ(proj_a->folders, 1u);
  EXPECT_FALSE(record(proj, U));
  auto proj_c = record(proj, C);
  ASSERT_TRUE(proj_c);
  EXPECT_EQ(proj_c->size, 100u);
  EXPECT_EQ(proj_c->files, 1u);
  auto proj_b = record(proj, B);
  ASSERT_TRUE(proj_b);
  EXPECT_EQ(proj_b->size, s.node(deps).size);  // deps counted whole: its own figures
  EXPECT_EQ(proj_b->folders, 1u);
  // A file without an entry counts as unknown; an empty folder is one zero
  // unknown record; a covered folder has no totals.
  EXPECT_EQ(record(other, U)->size, 20u);
  EXPECT_EQ(record(other, U)->folders, 1u);
  ASSERT_NE(ix->folder_totals(empty), nullptr);
  EXPECT_EQ(*ix->folder_totals(empty), (std::vector<FolderClassTotal>{{U, 0, 0, 0, 0}}));
  NodeId inner = folder(s, "proj/deps/inner");
  run_classification_pass(s);
  ix = index();
  EXPECT_TRUE(ix->covered(inner));
  EXPECT_EQ(ix->folder_totals(inner), nullptr);
  // The root's totals, by class id.
  const ClassTotals& totals = ix->class_totals();
  EXPECT_EQ(totals.size(), 4u);
  EXPECT_EQ(totals.at("a"), record(kRootId, A)->allocated);
  EXPECT_TRUE(totals.contains("unknown"));
  EXPECT_FALSE(ix->has_pending_work());
}

TEST_F(ClassificationIndexTest, BehavioursAreAppliedFromEachNodesOwnEntry) {
  s.set_flags(readme, s.flags(readme) | flag::EXPANDED_ARCHIVE);
  run_classification_pass(s);
  EXPECT_TRUE(s.flags(deps) & flag::COLLAPSE);
  EXPECT_TRUE(s.flags(deps) & flag::EXCLUDE_HASH);
  EXPECT_FALSE(s.flags(lib) & flag::EXCLUDE_HASH);  // covered: left alone
  EXPECT_FALSE(s.flags(proj) & flag::COLLAPSE);
  EXPECT_TRUE(s.flags(archive) & flag::EXPANDED_ARCHIVE);
  EXPECT_FALSE(s.flags(readme) & flag::EXPANDED_ARCHIVE);
  EXPECT_TRUE(s.behavior_flags_applied());
  EXPECT_TRUE(index()->behaviors_applied());
  EXPECT_EQ(s.display_flags(lib) & flag::INSIDE_COLLAPSED, flag::INSIDE_COLLAPSED);
  // Up to date and applied: nothing to do.
  ClassificationPassSummary again = run_classification_pass(s);
  EXPECT_FALSE(again.installed);
  EXPECT_FALSE(again.behaviors_applied);
}

TEST_F(ClassificationIndexTest, IncrementalPassesShareWhatDidNotChange) {
  // Enough nodes for several pages.
  NodeId renamed = 0;
  for (int i = 0; i < 600; ++i) renamed = file(s, "bulk/f" + std::to_string(i), 1);
  run_classification_pass(s);
  auto first = index();
  ASSERT_TRUE(first);

  // A rename of one file: only it (and its folders' totals) is redone.
  rename(s, renamed, "f599.txt");
  ClassificationPassSummary summary = run_classification_pass(s);
  auto second = index();
  EXPECT_TRUE(summary.installed);
  EXPECT_EQ(summary.evaluated, 1u);
  EXPECT_EQ(summary.totals_computed, 2u);  // bulk and the root
  EXPECT_TRUE(second->lookup_class(s.nodes(), renamed, C));
  // The root is totalled after the folder below it.
  EXPECT_EQ(second->folder_total(kRootId, C)->files, first->folder_total(kRootId, C)->files + 1);
  EXPECT_NE(second->revision(), first->revision());
  ASSERT_EQ(first->pages().size(), second->pages().size());
  size_t shared = 0;
  for (size_t p = 0; p < first->pages().size(); ++p) shared += first->pages()[p] == second->pages()[p];
  EXPECT_EQ(shared, first->pages().size() - 2);  // the page of f599 and the root's page
  EXPECT_TRUE(s.classification().changes().empty());

  // The deps folder stops matching: its children are evaluated again.
  rename(s, deps, "vendor");
  run_classification_pass(s);
  auto third = index();
  EXPECT_FALSE(third->covered(lib));
  EXPECT_FALSE(third->lookup_class(s.nodes(), lib, B));
  EXPECT_TRUE(third->lookup_class(s.nodes(), lib, A));
  EXPECT_FALSE(s.flags(deps) & flag::COLLAPSE);

  // New nodes are absorbed.
  NodeId added = file(s, "other/new.txt", 3);
  run_classification_pass(s);
  EXPECT_TRUE(index()->lookup_class(s.nodes(), added, C));
  EXPECT_EQ(index()->folder_total(other, C)->files, 2u);
}

}  // namespace
}  // namespace qv
