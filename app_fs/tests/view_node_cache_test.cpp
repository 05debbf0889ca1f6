// Chart data: the build's bounds and order, the rebuild decisions on a
// fake clock, the animation carry-over, fading and pruning.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "app_fs/view_model/view_node_cache.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

const MonotonicTime t0 = MonotonicTime{} + 1000s;

ViewNodeInputs inputs_for(const Snapshot& s) {
  ViewNodeInputs in;
  in.content_stamp = s.mutation_stamp();
  return in;
}

std::vector<NodeId> children_of(const ViewNodeMap& m, NodeId id) {
  auto it = m.find(id);
  return it == m.end() ? std::vector<NodeId>{} : it->second.children;
}

TEST(AnimatedSize, EasesOutOverHalfASecondAndSaturates) {
  ViewNodeData e;
  e.animation_start = t0;
  e.from_size = 0;
  e.to_size = 1000;
  EXPECT_EQ(animated_size(e, t0 - 1s), 0u);  // a start after now counts as just started
  EXPECT_EQ(animated_size(e, t0), 0u);
  EXPECT_EQ(animated_size(e, t0 + 125ms), 578u);  // p = 0.75, q = 1 - p^3
  EXPECT_EQ(animated_size(e, t0 + 250ms), 875u);  // p = 0.5
  EXPECT_EQ(animated_size(e, t0 + 499ms), 1000u);
  EXPECT_EQ(animated_size(e, t0 + 500ms), 1000u);
  e.from_size = 1000;
  e.to_size = 0;
  EXPECT_EQ(animated_size(e, t0 + 125ms), 421u);
  e.from_size = UINT64_MAX;
  e.to_size = UINT64_MAX;
  EXPECT_EQ(animated_size(e, t0 + 10ms), UINT64_MAX);
}

TEST(BuildViewNodeData, BoundsOrderAndFilters) {
  Snapshot s("/r");
  const NodeId big = file(s, "big", 1'000'000);
  // The root measures about 1,024,000 allocated bytes: the minimum is 102.
  const NodeId tiny = file(s, "tiny", 101);     // below 1/10000 of the root
  const NodeId edge = file(s, "edge", 102);     // at least the minimum
  const NodeId same1 = file(s, "a_same", 500);  // equal sizes keep the stored order
  const NodeId same2 = file(s, "b_same", 500);
  const NodeId gone = file(s, "gone", 5000);
  s.node_mut(gone).flags |= flag::REMOVED;
  ViewNodeMap m = build_view_node_data(s, ColumnMode::Size, true, false, ColorMode::None, std::nullopt, false,
                                       GroupFilter{}, t0);
  EXPECT_EQ(children_of(m, kRootId), (std::vector<NodeId>{big, same1, same2, edge}));
  EXPECT_FALSE(m.contains(tiny));
  EXPECT_FALSE(m.contains(gone));
  EXPECT_EQ(m.at(big).from_size, 0u);
  EXPECT_EQ(m.at(big).to_size, 1'000'000u);
  // Without files only folders are taken.
  m = build_view_node_data(s, ColumnMode::Size, false, false, ColorMode::None, std::nullopt, false, GroupFilter{}, t0);
  EXPECT_TRUE(children_of(m, kRootId).empty());
  // A root measure below 10,000 gives minimum 0: every size is kept.
  Snapshot small("/s");
  const NodeId one = file(small, "one", 1);
  const NodeId zero = file(small, "zero", 0);
  m = build_view_node_data(small, ColumnMode::Size, true, false, ColorMode::None, std::nullopt, false, GroupFilter{},
                           t0);
  EXPECT_EQ(children_of(m, kRootId), (std::vector<NodeId>{one, zero}));
  // Files mode measures file counts.
  m = build_view_node_data(s, ColumnMode::Files, true, false, ColorMode::None, std::nullopt, false, GroupFilter{}, t0);
  EXPECT_EQ(m.at(kRootId).to_size, s.node(kRootId).count);
  // A group filter whose grouping is not available: only the root, measure 0.
  m = build_view_node_data(s, ColumnMode::Size, true, false, ColorMode::None, std::nullopt, false,
                           GroupFilter::category("nothing"), t0);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.at(kRootId).to_size, 0u);
}

TEST(BuildViewNodeData, NineLevelsBelowTheRoot) {
  Snapshot s("/r");
  const NodeId leaf = file(s, "1/2/3/4/5/6/7/8/9/10/f", 10);
  ViewNodeMap m = build_view_node_data(s, ColumnMode::Size, true, false, ColorMode::None, std::nullopt, false,
                                       GroupFilter{}, t0);
  const NodeId nine = test::folder(s, "1/2/3/4/5/6/7/8/9");
  ASSERT_TRUE(m.contains(nine));
  EXPECT_TRUE(m.at(nine).children.empty());
  EXPECT_FALSE(m.contains(s.node(leaf).parent));
  EXPECT_TRUE(chart_contains_node(s, ColumnMode::Size, true, false, false, nine).contained);
  EXPECT_FALSE(chart_contains_node(s, ColumnMode::Size, true, false, false, s.node(leaf).parent).contained);
}

TEST(BuildViewNodeData, ALongChildrenListKeepsTheOrderOfOneWalk) {
  // 20,000 children (measured in parts side by side): every 7th is large,
  // in three sizes, so that equal sizes stand in different parts; the
  // small ones fall under the minimum.
  Snapshot s("/r");
  for (int i = 0; i < 20000; ++i)
    file(s, "f" + std::to_string(i), i % 7 == 0 ? 1'000'000 + static_cast<uint64_t>(i % 3) : 1);
  std::vector<NodeId> expected;
  for (NodeId c : s.children(kRootId))
    if (s.node(c).size > 1) expected.push_back(c);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](NodeId a, NodeId b) { return s.node(a).size > s.node(b).size; });
  ASSERT_GT(expected.size(), 2000u);
  const ViewNodeMap m = build_view_node_data(s, ColumnMode::Size, true, false, ColorMode::None, std::nullopt, false,
                                             GroupFilter{}, t0);
  EXPECT_EQ(children_of(m, kRootId), expected);
}

TEST(BuildViewNodeData, WideLevelsGiveTheMapOfOneWalk) {
  // Levels of hundreds of folders (measured in pieces side by side), sizes
  // from a few values (ties), removed nodes, more than nine levels, and a
  // long list below the root: the map is the one a plain walk from the
  // root gives.
  Snapshot s("/r");
  std::mt19937 rng(7);
  auto add_file = [&](NodeId parent, uint64_t size) {
    return s.add_file_node(test::name(s, "f" + std::to_string(s.node_count())), parent, size, 0, 0, false, 1, size);
  };
  std::vector<NodeId> folders{kRootId};
  for (int i = 0; i < 3000; ++i) {
    const NodeId parent = folders[rng() % folders.size()];
    folders.push_back(s.add_folder_node(test::name(s, "d" + std::to_string(i)), parent, 0));
  }
  const uint64_t sizes[] = {1, 100, 15'000, 15'000, 40'000, 1'000'000};
  for (int i = 0; i < 30'000; ++i) {
    const NodeId f = add_file(folders[rng() % folders.size()], sizes[rng() % std::size(sizes)]);
    if (rng() % 50 == 0) s.node_mut(f).flags |= flag::REMOVED;
  }
  const NodeId wide = folders[1];
  for (int i = 0; i < 20'000; ++i) add_file(wide, i % 5 == 0 ? 1'000'000 + static_cast<uint64_t>(i % 3) : 1);
  s.sort_children_by_name();

  for (const bool show_files : {true, false}) {
    const auto min_size = static_cast<uint64_t>(static_cast<double>(s.node(kRootId).size) * 0.0001);
    std::map<NodeId, std::vector<NodeId>> expected;
    std::vector<std::pair<NodeId, uint32_t>> pending{{kRootId, 0}};
    while (!pending.empty()) {
      const auto [n, depth] = pending.back();
      pending.pop_back();
      std::vector<NodeId>& kept = expected[n];
      if (depth == 9) continue;
      for (NodeId c : s.children(n)) {
        const NodeRecord& r = s.node(c);
        if (r.size >= min_size && !(r.flags & flag::REMOVED) && (show_files || (r.flags & flag::FOLDER)))
          kept.push_back(c);
      }
      std::stable_sort(kept.begin(), kept.end(), [&](NodeId a, NodeId b) { return s.node(a).size > s.node(b).size; });
      for (NodeId c : kept) pending.push_back({c, depth + 1});
    }
    ASSERT_GT(expected.size(), 1000u);
    if (show_files) {
      ASSERT_GT(expected[wide].size(), 4000u);
    }
    const ViewNodeMap m = build_view_node_data(s, ColumnMode::Size, show_files, false, ColorMode::None, std::nullopt,
                                               false, GroupFilter{}, t0);
    EXPECT_EQ(m.size(), expected.size()) << show_files;
    for (const auto& [id, children] : expected) {
      ASSERT_TRUE(m.contains(id)) << id;
      EXPECT_EQ(m.at(id).children, children) << id;
      EXPECT_EQ(m.at(id).to_size, s.node(id).size) << id;
      EXPECT_EQ(m.at(id).is_folder, (s.node(id).flags & flag::FOLDER) != 0) << id;
    }
  }
}

TEST(ChartContainsNode, PositionsAndFilters) {
  Snapshot s("/r");
  file(s, "a/big", 100'000);  // a (about 100 KB allocated) before b (8 KB)
  const NodeId x = file(s, "b/x", 50);
  const NodeId y = file(s, "b/y", 60);
  const NodeId b = s.node(x).parent;
  EXPECT_EQ(chart_contains_node(s, ColumnMode::Size, true, false, false, kRootId).position, 0u);
  // b is second under the root (index 1), x second under b (index 1): 2.
  auto px = chart_contains_node(s, ColumnMode::Size, true, false, false, x);
  EXPECT_TRUE(px.contained);
  EXPECT_EQ(px.position, 2u);
  EXPECT_EQ(chart_contains_node(s, ColumnMode::Size, true, false, false, y).position, 1u);
  EXPECT_EQ(chart_contains_node(s, ColumnMode::Size, true, false, false, b).position, 1u);
  EXPECT_FALSE(chart_contains_node(s, ColumnMode::Size, false, false, false, x).contained);
}

TEST(ViewNodeCache, RebuildDecisions) {
  Snapshot s("/r");
  file(s, "a", 100);
  ViewNodeCache cache;
  ViewNodeInputs in = inputs_for(s);
  auto first = cache.refresh(s, in, t0);
  EXPECT_EQ(cache.last_reason(), ViewCacheRebuildReason::Empty);
  EXPECT_TRUE(ViewNodeCache::is_animating(*first, t0 + 10ms));
  // Unchanged inputs, no scan: the same map forever.
  EXPECT_EQ(cache.refresh(s, in, t0 + 1h), first);
  // A setting change rebuilds at once, even 10 ms later.
  struct Case {
    const char* what;
    void (*change)(ViewNodeInputs&);
  };
  const Case cases[] = {
      {"show files", [](ViewNodeInputs& i) { i.show_files = false; }},
      {"allocated", [](ViewNodeInputs& i) { i.show_allocated_size = true; }},
      {"column mode", [](ViewNodeInputs& i) { i.column_mode = ColumnMode::Files; }},
      {"colour mode", [](ViewNodeInputs& i) { i.color_mode = ColorMode::Extension; }},
      {"group filter", [](ViewNodeInputs& i) { i.group_filter = GroupFilter::extension("txt"); }},
      {"focus", [](ViewNodeInputs& i) { i.chart_focus = 0; }},
  };
  MonotonicTime now = t0 + 2h;
  for (const Case& c : cases) {
    cache.refresh(s, in, now);  // back to the plain inputs
    ViewNodeInputs changed = in;
    c.change(changed);
    now += 10ms;
    cache.refresh(s, changed, now);
    EXPECT_EQ(cache.last_reason(), ViewCacheRebuildReason::Inputs) << c.what;
    EXPECT_EQ(cache.last_rebuild(), now) << c.what;
    now += 1s;
  }
  // A content stamp change 100 ms after a rebuild reuses the map, rebuilds from 250 ms.
  cache.refresh(s, in, now);
  auto before = cache.refresh(s, in, now);
  const MonotonicTime rebuilt = *cache.last_rebuild();
  ViewNodeInputs moved = in;
  moved.content_stamp.revision += 1;
  EXPECT_EQ(cache.refresh(s, moved, rebuilt + 100ms), before);
  cache.refresh(s, moved, rebuilt + 250ms);
  EXPECT_EQ(cache.last_reason(), ViewCacheRebuildReason::Content);
  // A running scan rebuilds every 250 ms or more.
  ViewNodeInputs scanning = moved;
  scanning.scan_in_progress = true;
  cache.refresh(s, scanning, rebuilt + 600ms);
  EXPECT_EQ(cache.last_reason(), ViewCacheRebuildReason::Content);
  auto kept = cache.refresh(s, scanning, rebuilt + 700ms);
  EXPECT_EQ(cache.last_rebuild(), rebuilt + 600ms);
  EXPECT_NE(cache.refresh(s, scanning, rebuilt + 850ms), kept);
  EXPECT_EQ(cache.last_reason(), ViewCacheRebuildReason::Periodic);
}

TEST(ViewNodeCache, SkipAnimationSettlesEverything) {
  Snapshot s("/r");
  file(s, "a", 100);
  ViewNodeCache cache;
  ViewNodeInputs in = inputs_for(s);
  in.skip_animation = true;
  auto map = cache.refresh(s, in, t0);
  EXPECT_FALSE(ViewNodeCache::is_animating(*map, t0));
  // Clearing the flag rebuilds once more, keeping the settled entries settled.
  in.skip_animation = false;
  map = cache.refresh(s, in, t0 + 16ms);
  EXPECT_EQ(cache.last_reason(), ViewCacheRebuildReason::Inputs);
  EXPECT_FALSE(ViewNodeCache::is_animating(*map, t0 + 16ms));
}

TEST(ViewNodeCache, CarryOverFadingAndPruning) {
  Snapshot s("/r");
  const NodeId a = file(s, "a", 600);
  const NodeId b = file(s, "b", 300);
  const NodeId c = file(s, "c", 100);
  ViewNodeCache cache;
  ViewNodeInputs in = inputs_for(s);
  cache.refresh(s, in, t0);
  // Half way: b changes size, c leaves the chart, a is unchanged.
  const MonotonicTime mid = t0 + 125ms;
  s.node_mut(b).size = 500;
  s.node_mut(c).flags |= flag::REMOVED;
  in.content_stamp.revision += 1;
  in.show_allocated_size = false;
  ViewNodeInputs changed = in;
  changed.show_package_contents = true;  // an input change forces the rebuild now
  auto map = cache.refresh(s, changed, mid);
  // a keeps its running animation.
  EXPECT_EQ(map->at(a).animation_start, t0);
  EXPECT_EQ(map->at(a).from_size, 0u);
  // b restarts from what was drawn.
  EXPECT_EQ(map->at(b).animation_start, mid);
  EXPECT_EQ(map->at(b).from_size, 173u);  // 300 * 0.578
  // c fades out in its old place (index 2 of the root's list).
  ASSERT_TRUE(map->contains(c));
  EXPECT_EQ(map->at(c).to_size, 0u);
  EXPECT_EQ(map->at(c).from_size, 57u);  // 100 * 0.578
  EXPECT_EQ(children_of(*map, kRootId), (std::vector<NodeId>{a, b, c}));
  // A fading entry keeps its fade through another rebuild, then goes once it is over.
  changed.show_package_contents = false;
  map = cache.refresh(s, changed, mid + 100ms);
  EXPECT_EQ(map->at(c).animation_start, mid);
  map = cache.refresh(s, in, mid + 600ms);  // back: another input change
  changed.show_package_contents = true;
  map = cache.refresh(s, changed, mid + 700ms);
  EXPECT_FALSE(map->contains(c));
}

// Waits (boundedly) until the cache's reaper has freed `count` maps.
bool reaped(const ViewNodeCache& cache, uint64_t count) {
  for (int i = 0; i < 1000 && cache.reaped() < count; ++i) std::this_thread::sleep_for(5ms);
  return cache.reaped() == count;
}

TEST(ViewNodeCache, ReplacedMapsAreFreedByTheReaperOnceNobodyElseHoldsThem) {
  Snapshot s("/r");
  file(s, "a", 100);
  ViewNodeCache cache;
  ViewNodeInputs in = inputs_for(s);
  std::shared_ptr<const ViewNodeMap> held = cache.refresh(s, in, t0);  // as a chart's layout cache holds it
  const std::weak_ptr<const ViewNodeMap> first = held;
  ViewNodeInputs changed = in;
  changed.show_files = false;
  cache.refresh(s, changed, t0 + 10ms);
  EXPECT_EQ(cache.retired(), 1u) << "still held elsewhere: kept";
  EXPECT_TRUE(held->contains(kRootId));
  held.reset();
  EXPECT_FALSE(first.expired()) << "the cache keeps the last reference";
  cache.refresh(s, changed, t0 + 20ms);  // reused; the replaced one is no longer held
  EXPECT_EQ(cache.retired(), 0u);
  EXPECT_TRUE(reaped(cache, 1));
  EXPECT_TRUE(first.expired());
  // A moved cache (the group filter's reset keeps it so) goes on the same way.
  ViewNodeCache moved = std::move(cache);
  const std::weak_ptr<const ViewNodeMap> current = moved.map();
  moved.clear();
  EXPECT_TRUE(reaped(moved, 2));
  EXPECT_TRUE(current.expired());
}

TEST(ViewNodeCache, EmptyRootIsPrunedAfterItsFade) {
  Snapshot s("/r");
  ViewNodeCache cache;
  ViewNodeInputs in = inputs_for(s);
  auto map = cache.refresh(s, in, t0);
  EXPECT_FALSE(map->contains(kRootId));  // size 0 from 0: pruned
  const NodeId f = file(s, "f", 10);
  in.content_stamp.revision += 1;
  map = cache.refresh(s, in, t0 + 1s);
  ASSERT_TRUE(map->contains(kRootId));
  s.node_mut(f).flags |= flag::REMOVED;
  s.node_mut(kRootId).size = 0;
  in.content_stamp.revision += 100;
  map = cache.refresh(s, in, t0 + 2s);
  ASSERT_TRUE(map->contains(kRootId));  // shrinking
  in.content_stamp.revision += 1;
  map = cache.refresh(s, in, t0 + 2s + 500ms);
  EXPECT_FALSE(map->contains(kRootId));
}

}  // namespace
}  // namespace qv
