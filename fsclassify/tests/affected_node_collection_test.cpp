// The affected nodes of a rule collected in units across calls: cut after
// every unit, each call adds at most one node to the result, and the result
// is that of the collection in one go, also when a node is added between
// two calls (it is left out, as it lies beyond the collection's limit).
#include "fsclassify/affected_node_collection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/rule_selection.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;
using test::one_rule;
using test::sorted;

TEST(AffectedNodeCollection, CutAfterEveryUnitItComesOutAsInOneGo) {
  Snapshot s("/r");
  // A folder of 150 children, a subtree of 3 × 40 files, and a chain of
  // 12 folders with a file at its end.
  const NodeId flat = folder(s, "flat");
  for (int i = 0; i < 150; ++i) file(s, "flat/f" + std::to_string(i));
  const NodeId big = folder(s, "big");
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 40; ++i) file(s, "big/d" + std::to_string(d) + "/f" + std::to_string(i));
  std::string chain = "c";
  for (int i = 1; i < 12; ++i) chain += "/c";
  const NodeId end = file(s, chain + "/end");

  struct Case {
    std::string match;
    std::vector<NodeId> changed;
  };
  const std::vector<Case> cases = {
      {"{kind: file, parent: {name: {glob: [flat]}}}", {flat}},
      {"{kind: file, ancestor: {name: {glob: [big]}}}", {big}},
      {"{kind: directory, entries: [{path: {glob: ['**/end']}, match: {kind: file}}]}", {end}},
      // An operand that is itself a walk: the chain's owners of everything below big.
      {"{kind: directory, entries: [{path: {glob: ['x/y']}, match: {kind: file, ancestor: {name: {glob: [big]}}}}]}",
       {big}},
      {"{kind: file, name: {glob: [f1]}}", {flat, big, end}},
  };
  for (const Case& c : cases) {
    auto rules = one_rule(c.match);
    ASSERT_TRUE(rules);
    const Predicate& predicate = rules->predicates()[0];
    IdSet whole;
    collect_affected_nodes(predicate, s, c.changed, whole);
    ASSERT_FALSE(whole.empty()) << c.match;

    AffectedNodeCollection cut(predicate, c.changed, s.node_count());
    size_t calls = 0;
    for (bool done = false; !done; ++calls) {
      const size_t before = cut.nodes().size();
      done = cut.run(s, [] { return true; });
      ASSERT_LE(cut.nodes().size(), before + 1) << c.match << " call " << calls;
    }
    EXPECT_GE(calls, whole.size()) << c.match;
    EXPECT_EQ(sorted(cut.nodes()), sorted(whole)) << c.match;
  }
}

TEST(AffectedNodeCollection, NodesAddedBetweenCallsAreLeftOut) {
  Snapshot s("/r");
  const NodeId big = folder(s, "big");
  for (int i = 0; i < 20; ++i) file(s, "big/d/f" + std::to_string(i));
  auto rules = one_rule("{kind: file, ancestor: {name: {glob: [big]}}}");
  ASSERT_TRUE(rules);
  const Predicate& predicate = rules->predicates()[0];
  const std::vector<NodeId> changed{big};
  IdSet before;
  collect_affected_nodes(predicate, s, changed, before);

  AffectedNodeCollection cut(predicate, changed, s.node_count());
  int units = 0;
  auto every_fifth = [&units] { return ++units % 5 == 0; };
  ASSERT_FALSE(cut.run(s, every_fifth));
  // A writer between two holds: a file in the folder being walked and a
  // folder below it.
  const NodeId late = file(s, "big/d/late");
  const NodeId deeper = file(s, "big/d/new/g");
  while (!cut.run(s, every_fifth)) {
  }
  EXPECT_EQ(sorted(cut.nodes()), sorted(before));
  EXPECT_FALSE(cut.nodes().contains(late));
  EXPECT_FALSE(cut.nodes().contains(deeper));
}

}  // namespace
}  // namespace qv
