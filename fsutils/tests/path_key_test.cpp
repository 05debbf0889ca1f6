/*
 * Checks two ways of comparing paths as text. path_key folds case and Unicode forms into one
 * string, so different spellings can share a key, while same_path, compare_paths,
 * path_component_hash, path_components and ancestor_depth work on exact components. The exact
 * functions have to agree with each other, and the ordering test checks equality and hash on the
 * same pairs.
 */
#include "fsutils/path_key.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Repeated slashes, a trailing slash and inner "." components vanish, but a leading "." and each
// ".." stay. Letters are folded and composed: A followed by a combining ring gives the same key as
// the single capital letter, and sharp s becomes "ss". An ill-formed byte turns into U+FFFD.
TEST(PathKey, TableOfCases) {
  struct Case {
    std::string in, key;
  } cases[] = {
      {"", ""},
      {"/", "/"},
      {"/Home//User/./Docs/", "/home/user/docs"},
      {"./Photos", "./photos"},
      {"Photos/./2024", "photos/2024"},
      {"a/../B", "a/../b"},
      {"/data/STRASSE", "/data/strasse"},
      {"/data/Stra\xC3\x9F" "e", "/data/strasse"},
      {"A\xCC\x8A", "\xC3\xA5"},
      {"\xC3\x85", "\xC3\xA5"},
      {"/x/\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "/x/\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"},
      {"/a\xff", "/a\xEF\xBF\xBD"},
      {"\xEF\xAC\x81le", "file"},       // ligature fi folds to "fi"
      {"\xC4\xB0", "i\xCC\x87"},
      {"\xCF\x82\xCE\xA3", "\xCF\x83\xCF\x83"},  // final and capital sigma both fold to σ
      {"\xEA\xAD\xB0", "\xE1\x8E\xA0"},            // Cherokee small a folds to its capital
      {".", "."},
      {"./.", "."},
      {".//a/.", "./a"},
      {"//a", "/a"},
      {"/..", "/.."},
  };
  for (const auto& c : cases) EXPECT_EQ(path_key(c.in), c.key) << c.in;
}

TEST(PathKey, NestingAndDotDot) {
  EXPECT_EQ(path_key("/A/b"), path_key("/a/B/"));
  std::string parent = path_key("/a/b"), child = path_key("/a/b/c");
  EXPECT_NE(parent, child);
  // A key inside a folder begins with the folder's key and a slash, so nesting can be tested by
  // prefix.
  EXPECT_EQ(child.rfind(parent + "/", 0), 0u);
  // Dropping "b/.." as text could name another file when b is a symbolic link, so the two keys
  // differ.
  EXPECT_NE(path_key("/a/b/../c"), path_key("/a/c"));
  // Both stray bytes become the same replacement character, so equal keys do not prove equal
  // names.
  EXPECT_EQ(path_key("/x\xfe"), path_key("/x\xff"));
}

TEST(SamePath, ComparesComponents) {
  EXPECT_TRUE(same_path("/a/b", "/a/b"));
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/B", "/a/b"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("./a", "a"));
  EXPECT_FALSE(same_path("/a/b", "/a/b/c"));
  EXPECT_FALSE(same_path("/a/b/c", "/a/b"));
  // Distinct spellings of one name are distinct files on Linux.
  EXPECT_FALSE(same_path("/data/Stra\xC3\x9F" "e", "/data/strasse"));
}

TEST(ComparePaths, OrdersComponentByComponent) {
  struct Case {
    const char *a, *b;
    int order;
  };
  const Case cases[] = {
      {"/a/b", "/a-b", -1},    // "a" < "a-b" though '/' > '-'
      {"/a/b/", "/a/b", 0},    {"/a//b", "/a/./b", 0}, {"/a", "/a/b", -1},  {"/b", "/a/z", 1},
      {"/a", "a", -1},         // the root first
      {"./a", "a", -1},        {"../a", "a", -1},      {"./a", "../a", -1}, {"/a/..", "/a/b", -1},
      {"/A", "/a", -1},        {"", "", 0},            {"", "/", -1},
  };
  for (const Case& c : cases) {
    // Results are compared exactly, so they have to be -1, 0 or 1 and not just carry the right
    // sign.
    EXPECT_EQ(compare_paths(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_paths(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    EXPECT_EQ(compare_paths(c.a, c.b) == 0, same_path(c.a, c.b)) << c.a << " vs " << c.b;
    // The hash agrees with the equality (and, for these pairs, separates the rest).
    EXPECT_EQ(path_component_hash(c.a) == path_component_hash(c.b), c.order == 0) << c.a << " vs " << c.b;
  }
  // Component boundaries and kinds take part in the hash.
  EXPECT_NE(path_component_hash("/ab"), path_component_hash("/a/b"));
  EXPECT_NE(path_component_hash("./a"), path_component_hash("a"));
}

// The root counts as a component of its own, and "." is kept only at the start of a relative path.
TEST(PathComponents, SplitLikeSamePath) {
  struct Case {
    std::string_view path;
    std::vector<std::string_view> components;
  };
  const Case cases[] = {
      {"", {}},
      {"/", {"/"}},
      {"/a//b/./c/", {"/", "a", "b", "c"}},
      {"./a/./b", {".", "a", "b"}},
      {"../a/..", {"..", "a", ".."}},
      {"/./a", {"/", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(path_components(c.path), c.components) << c.path;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The depth is the number of components in the ancestor, root included: "/a" is "/" and "a", hence
// 2. Depth 0 is a match, unlike nullopt.
TEST(AncestorDepth, CountsWholeComponents) {
  struct Case {
    std::string_view ancestor, path;
    std::optional<size_t> depth;
  };
  const Case cases[] = {
      {"/", "/a/b", 1},       {"/a", "/a", 2},       {"/a/", "/a//b", 2}, {"/a", "/ab", std::nullopt},
      {"/a/b", "/a", std::nullopt}, {"a", "/a", std::nullopt}, {"", "/a", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ancestor_depth(c.ancestor, c.path), c.depth) << c.ancestor << " in " << c.path;
}

}  // namespace
}  // namespace qv
