/*
 * Checks how a snapshot turns nodes into paths and paths back into nodes, and which names may be
 * stored. The tests build small trees with the fixture helpers and compare the two forms of a
 * path: the exact bytes, and the text in which invalid UTF-8 is replaced. They also cover purely
 * lexical path handling, a change of the root path, and the resolution of link targets inside the
 * tree. Literals with escaped bytes stand for invalid UTF-8 or for two spellings of the same
 * accented letter.
 */
#include <gtest/gtest.h>

#include "fstree/replaced_name.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/transferable_subtree.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

TEST(Paths, RelativeAndFullPaths) {
  struct Case {
    std::string root, node_path, relative, full;
  } cases[] = {
      {"/data", "", "", "/data/"},
      {"/data", "a", "a", "/data/a"},
      {"/data", "a/b", "a/b", "/data/a/b"},
      {"/", "etc", "etc", "/etc"},
      {"/", "", "", "/"},
      {"/data/", "x", "x", "/data/x"},
  };
  for (const auto& c : cases) {
    Snapshot s(c.root);
    NodeId n = c.node_path.empty() ? kRootId : folder(s, c.node_path);
    EXPECT_EQ(s.relative_path(n), c.relative) << c.root << " " << c.node_path;
    // The root's own full path ends in a slash, "/data/", and a root given with a trailing slash
    // does not lead to a doubled one.
    EXPECT_EQ(s.full_path(n), c.full) << c.root << " " << c.node_path;
    // Appended to a text, with a separator only where one is missing.
    for (const std::string prefix : {"/mnt", "/mnt/"}) {
      std::string out = prefix;
      s.append_relative_path(out, n);
      // The root has an empty relative path, so nothing is appended to the prefix, not even a
      // separator.
      EXPECT_EQ(out, c.relative.empty() ? prefix : "/mnt/" + c.relative) << c.root << " " << c.node_path;
    }
  }
}

TEST(Paths, ParentPathTextAndRootDisplayName) {
  Snapshot s("/Data");
  NodeId n = file(s, "F", 1);
  // The parent text is in lower case, while the display name below keeps the case of the root.
  EXPECT_EQ(s.parent_path_text(n), "/data/");
  EXPECT_EQ(s.parent_path_text(kRootId), "");
  EXPECT_EQ(s.root_display_name(), "Data");
  EXPECT_EQ(Snapshot("/").root_display_name(), "/");
}

// Names never replace or escape the path they are appended to, even names
// that only hostile input could produce.
TEST(Paths, NamesAreAlwaysOneComponent) {
  // Appending a component keeps what is there even if the name starts with a slash. append_path
  // follows the usual path rules instead: an absolute right side replaces the left, and an empty
  // one adds a trailing slash.
  std::string p = "/root";
  append_path_component(p, "/etc");
  EXPECT_EQ(p, "/root//etc");
  std::string q = "/a";
  append_path(q, "/b");
  EXPECT_EQ(q, "/b");
  append_path(q, "");
  EXPECT_EQ(q, "/b/");
}

// Plain ASCII names and others take different ways through the check: the
// same rules must hold on both.
TEST(Paths, StorableNames) {
  // A newline is refused anywhere, a carriage return only at the end, and invalid UTF-8 always.
  // The replacement character itself is valid, and so is an empty name.
  struct Case {
    std::string_view name;
    bool storable;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"carriage\rinside", true},
      {"ends\r", false},
      {"line\nbreak", false},
      {"\n", false},
      {"caf\xC3\xA9", true},
      {"caf\xC3\xA9\r", false},
      {"caf\xC3\xA9\nx", false},
      {"bad\xff", false},
      {"\xc3(", false},
      {"\xEF\xBF\xBD", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_storable_name(c.name), c.storable) << testing::PrintToString(c.name);
}

TEST(Paths, NewRootPath) {
  Snapshot s("/data");
  const NodeId deep = file(s, "a/b/f.txt", 5);
  const NodeId b = *s.lookup_path("a/b");
  // Taken before the change, so that the queries below can ask what has happened since.
  const MutationStamp before = s.mutation_stamp();
  ASSERT_TRUE(s.set_root_path("/mnt/data\xff"));
  EXPECT_EQ(s.root_path(), "/mnt/data\xff");
  EXPECT_EQ(s.node_name(kRootId), "/mnt/data\xEF\xBF\xBD") << "the root's name is the path as text";
  EXPECT_EQ(s.root_display_name(), "data\xEF\xBF\xBD");
  EXPECT_EQ(s.full_path(kRootId), "/mnt/data\xff/");
  // Full paths keep the raw byte so that they still open the real file; the text form on the next
  // line shows the replacement character instead.
  EXPECT_EQ(s.full_path(deep), "/mnt/data\xff/a/b/f.txt");
  EXPECT_EQ(s.parent_path_text(deep), "/mnt/data\xEF\xBF\xBD/a/b");
  EXPECT_EQ(s.node_for_full_path("/mnt/data\xff/a/b"), b);
  EXPECT_FALSE(s.node_for_full_path("/data/a/b"));
  EXPECT_EQ(s.lookup_path("a/b/f.txt"), deep) << "relative paths do not change";
  EXPECT_TRUE(s.node_changed_since(before.epoch, before.revision, deep)) << "the whole tree changed";
  EXPECT_TRUE(s.affected_since(before.epoch, before.revision, deep)) << "a structural change";

  // A copy of the root pasted in the same snapshot is named after the new
  // path's last component.
  ASSERT_TRUE(s.set_root_path("/mnt/new"));
  // Pastes a copy of the whole tree into its own folder a/b. The root's stored name is a full
  // path, which could not serve as the name of a child.
  const std::optional<NodeId> pasted = s.paste_nodes_same_snapshot(b, s.export_subtree_same_pool(kRootId));
  ASSERT_TRUE(pasted);
  EXPECT_EQ(s.node_name(*pasted), "new");
}

TEST(Paths, LookupPath) {
  Snapshot s("/r");
  NodeId c = folder(s, "a/b/c");
  NodeId accent = file(s, "cafe\xCC\x81", 1);  // stored decomposed
  // Empty and "." components are skipped, while a leading slash, ".." and invalid UTF-8 below make
  // the lookup fail.
  EXPECT_EQ(s.lookup_path("a/b//c/."), c);
  EXPECT_EQ(s.lookup_path("a/b/c"), c);
  EXPECT_EQ(s.lookup_path(""), kRootId);
  EXPECT_FALSE(s.lookup_path("/a"));
  EXPECT_FALSE(s.lookup_path("a/../a"));
  EXPECT_FALSE(s.lookup_path("a/\xff"));
  // The stored name is an e followed by a combining accent, the query uses the single letter; both
  // match after normalization.
  EXPECT_EQ(s.lookup_path("caf\xC3\xA9"), accent);  // typed composed finds it
  // The flag is set before the call, so even a path that exists is not found.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(s.lookup_path("a", &cancel));
  // The node stays in the tree with its flag set, but a lookup treats it as gone.
  s.set_flags(c, s.flags(c) | flag::REMOVED);
  EXPECT_FALSE(s.lookup_path("a/b/c"));
}

TEST(Paths, NodeForFullPathComparesExactBytes) {
  Snapshot s("/r");
  NodeId b = folder(s, "a/b");
  NodeId composed = file(s, "caf\xC3\xA9", 1);
  EXPECT_EQ(s.node_for_full_path("/r/a/b"), b);
  EXPECT_EQ(s.node_for_full_path("/r"), kRootId);
  EXPECT_EQ(s.node_for_full_path("/r/caf\xC3\xA9"), composed);
  // Unlike lookup_path, this search does not normalize: the decomposed spelling misses the
  // composed name.
  EXPECT_FALSE(s.node_for_full_path("/r/cafe\xCC\x81"));
  EXPECT_FALSE(s.node_for_full_path("/other/a"));
  // "/rr" begins with the same characters as "/r", so the root has to match as a whole component.
  EXPECT_FALSE(s.node_for_full_path("/rr/a"));
}

TEST(Paths, NormalizeLexically) {
  // "." is dropped and ".." takes b away, leaving "/a/c". Above the root ".." has no effect, and a
  // relative path stays relative.
  EXPECT_EQ(normalize_lexically("/a/./b/../c"), "/a/c");
  EXPECT_EQ(normalize_lexically("/../x"), "/x");
  EXPECT_EQ(normalize_lexically("a//b/"), "a/b");
}

TEST(Paths, LinkTargetNode) {
  Snapshot s("/r");
  NodeId link = folder(s, "a/link");
  NodeId x = folder(s, "x");
  s.mark_skipped(link, {SkipReason::Link, "../../x"});
  // The link lives in /r/a; "../../x" from /r/a/link's parent /r/a goes to /x: outside.
  EXPECT_FALSE(s.link_target_node(link));
  // One step up from /r/a is /r, so the target is /r/x, which is in the tree.
  s.mark_skipped(link, {SkipReason::Link, "../x"});
  auto hit = s.link_target_node(link);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, x);
  EXPECT_TRUE(hit->second);
  // An absolute target is not joined to the link's folder: this one lies outside the root, while
  // "/r" below is the root itself.
  s.mark_skipped(link, {SkipReason::Link, "/elsewhere"});
  EXPECT_FALSE(s.link_target_node(link));
  s.mark_skipped(link, {SkipReason::Link, "/r"});
  EXPECT_EQ(s.link_target_node(link)->first, kRootId);
}

}  // namespace
}  // namespace qv
