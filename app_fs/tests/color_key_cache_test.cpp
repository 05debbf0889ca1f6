// Node colour keys by extension and by class.

#include <gtest/gtest.h>

#include <map>

#include "app_fs/view_model/color_key_cache.hpp"
#include "fstree/snapshot.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

TEST(ColorKeys, ByExtension) {
  Snapshot s("/r");
  NodeId report = file(s, "Report.PDF", 1), draft = file(s, "x/draft.pdf", 1), again = file(s, "y/draft.pdf", 1);
  NodeId profile = file(s, ".profile", 1), make = file(s, "Makefile", 1), dot = file(s, "archive.", 1);
  NodeId photos = folder(s, "photos.2024");
  ColorKeyCache cache(ColorMode::Extension, nullptr);
  // The key is the hash of the extension in lower case and without its dot, so Report.PDF and
  // draft.pdf share one colour.
  EXPECT_EQ(cache.node_color_key(s, report), fnv1a32("pdf"));
  EXPECT_EQ(cache.node_color_key(s, draft), fnv1a32("pdf"));
  EXPECT_EQ(cache.node_color_key(s, again), fnv1a32("pdf"));
  // No key for a name whose only dot leads it, a name without a dot, a name ending in one, or a
  // folder, even one named like photos.2024.
  for (NodeId none : {profile, make, dot, photos}) EXPECT_EQ(cache.node_color_key(s, none), std::nullopt) << none;
  // Fixed values pin the hash itself; the checks above call fnv1a32 on the expected side too and
  // would not notice if it changed.
  EXPECT_EQ(fnv1a32(""), 2166136261u);
  EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
  EXPECT_EQ(ColorKeyCache(ColorMode::None, nullptr).node_color_key(s, report), std::nullopt);
}

// A classification index that hands out fixed own classes and counts the
// questions.
class CountingIndex final : public ClassificationIndexView {
 public:
  uint64_t node_count() const override { return nodes; }
  uint64_t generation() const override { return 0; }
  bool has_pending_work() const override { return false; }
  uint64_t stamp() const override { return 0; }
  size_t heap_bytes() const override { return 0; }
  std::span<const std::string> class_names() const override { return names; }
  std::optional<uint16_t> own_class_number(NodeId id) const override {
    // Counted before the lookup, so questions about nodes without a class count as well.
    ++asked[id];
    auto it = classes.find(id);
    if (it == classes.end()) return std::nullopt;
    return it->second;
  }
  uint64_t nodes = 0;
  // A class number is a position in this list: 0 is content.image, 1 is role.cache.
  std::vector<std::string> names{"content.image", "role.cache"};
  std::map<NodeId, uint16_t> classes;
  mutable std::map<NodeId, int> asked;
};

TEST(ColorKeys, ByClassResolvedOncePerNode) {
  Snapshot s("/r");
  NodeId cache_dir = folder(s, "c/cache");
  NodeId deep = file(s, "c/cache/x/y/z.bin", 1);
  NodeId y = s.node(deep).parent, x = s.node(y).parent;
  NodeId picture = file(s, "c/cache/x/p.png", 1);
  NodeId outside = file(s, "other", 1);
  auto index = std::make_shared<CountingIndex>();
  index->nodes = s.node_count();
  index->classes = {{cache_dir, 1}, {picture, 0}};
  ColorKeyCache keys(ColorMode::Classification, index);
  // z.bin, y and x have no class of their own, so the search climbs to c/cache, which has class 1.
  // The next two queries start at folders already passed on that climb.
  EXPECT_EQ(keys.node_color_key(s, deep), fnv1a32("role.cache"));
  EXPECT_EQ(keys.node_color_key(s, y), fnv1a32("role.cache"));
  EXPECT_EQ(keys.node_color_key(s, x), fnv1a32("role.cache"));
  // A node's own class wins over the one it would inherit from c/cache.
  EXPECT_EQ(keys.node_color_key(s, picture), fnv1a32("content.image"));
  EXPECT_EQ(keys.node_color_key(s, outside), std::nullopt);  // nothing classified up to the root
  // Has to run before the second cache below, which shares this index and asks about some of the
  // same nodes again.
  for (auto [node, times] : index->asked) EXPECT_EQ(times, 1) << node;

  index->classes[kRootId] = 0;  // a class at the root reaches everything below
  // A new cache is needed because the first one keeps the answers it got before the root had a
  // class.
  ColorKeyCache fresh(ColorMode::Classification, index);
  EXPECT_EQ(fresh.node_color_key(s, outside), fnv1a32("content.image"));

  // Without an index (none, or a busy one) no node has a key.
  ColorKeyCache without = ColorKeyCache::for_snapshot(ColorMode::Classification, s);
  EXPECT_EQ(without.node_color_key(s, deep), std::nullopt);
}

}  // namespace
}  // namespace qv
