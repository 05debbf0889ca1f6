// A job's node states: bytes in pages of node ids per slot.
#include <gtest/gtest.h>

#include "fssnap/content/content_node_states.hpp"

namespace qv {
namespace {

using S = ContentNodeState;

TEST(ContentNodeStates, SetFindAndReplaceAcrossSlotsAndPages) {
  ContentNodeStates states;
  EXPECT_FALSE(states.find({0, 0}));
  states.set({0, 0}, S::queued);  // state 0 is an entry, not "none"
  states.set({5000, 0}, S::reading);
  states.set({5000, 2}, S::failed);
  states.set({5000, 0}, S::stored);  // replaced, not counted twice
  EXPECT_EQ(states.size(), 3u);
  EXPECT_EQ(states.find({0, 0}), S::queued);
  EXPECT_EQ(states.find({5000, 0}), S::stored);
  EXPECT_EQ(states.find({5000, 2}), S::failed);
  // Each absent key misses in its own way: node 1 sits beside a stored node, slot 2 holds node
  // 5000 but not node 0, slot 1 holds nothing, and the last node lies far past the highest one
  // set.
  for (ContentNodeKey absent : {ContentNodeKey{1, 0}, ContentNodeKey{0, 2}, ContentNodeKey{5000, 1},
                                ContentNodeKey{4'000'000'000u, 0}})
    EXPECT_FALSE(states.find(absent)) << absent.node << "/" << absent.slot;

  // The entries are compared by position, so their order is checked too: node 0 first, then node
  // 5000 with slot 0 before slot 2.
  const auto entries = states.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, (ContentNodeKey{0, 0}));
  EXPECT_EQ(entries[1].first, (ContentNodeKey{5000, 0}));
  EXPECT_EQ(entries[2].first, (ContentNodeKey{5000, 2}));
  states.clear();
  EXPECT_TRUE(states.empty());
  EXPECT_FALSE(states.find({5000, 2}));
}

TEST(ContentNodeStates, KeepOnlyDropsTheOtherStatesAndFreesEmptyPages) {
  ContentNodeStates states;
  // n % 8 gives each of the values 0 to 7 to 12,500 nodes, so keeping three of them must leave
  // 37,500 entries.
  for (NodeId n = 0; n < 100'000; ++n) states.set({n, 1}, static_cast<S>(n % 8));
  const size_t full = states.memory_bytes();
  EXPECT_LE(full, 2 * 100'000u);  // about a byte per planned node
  // This node lies well apart from the loop's nodes and holds a state that is about to be dropped.
  states.set({200'000, 1}, S::stored);
  states.keep_only({S::failed, S::unsupported, S::rejected});
  EXPECT_EQ(states.size(), 3 * 100'000u / 8);
  EXPECT_EQ(states.find({5, 1}), S::failed);
  EXPECT_EQ(states.find({7, 1}), S::rejected);
  EXPECT_FALSE(states.find({4, 1}));
  EXPECT_FALSE(states.find({200'000, 1}));

  states.keep_only({});
  EXPECT_TRUE(states.empty());
  EXPECT_LT(states.memory_bytes(), full / 50);  // the pages are gone, only their directory stays
}

TEST(ContentNodeStatesDeathTest, AStateOutOfRangeStops) {
  ContentNodeStates states;
  // 8 is the first value past the 0 to 7 used above; the death test runs the call in a child
  // process, so the stop does not end the test program.
  EXPECT_DEATH(states.set({1, 0}, static_cast<S>(8)), "content node state out of range");
}

}  // namespace
}  // namespace qv
