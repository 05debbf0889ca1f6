/*
 * Checks how a snapshot collection hands out source numbers and how it inserts, finds and removes
 * entries. The tests work on the collection's members directly, and a small helper reduces the
 * entries to their source numbers so that content and order are compared in one step. The removal
 * cases each run on a copy, so one prepared collection serves them all.
 */
#include "fstree/snapshot_collection.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

std::vector<uint16_t> sources(const SnapshotCollection& c) {
  std::vector<uint16_t> out;
  for (const auto& e : c.entries) out.push_back(e.source);
  return out;
}

TEST(SnapshotCollection, SourcesCountUpAndRunOut) {
  SnapshotCollection c;
  EXPECT_EQ(c.take_source(), 0u);
  EXPECT_EQ(c.take_source(), 1u);
  // Skips ahead to the end of the range: the next take returns 65534 and leaves the counter on
  // kNoFreeSource, and a further take gives nothing and does not move it.
  c.next_source = SnapshotCollection::kNoFreeSource - 1;
  EXPECT_EQ(c.take_source(), 65534u);
  EXPECT_FALSE(c.take_source().has_value());
  EXPECT_EQ(c.next_source, SnapshotCollection::kNoFreeSource);
}

TEST(SnapshotCollection, InsertReplacesAndRemovingThePathMovesTheActiveSnapshot) {
  SnapshotCollection c;
  auto a = SnapshotHandle::make("/a"), b = SnapshotHandle::make("/b"), again = SnapshotHandle::make("/a");
  c.insert({0, a, "/a"});
  c.insert({1, b, "/b"});
  // Handle a comes in again under a new source, so it gets its own entry; only an equal source
  // replaces.
  c.insert({2, a, "/a2"});
  c.insert({1, again, "/b"});  // same source: replaced in place
  EXPECT_EQ(sources(c), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_TRUE(c.find(1)->handle.same_as(again));
  EXPECT_EQ(c.find(7), nullptr);

  struct Case {
    std::optional<uint16_t> active;
    std::string path;
    std::vector<uint16_t> left;
    std::optional<uint16_t> active_after;
  };
  const Case cases[] = {
      {1, "/b", {0, 2}, 0},        // the active one goes: the first remaining becomes active
      {2, "/b", {0, 2}, 2},        // another one goes: unchanged
      {0, "/none", {0, 1, 2}, 0},  // no such path
      {std::nullopt, "/a", {1, 2}, std::nullopt},
  };
  for (const Case& k : cases) {
    SnapshotCollection copy = c;
    copy.active = k.active;
    copy.remove_path(k.path);
    EXPECT_EQ(sources(copy), k.left) << k.path;
    EXPECT_EQ(copy.active, k.active_after) << k.path;
  }
  SnapshotCollection one;
  one.insert({4, a, "/a"});
  one.active = 4;
  one.remove_path("/a");
  EXPECT_TRUE(one.empty());
  EXPECT_FALSE(one.active.has_value());
}

}  // namespace
}  // namespace qv
