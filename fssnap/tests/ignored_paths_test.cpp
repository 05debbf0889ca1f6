/*
 * Checks that ignored folders match by whole path components below a given root, after repeated
 * slashes, trailing slashes and inner "." parts drop out.
 */
#include "fssnap/ignored_paths.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(IgnoredPaths, FoldersAreComparedAsPathsRelativeToTheRoot) {
  IgnoredPaths ignored({"a/b", "x//y/", "./dot"});
  struct Case {
    std::string full, root;
    bool expected;
  } cases[] = {
      {"/r/a/b", "/r", true},
      {"/r/a/b/", "/r/", true},
      {"/r//a/./b", "/r", true},
      {"/r/x/y", "/r", true},
      {"/r/a/bc", "/r", false},
      {"/r/a", "/r", false},
      {"/r/a/b/c", "/r", false},
      {"/other/a/b", "/r", false},
      {"/ra/b", "/r", false},
      {"/r/dot", "/r", false},  // "./dot" is another path than "dot"
      {"rel/a/b", "rel", true},
  };
  // `/r/a/bc` shares mere text with `a/b`, and `/r/a/b/c` lies below it; neither counts as that
  // folder.
  for (const Case& c : cases) EXPECT_EQ(ignored.contains_folder(c.full, c.root), c.expected) << c.full;
  EXPECT_TRUE(ignored.contains("a//b"));
  EXPECT_FALSE(IgnoredPaths().contains_folder("/r/a/b", "/r"));
}

}  // namespace
}  // namespace qv
