/*
 * Exercises a map that keeps at most one value per C++ type, with the type itself as the key.
 * Values enter by get_or_create, insert or absorb and go out by remove, by replacement or by being
 * absorbed into another map, while get only looks.
 */
#include "app_fs/state_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

struct Counter {
  int value = 0;
};
struct Request {
  std::string what;
};

TEST(StateMap, OneInstancePerTypeSharedByEveryAsker) {
  StateMap map;
  map.get_or_create<Counter>().value = 7;
  EXPECT_EQ(map.get_or_create<Counter>().value, 7);
  // The same address, not just an equal value: both calls give access to the stored object itself.
  EXPECT_EQ(&map.get_or_create<Counter>(), map.get<Counter>());
  EXPECT_EQ(map.size(), 1u);
}

TEST(StateMap, GetBeforeCreateFindsNothingAndCreatesNothing) {
  StateMap map;
  EXPECT_EQ(map.get<Counter>(), nullptr);
  EXPECT_TRUE(map.empty());
}

TEST(StateMap, InsertReturnsThePreviousValueAndRemoveTakesIt) {
  StateMap map;
  EXPECT_FALSE(map.insert(Request{"first"}).has_value());
  auto previous = map.insert(Request{"second"});
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->what, "first");
  auto taken = map.remove<Request>();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->what, "second");
  EXPECT_FALSE(map.remove<Request>().has_value());
  EXPECT_EQ(map.get<Request>(), nullptr);
}

TEST(StateMap, AbsorbMovesEveryResourceAndEmptiesTheSource) {
  StateMap builder;
  builder.get_or_create<std::vector<int>>().push_back(3);
  builder.insert(Request{"kept"});
  StateMap app;
  // Put in first so that both maps hold a Request: the absorbed value wins over the one already
  // there.
  app.insert(Request{"replaced"});
  app.absorb(builder);
  EXPECT_TRUE(builder.empty());
  ASSERT_NE(app.get<std::vector<int>>(), nullptr);
  EXPECT_EQ(app.get<std::vector<int>>()->at(0), 3);
  EXPECT_EQ(app.get<Request>()->what, "kept");
}

}  // namespace
}  // namespace qv
