/*
 * Checks a set of paths that are compared component by component, and the test of whether a path
 * equals, contains or lies below one of its members.
 */
#include "app_fs/filesystem_jobs/path_key_set.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

TEST(PathKeySet, ComponentOrderPutsEverythingBelowAPathRightAfterIt) {
  // Plain byte order would put "/a.b" between "/a" and "/a/b", since '.' sorts before '/'. Eleven
  // paths go in and ten come out.
  PathKeySet keys = {"/a.b", "/a/c", "/a", "/a/b/c", "/", "/a/b", "/..", "/.", "/-x", "rel", "/a/b/"};
  std::vector<std::string> sorted(keys.begin(), keys.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"/", "/.", "/..", "/-x", "/a", "/a/b", "/a/b/c", "/a/c", "/a.b", "rel"}))
      << "\"/a/b/\" and \"/a/b\" are one path";
}

TEST(PathKeySet, OverlapMeansEqualAboveOrBelow) {
  const PathKeySet keys = {"/data/sub", "/other/f\xc3\xa9"};
  struct Case {
    std::string path;
    bool overlaps;
  } cases[] = {
      {"/data/sub", true},
      {"/data/sub/file", true},   // below a member
      {"/data", true},            // above a member
      {"/", true},
      {"/DATA/Sub/x", true},      // keyed before the test
      {"/other/fe\xcc\x81", true},  // decomposed accent
      {"/data/subx", false},
      {"/data/su", false},
      {"/dat", false},
      {"/data/other", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_overlaps_key_set(keys, c.path), c.overlaps) << c.path;
  // An empty set overlaps nothing, not even the root.
  EXPECT_FALSE(path_overlaps_key_set({}, "/"));
}

}  // namespace
}  // namespace qv
