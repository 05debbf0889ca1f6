/*
 * Checks that ids inserted under one number are kept apart by the flag beside it, are taken from
 * the end or by position, and that draining hands over what is left.
 */
#include "fssnap/existing_child_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

TEST(ExistingChildIndex, KeysByNameAndKindAndTakesFromTheEnd) {
  ExistingChildIndex index;
  index.insert(7, false, 10);
  index.insert(7, true, 11);
  index.insert(7, true, 12);
  index.insert(7, true, 13);
  EXPECT_EQ(index.take_any(7, false), 10u);
  EXPECT_EQ(index.take_any(7, false), std::nullopt);
  auto ids = index.ids(7, true);
  EXPECT_EQ(std::vector<NodeId>(ids.begin(), ids.end()), (std::vector<NodeId>{11, 12, 13}));
  EXPECT_EQ(index.take(7, true, 0), 11u);  // the last id moves into its place
  ids = index.ids(7, true);
  EXPECT_EQ(std::vector<NodeId>(ids.begin(), ids.end()), (std::vector<NodeId>{13, 12}));
  // The list is {13, 12} by now, so 12 is at its end although 13 was inserted last.
  EXPECT_EQ(index.take_any(7, true), 12u);
  index.insert(9, false, 20);
  std::vector<NodeId> left;
  index.drain_into(left);
  // Sorted first, so that the test does not depend on the order in which keys are drained.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<NodeId>{13, 20}));
  EXPECT_TRUE(index.empty());
}

}  // namespace
}  // namespace qv
