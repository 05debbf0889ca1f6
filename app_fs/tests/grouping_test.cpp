// The grouping panel without drawing: the extension breakdown and its
// cache (key, the 250 ms rule, the worker), merging and ordering, the group
// filter operations, the toggle commands' runs, the per-frame hook and the
// category totals.

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "app_fs/grouping/extension_breakdown.hpp"
#include "app_fs/grouping/group_row.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fstree/snapshot.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

struct Row {
  std::string extension;
  uint64_t bytes;
  uint32_t files;
  bool operator==(const Row&) const = default;
};
std::vector<Row> rows_of(const std::vector<ExtensionRow>& rows) {
  std::vector<Row> out;
  for (const auto& r : rows) out.push_back({r.extension, r.total_size, r.file_count});
  return out;
}

// The names the extension rule is about, one byte size each to tell them apart.
std::unique_ptr<Snapshot> extension_fixture() {
  auto s = std::make_unique<Snapshot>("/r");
  file(*s, "a.TXT", 1);
  file(*s, "b.txt", 2);
  file(*s, "c.tar.gz", 4);
  file(*s, ".profile", 8, 0, flag::HIDDEN_NAME);
  file(*s, "name.", 16);
  file(*s, "README", 32);
  file(*s, "\xc3\x84rger.TXT", 64);
  file(*s, "x.d/y", 128);
  file(*s, "q.\xc3\x84" "B", 256);
  const NodeId gone = file(*s, "gone.txt", 512);
  s->node_mut(gone).flags |= flag::REMOVED;
  file(*s, "hid/den.txt", 1024, 0, flag::HIDDEN_INHERITED);
  return s;
}

TEST(ExtensionBreakdown, TheExtensionRuleAndWhatCounts) {
  auto s = extension_fixture();
  // Hidden files shown: dot file, name ending in a dot, no dot and the file
  // in the dotted folder have none; several dots take the last; ASCII
  // letters are lowered, others keep their case; folders never count.
  EXPECT_EQ(rows_of(extension_breakdown(*s, true)), (std::vector<Row>{{"", 8 + 16 + 32 + 128, 4},
                                                                        {"gz", 4, 1},
                                                                        {"txt", 1 + 2 + 64 + 1024, 4},
                                                                        {"\xc3\x84" "b", 256, 1}}));
  EXPECT_EQ(rows_of(extension_breakdown(*s, false)), (std::vector<Row>{{"", 16 + 32 + 128, 3},
                                                                         {"gz", 4, 1},
                                                                         {"txt", 1 + 2 + 64, 3},
                                                                         {"\xc3\x84" "b", 256, 1}}));
  // A snapshot without files gives no rows.
  Snapshot empty("/e");
  folder(empty, "only/folders.d");
  EXPECT_TRUE(extension_breakdown(empty, true).empty());
}

TEST(ExtensionCache, KeyAnd250msRule) {
  auto owned = extension_fixture();
  Snapshot& s = *owned;
  SnapshotHandle none;  // computed on the calling thread
  ExtensionCacheEntry entry;
  const MonotonicTime t0 = MonotonicTime{} + 10s;
  auto rows = entry.refresh(none, s, false, t0);
  ASSERT_TRUE(rows);
  // Same key: the same rows, whatever the time.
  EXPECT_EQ(entry.refresh(none, s, false, t0 + 1ms), rows);
  // Switching the hidden setting changes the key: recomputed at once after 250 ms...
  auto shown = entry.refresh(none, s, true, t0 + 250ms);
  EXPECT_NE(shown, rows);
  EXPECT_EQ(rows_of(*shown), rows_of(extension_breakdown(s, true)));
  // ...but a snapshot that keeps changing is walked at most every 250 ms.
  file(s, "new.txt", 1);
  EXPECT_EQ(entry.refresh(none, s, true, t0 + 400ms), shown);
  EXPECT_EQ(entry.refresh(none, s, true, t0 - 1s), shown);  // a clock gone back
  auto later = entry.refresh(none, s, true, t0 + 500ms);
  EXPECT_NE(later, shown);
  EXPECT_EQ(later->back().extension, "\xc3\x84" "b");
  EXPECT_EQ((*later)[2].total_size, 1 + 2 + 64 + 1024 + 1u);
  // The estimate: 48 per row plus its text's capacity.
  uint64_t expected = 0;
  for (const auto& r : *later) expected += 48 + r.extension.capacity();
  EXPECT_EQ(entry.estimated_bytes(), expected);
}

TEST(ExtensionCache, AWorkerPublishesTheRowsUnderItsOwnReadLock) {
  SnapshotHandle handle(extension_fixture());
  ExtensionCacheEntry entry;
  std::shared_ptr<const ExtensionRows> rows;
  {
    auto guard = handle.read();
    rows = entry.refresh(handle, **guard, true, MonotonicTime{} + 1s, 0);
  }
  EXPECT_FALSE(rows);  // none yet: the source adds nothing meanwhile
  for (int i = 0; i < 2000 && entry.working(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(entry.working());
  auto guard = handle.read();
  rows = entry.refresh(handle, **guard, true, MonotonicTime{} + 2s, 0);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows_of(*rows), rows_of(extension_breakdown(**guard, true)));
}

TEST(ExtensionCache, AWorkerWaitingForAWriteLockedSnapshotEndsWithItsEntry) {
  SnapshotHandle handle(extension_fixture());
  auto entry = std::make_unique<ExtensionCacheEntry>();
  // The write lock is taken before the worker starts: between a read lock
  // of the caller's and a later write lock, the worker could get its own
  // read lock and finish first.
  auto writer = handle.write();
  ASSERT_TRUE(writer);
  entry->refresh(handle, **writer, true, MonotonicTime{} + 1s, 0);
  EXPECT_TRUE(entry->working());
  entry.reset();  // cancels without waiting: the worker gives up on its own
}

// The worker that meets a write-locked snapshot waits for it (off the
// interface thread) and publishes the rows once the writer lets go.
TEST(ExtensionCache, AWorkerMeetingAWriteLockedSnapshotPublishesOnceItIsFree) {
  SnapshotHandle handle(extension_fixture());
  ExtensionCacheEntry entry;
  {
    auto writer = handle.write();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(entry.refresh(handle, **writer, true, MonotonicTime{} + 1s, 0));
    std::this_thread::sleep_for(100ms);  // several of the worker's tries miss
    EXPECT_TRUE(entry.working());
    EXPECT_FALSE(entry.rows());
  }
  for (int i = 0; i < 2000 && entry.working(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(entry.working());
  ASSERT_TRUE(entry.rows());
  auto guard = handle.read();
  EXPECT_EQ(rows_of(*entry.rows()), rows_of(extension_breakdown(**guard, true)));
}

// A system that refuses the worker: the frame goes on, the rows stay
// unavailable, and a refresh 250 ms later tries again.
TEST(ExtensionCache, ARefusedWorkerLeavesTheRowsUnavailableAndIsTriedAgain) {
  SnapshotHandle handle(extension_fixture());
  ExtensionCacheEntry entry;
  entry.set_thread_start([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  const MonotonicTime t0 = MonotonicTime{} + 1s;
  {
    auto guard = handle.read();
    std::shared_ptr<const ExtensionRows> rows;
    EXPECT_NO_THROW(rows = entry.refresh(handle, **guard, true, t0, 0));
    EXPECT_FALSE(rows);
    EXPECT_FALSE(entry.working());
  }
  entry.set_thread_start([](std::function<void()> run) { return std::thread(std::move(run)); });
  {
    auto guard = handle.read();
    entry.refresh(handle, **guard, true, t0 + 250ms, 0);
  }
  for (int i = 0; i < 2000 && entry.working(); ++i) std::this_thread::sleep_for(1ms);
  auto guard = handle.read();
  std::shared_ptr<const ExtensionRows> rows = entry.refresh(handle, **guard, true, t0 + 300ms, 0);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows_of(*rows), rows_of(extension_breakdown(**guard, true)));
}

TEST(GroupOrder, MergeAndOrder) {
  std::vector<GroupRow> rows{{"b", 5}, {"c", 9}, {"a", 9}, {"ab", 1}, {"unknown", 1}};
  sort_group_rows(rows);
  EXPECT_EQ(rows, (std::vector<GroupRow>{{"a", 9}, {"c", 9}, {"b", 5}, {"ab", 1}, {"unknown", 1}}));
  auto one = std::make_shared<const ExtensionRows>(ExtensionRows{{"", 3}, {"txt", 2}});
  auto two = std::make_shared<const ExtensionRows>(ExtensionRows{{"txt", 5}, {"\xc3\xa9", UINT64_MAX}});
  auto merged = merge_extension_rows({one, nullptr, two, two});
  EXPECT_EQ(group_rows_of(merged), (std::vector<GroupRow>{{"\xc3\xa9", UINT64_MAX}, {"txt", 12}, {"", 3}}));
}

// A non-empty stand-in for the flat list cache's rows (never read here).
std::shared_ptr<const NodeRowList> some_rows() {
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<const NodeRowList>(owner, reinterpret_cast<const NodeRowList*>(owner.get()));
}

struct Grouping {
  RenderContext app;
  std::vector<SnapshotHandle> handles;
  explicit Grouping(int snapshots = 1) {
    app.session.snapshots.emplace();
    for (int i = 0; i < snapshots; ++i) {
      handles.emplace_back(extension_fixture());
      app.session.snapshots->insert({static_cast<uint16_t>(i), handles.back(), "/r" + std::to_string(i)});
    }
    app.show_grouping_panel = false;
    app.show_categories = true;
  }
};

TEST(GroupFilter, SetAndClear) {
  Grouping g;
  auto& app = g.app;
  // None over none: nothing.
  GroupingData& data = app.state.get_or_create<GroupingData>();
  set_group_filter(app, GroupFilter{});
  EXPECT_EQ(data.view_inputs_revision, 0u);
  app.node_list_cache->set_rows(some_rows());
  data.extension_caches[0] = std::make_shared<ExtensionCacheEntry>();
  set_group_filter(app, GroupFilter::extension("txt"));
  EXPECT_EQ(data.view_inputs_revision, 1u);
  EXPECT_TRUE(app.node_list_cache->empty());         // the other caches go
  EXPECT_EQ(data.extension_caches.size(), 1u);        // the extension rows stay
  // The same filter again changes nothing; the other kind with the same text does.
  app.node_list_cache->set_rows(some_rows());
  set_group_filter(app, GroupFilter::extension("txt"));
  EXPECT_EQ(data.view_inputs_revision, 1u);
  EXPECT_FALSE(app.node_list_cache->empty());
  set_group_filter(app, GroupFilter::category("txt"));
  EXPECT_EQ(data.view_inputs_revision, 2u);
  // Clearing closes the panel, colours by folder, removes the filter and the rows.
  app.show_grouping_panel = true;
  app.palette_mode = PaletteMode::Category;
  clear_group_filter(app);
  EXPECT_FALSE(app.show_grouping_panel);
  EXPECT_EQ(app.palette_mode, PaletteMode::Folder);
  EXPECT_EQ(app.color_mode, ColorMode::None);
  EXPECT_FALSE(app.group_filter.present());
  EXPECT_TRUE(data.extension_caches.empty());
  EXPECT_EQ(data.view_inputs_revision, 3u);
}

TEST(GroupFilter, ToggleRuns) {
  struct Step {
    bool categories;     // which command runs
    bool open_after;
    bool categories_after;
    PaletteMode palette_after;
    GroupFilter::Tag filter_after;
  };
  struct Case {
    const char* what;
    bool open;
    bool showing_categories;
    PaletteMode palette;
    GroupFilter filter;
    Step step;
  } cases[] = {
      {"closed: opens on Categories", false, false, PaletteMode::Folder, {}, {true, true, true, PaletteMode::Folder, GroupFilter::Tag::none}},
      {"again: closes, filter and colouring go", true, true, PaletteMode::Category, GroupFilter::category("cache"),
       {true, false, true, PaletteMode::Folder, GroupFilter::Tag::none}},
      {"Extensions over Categories: switches, drops a category filter", true, true, PaletteMode::Category,
       GroupFilter::category("cache"), {false, true, false, PaletteMode::Extension, GroupFilter::Tag::none}},
      {"Extensions over Categories keeps an extension filter", true, true, PaletteMode::Folder,
       GroupFilter::extension("txt"), {false, true, false, PaletteMode::Folder, GroupFilter::Tag::extension}},
  };
  for (const Case& c : cases) {
    Grouping g;
    g.app.show_grouping_panel = c.open;
    g.app.show_categories = c.showing_categories;
    g.app.palette_mode = c.palette;
    g.app.group_filter = c.filter;
    toggle_grouping_tab(g.app, c.step.categories);
    EXPECT_EQ(g.app.show_grouping_panel, c.step.open_after) << c.what;
    EXPECT_EQ(g.app.show_categories, c.step.categories_after) << c.what;
    EXPECT_EQ(g.app.palette_mode, c.step.palette_after) << c.what;
    EXPECT_EQ(g.app.color_mode, color_mode_of(c.step.palette_after)) << c.what;
    EXPECT_EQ(g.app.group_filter.tag, c.step.filter_after) << c.what;
  }
  // Unavailable without a snapshot and without a scan; available during a scan.
  RenderContext bare;
  toggle_grouping_tab(bare, true);
  EXPECT_FALSE(bare.show_grouping_panel);
  bare.session.scanning = true;
  toggle_grouping_tab(bare, false);
  EXPECT_TRUE(bare.show_grouping_panel);
  EXPECT_FALSE(bare.show_categories);
}

TEST(GroupFilter, TabSwitchAndColourCheckbox) {
  Grouping g;
  auto& app = g.app;
  app.show_grouping_panel = true;
  app.show_categories = false;
  app.group_filter = GroupFilter::extension("txt");
  set_grouping_color(app, true);
  EXPECT_EQ(app.palette_mode, PaletteMode::Extension);
  EXPECT_TRUE(grouping_color_checked(app));
  app.show_categories = true;  // the tab label was clicked
  grouping_tab_switched(app);
  EXPECT_FALSE(app.group_filter.present());
  EXPECT_EQ(app.palette_mode, PaletteMode::Category);
  EXPECT_EQ(app.color_mode, ColorMode::Classification);
  set_grouping_color(app, false);
  EXPECT_EQ(app.palette_mode, PaletteMode::Folder);
  EXPECT_FALSE(grouping_color_checked(app));
}

TEST(GroupingHook, SwitchesGroupingOffRetryingAWriteLockedSnapshot) {
  Grouping g(2);
  for (auto& h : g.handles) {
    auto r = h.read();
    (*r)->set_extension_projection_retained(true);
    (*r)->extension_projection("txt");
  }
  auto retained = [&](int i) {
    auto r = g.handles[i].read();
    return (*r)->extension_projection("txt") == (*r)->extension_projection("txt");
  };
  ASSERT_TRUE(retained(0) && retained(1));
  GroupingPanelHook hook;
  g.app.show_grouping_panel = true;
  EXPECT_FALSE(hook.run(g.app));
  // The panel closes while a scan holds the second snapshot's write lock.
  g.app.show_grouping_panel = false;
  g.app.group_filter = GroupFilter::extension("txt");
  g.app.palette_mode = PaletteMode::Extension;
  {
    auto writer = g.handles[1].write();
    EXPECT_TRUE(hook.run(g.app));  // one waits: repaint
    EXPECT_EQ(hook.pending.size(), 1u);
  }
  EXPECT_FALSE(retained(0));
  EXPECT_TRUE(retained(1));
  EXPECT_FALSE(g.app.group_filter.present());
  EXPECT_EQ(g.app.color_mode, ColorMode::None);
  EXPECT_FALSE(hook.run(g.app));
  EXPECT_FALSE(retained(1));
  // While closed, a filter or colouring set elsewhere is undone next frame.
  g.app.group_filter = GroupFilter::category("cache");
  g.app.palette_mode = PaletteMode::Category;
  hook.run(g.app);
  EXPECT_FALSE(g.app.group_filter.present());
  EXPECT_EQ(g.app.palette_mode, PaletteMode::Folder);
}

TEST(CategoryTotals, SnapshotFilesAreNotScannedLocations) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, true},
      {{"/s/a.fssz"}, true},
      {{"/s/a.FSSZ", "/s/b.Fssz"}, true},
      {{"/s/a.fssz", "/home/u"}, false},
      {{"/s/.fssz"}, false},  // a hidden name, no extension
      {{"/s/a.fssz.bak"}, false},
  };
  for (const auto& [paths, saved_only] : cases) {
    RenderContext app;
    app.session.snapshots.emplace();
    for (uint16_t i = 0; i < paths.size(); ++i)
      app.session.snapshots->insert({i, SnapshotHandle::make(paths[i]), paths[i]});
    EXPECT_EQ(only_saved_snapshots(app), saved_only) << ::testing::PrintToString(paths);
  }
}

TEST(CategoryTotals, SumsReadyIndexesAndSaysWhenOneIsNot) {
  // Three snapshots with a cache folder each; the first two classified.
  RenderContext app;
  app.session.snapshots.emplace();
  std::vector<SnapshotHandle> handles;
  for (uint16_t i = 0; i < 3; ++i) {
    auto s = std::make_unique<Snapshot>("/r" + std::to_string(i));
    file(*s, "cache/CACHEDIR.TAG", 10);
    file(*s, "cache/blob", 1000 * (i + 1));
    file(*s, "notes.txt", 7);
    if (i < 2) run_classification_pass(*s);
    handles.emplace_back(std::move(s));
    app.session.snapshots->insert({i, handles.back(), "/r" + std::to_string(i)});
  }
  std::map<std::string, uint64_t> expected;
  for (int i = 0; i < 2; ++i) {
    auto r = handles[i].read();
    auto index = (*r)->try_classification_index();
    ASSERT_TRUE(index);
    const auto* totals = index->root_class_totals();
    ASSERT_TRUE(totals);
    ASSERT_FALSE(totals->empty());
    for (const auto& [id, bytes] : *totals) expected[id] += bytes;
  }
  auto frame = build_view_frame(app, 2, std::chrono::steady_clock::now() + 100ms);
  ASSERT_TRUE(frame);
  // Sources ascending whatever the shown one.
  auto sources = loaded_snapshots_by_source(*frame);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].source, 0);
  EXPECT_EQ(sources[2].source, 2);
  CategoryTotals t = category_totals(*frame);
  EXPECT_TRUE(t.not_ready);  // source 2 has no index
  EXPECT_EQ(t.totals, expected);
  frame.reset();
  {
    auto w = handles[2].write();
    run_classification_pass(**w);
  }
  frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms);
  t = category_totals(*frame);
  EXPECT_FALSE(t.not_ready);
  EXPECT_GT(t.totals.size(), 0u);
  uint64_t before = 0, after = 0;
  for (const auto& [id, bytes] : expected) before += bytes;
  for (const auto& [id, bytes] : t.totals) after += bytes;
  EXPECT_GT(after, before);
}

}  // namespace
}  // namespace qv
