// The status bar's chooser, the memory window's rows and the selection
// panel's texts and buttons.

#include <gtest/gtest.h>

#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/panels/memory_breakdown.hpp"
#include "app_fs/panels/memory_size_text.hpp"
#include "app_fs/panels/selection_texts.hpp"
#include "app_fs/panels/status_bar_parts.hpp"
#include "fssnap/analysis/duplicate_group.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::plain;

// The expected texts are English, so the language is set before each test.
class Panels : public ::testing::Test {
 protected:
  void SetUp() override { l10n::set_ui_language("en-US"); }
};

TEST_F(Panels, StatusBarPrimaryText) {
  SearchResult found;
  // Three default keys: the text needs only their number, not what they point to.
  found.matches = std::make_shared<const std::vector<NodeKey>>(3);
  found.folders = 3;
  found.size = 2048;
  // Durations print as milliseconds with three decimals, rounded: 1234567 ns becomes 1.235ms.
  found.search_duration = 1234567ns;
  found.sort_duration = 5ms;
  // The two counts are added for the root's summary, 1200 + 34 = 1234, and 1536 bytes print as
  // 1.50 KiB.
  StatusBarView tree{ViewMode::Tree, false, nullptr, 1200, 34, 1536, SizeFormat::Auto, false};
  StatusBarView dupes = tree;
  dupes.view_mode = ViewMode::DuplicateFinder;
  StatusBarView search = tree;
  search.search_query = true;
  search.search_output = &found;
  // A query whose output is not there yet falls back to the root's summary, unless a search is
  // marked as in progress.
  StatusBarView search_without_output = search;
  search_without_output.search_output = nullptr;

  struct Case {
    const char* what;
    StatusBarInputs in;
    std::string primary;
    bool error = false;
  };
  // Starts from an open snapshot with the given view; the edit runs last, so a case can override
  // even has_snapshot.
  auto inputs = [&](std::optional<StatusBarView> view, auto edit) {
    StatusBarInputs in;
    in.has_snapshot = true;
    in.view = view;
    edit(in);
    return in;
  };
  auto as_is = [](StatusBarInputs&) {};
  std::vector<Case> cases = {
      {"no snapshot", inputs(std::nullopt, [](StatusBarInputs& in) { in.has_snapshot = false; }),
       "No snapshot loaded"},
      {"no view data in time", inputs(std::nullopt, as_is), "Ready"},
      {"an error wins over hovering, searching and duplicates",
       inputs(dupes,
              [](StatusBarInputs& in) {
                in.status_error = "common-busy text";
                in.hover_text = "/a";
              }),
       "Error: common-busy text", true},
      {"duplicates by name and size",
       inputs(dupes,
              [](StatusBarInputs& in) {
                in.duplicate_groups = 1234;
                in.duplicate_bytes = 1 << 20;
              }),
       "1\u2009234 duplicate groups, 1 MiB wasted"},
      {"duplicates by content",
       inputs(dupes,
              [](StatusBarInputs& in) {
                // The byte count is left alone here, which gives the "0 B" in the expected text.
                in.duplicates_by_content = true;
                in.duplicate_groups = 2;
              }),
       "2 content groups \u00b7 0 B redundant logical bytes \u00b7 observed evidence, savings unknown"},
      {"the hovered chart entry", inputs(tree, [](StatusBarInputs& in) { in.hover_text = "/data/x"; }), "/data/x"},
      {"a search in flight shows no old counts",
       inputs(search, [](StatusBarInputs& in) { in.search_in_progress = true; }), "Searching\u2026"},
      {"three folders found", inputs(search, as_is),
       "3 matching, 3 folders, 2 KiB, search 1.235ms, sort 5.000ms"},
      {"search without output: the root", inputs(search_without_output, as_is), "1\u2009234, 1.50 KiB"},
      {"the root's summary", inputs(tree, as_is), "1\u2009234, 1.50 KiB"},
  };
  for (const Case& c : cases) {
    const StatusBarParts parts = status_bar_parts(c.in);
    EXPECT_EQ(plain(parts.primary), c.primary) << c.what;
    EXPECT_EQ(parts.error, c.error) << c.what;
  }
  StatusBarInputs hover = inputs(tree, [](StatusBarInputs& in) {
    in.hover_text = "/data/x";
    in.hover_size = 2048;
  });
  EXPECT_EQ(status_bar_parts(hover).hover_size, "2 KiB");
  // The hover text stays set: without a known size no size is shown, rather than a zero.
  hover.hover_size.reset();
  EXPECT_FALSE(status_bar_parts(hover).hover_size);
}

// The drive with the longest path that contains the snapshot's path gives the free space, whatever
// the order of the list. Whole path components must match: "/ho" does not contain "/home/x", so
// that case falls back to "/" or to nothing.
TEST_F(Panels, StatusBarFreeSpace) {
  struct Case {
    std::vector<DriveSpace> drives;
    std::string path;
    std::optional<std::string> free;
  } cases[] = {
      {{{"/", 1024}, {"/home", 2048}}, "/home/u/snap.fssz", "2 KiB"},
      {{{"/home", 2048}, {"/", 1024}}, "/home/u/snap.fssz", "2 KiB"},
      {{{"/", 1024}}, "/data/snap.fssz", "1 KiB"},
      {{{"/ho", 2048}}, "/home/x", std::nullopt},
      {{{"/ho", 2048}, {"/", 1024}}, "/home/x", "1 KiB"},
      {{{"/a", 1}, {"/a/", 2048}}, "/a/b", "2 KiB"},  // as long: the later one
      {{}, "/a", std::nullopt},
  };
  for (const Case& c : cases) {
    StatusBarInputs in;
    in.has_snapshot = true;
    in.snapshot_path = c.path;
    in.drives = c.drives;
    EXPECT_EQ(status_bar_parts(in).free_space, c.free) << c.path;
  }
  // Nothing without a snapshot or a path.
  StatusBarInputs in;
  // This drive would match the path, so it is the missing snapshot alone that suppresses the
  // figure; below, it is the missing path.
  in.drives = {{"/", 1}};
  in.snapshot_path = "/x";
  EXPECT_FALSE(status_bar_parts(in).free_space);
  in.has_snapshot = true;
  in.snapshot_path.reset();
  EXPECT_FALSE(status_bar_parts(in).free_space);
}

TEST_F(Panels, MemoryBySourceAndDuplicateEstimate) {
  const MemoryReport a{{"nodes", 10}, {"string_pool", 5}};
  const MemoryReport b{{"string_pool", 1}, {"extra", 7}, {"nodes", 2}};
  // Rows of the same name are added across reports, nodes 10 + 2 = 12 and string_pool 5 + 1 = 6,
  // while a name found in one report only keeps its value.
  EXPECT_EQ(memory_by_source(std::vector<MemoryReport>{a, b}),
            (MemoryReport{{"nodes", 12}, {"string_pool", 6}, {"extra", 7}}));
  EXPECT_EQ(duplicate_groups_estimate(nullptr), 24u);
  std::vector<DuplicateGroup> groups(2);
  groups[0].key_text = "abc";
  groups[0].members = std::make_shared<const std::vector<NodeKey>>(3);
  groups[1].members = std::make_shared<const std::vector<NodeKey>>(2);
  DuplicateGroups result = sum_duplicate_groups(std::move(groups), {1, 0});
  // The first group counts 48 bytes, 3 for the text "abc" and 3 members of 8 bytes; the second has
  // no text and 2 members, so 48 + 16.
  EXPECT_EQ(duplicate_groups_estimate(&result), 24u + (48 + 3 + 24) + (48 + 16) + 16);
  ViewNodeMap charts;
  EXPECT_EQ(view_state_cache_estimate(charts), 48u);
  charts[0].children = {1, 2, 3};
  // Indexing alone inserts an entry, and one without children still costs its 92 bytes.
  charts[1];
  // Each child adds 4 bytes, so the three children of entry 0 make the 12.
  EXPECT_EQ(view_state_cache_estimate(charts), 48u + (92 + 12) + 92);
}

// The rows by the labels a reader sees.
MemoryBreakdown plain_rows(MemoryBreakdown m) {
  // Labels are rekyed in a new map because the keys of a map cannot be changed in place; total and
  // retry pass through untouched.
  std::map<std::string, uint64_t> rows;
  for (auto& [label, bytes] : m.rows) rows[plain(label)] = bytes;
  m.rows = std::move(rows);
  return m;
}

// Two small snapshots put straight into the session without a scan, as sources 0 and 1. The
// handles are kept beside the session, so a test can still lock and change a snapshot that is open
// there.
struct MemoryFixture {
  RenderContext app;
  std::vector<SnapshotHandle> handles;
  MemoryFixture() {
    app.session.snapshots.emplace();
    for (uint16_t i = 0; i < 2; ++i) {
      auto s = std::make_unique<Snapshot>("/r" + std::to_string(i));
      test::file(*s, "a/b.txt", 10 + i);
      handles.emplace_back(std::move(s));
      app.session.snapshots->insert({i, handles.back(), "/r" + std::to_string(i)});
    }
  }
  // Takes its own read guard, so it is called only while the test holds no write guard on the
  // snapshot.
  MemoryReport report(int i) {
    auto r = handles[i].read();
    return (*r)->memory_report();
  }
};

// One state object goes through all the calls, since it carries the snapshot rows from one
// breakdown to the next. The steps build on each other: the locked snapshot needs rows from an
// earlier successful call.
TEST_F(Panels, MemoryWindowRowsWithTwoSnapshots) {
  MemoryFixture f;
  MemoryWindowState state;
  // Computed anew for each call; a single time point shared by all would have passed before the
  // later ones.
  auto deadline = [] { return std::chrono::steady_clock::now() + 100ms; };
  MemoryBreakdown m = plain_rows(memory_breakdown(f.app, state, deadline()));
  const MemoryReport expected = memory_by_source(std::vector<MemoryReport>{f.report(0), f.report(1)});
  for (const auto& [name, bytes] : expected) EXPECT_EQ(m.rows.at("Snapshot: " + name), bytes) << name;
  EXPECT_EQ(m.rows.at("Duplicate groups cache"), 24u);  // shown without a duplicate search
  EXPECT_FALSE(m.rows.contains("Search result (node IDs)"));
  EXPECT_FALSE(m.rows.contains("Extension groups cache"));  // an empty cache map
  EXPECT_FALSE(m.rows.contains("View state cache (treemap/ring)"));  // no chart shown
  uint64_t sum = 0;
  for (const auto& [label, bytes] : m.rows) sum += bytes;
  EXPECT_EQ(m.total, sum);
  // Rows in the byte order of their labels.
  std::string previous;
  for (const auto& [label, bytes] : m.rows) {
    EXPECT_LT(previous, label);
    previous = label;
  }

  // A search result and extension rows add their rows.
  SearchResult found;
  found.matches = std::make_shared<const std::vector<NodeKey>>(5);
  f.app.search_results = found;
  // The entry exists but holds no rows yet, which must not be enough to show the cache's row; the
  // refresh below fills it.
  f.app.state.get_or_create<GroupingData>().extension_caches[0] = std::make_shared<ExtensionCacheEntry>();
  m = plain_rows(memory_breakdown(f.app, state, deadline()));
  EXPECT_FALSE(m.rows.contains("Extension groups cache"));  // a cache without rows
  {
    auto r = f.handles[0].read();
    f.app.state.get_or_create<GroupingData>().extension_caches[0]->refresh(SnapshotHandle{}, **r, true, MonotonicTime{} + 1s);
  }
  m = plain_rows(memory_breakdown(f.app, state, deadline()));
  // 24 bytes of base plus 5 matches of 8 bytes each.
  EXPECT_EQ(m.rows.at("Search result (node IDs)"), 24u + 40);
  EXPECT_EQ(m.rows.at("Extension groups cache"), f.app.state.get_or_create<GroupingData>().extension_caches[0]->estimated_bytes());

  // A chart's data: the root, "a" and "a/b.txt", with one child each above the file.
  {
    auto r = f.handles[0].read();
    f.app.view_node_cache.refresh(**r, ViewNodeInputs{}, MonotonicTime{} + 1s);
  }
  m = plain_rows(memory_breakdown(f.app, state, deadline()));
  // Three nodes of 92 bytes and two child links of 4 on top of the base: 48 + 276 + 8 = 332.
  EXPECT_EQ(m.rows.at("View state cache (treemap/ring)"), 48u + 3 * 92 + 2 * 4);
  f.app.view_node_cache.clear();

  // A write-locked snapshot: the previous snapshot rows stay and a retry is asked for.
  const uint64_t nodes_before = m.rows.at("Snapshot: nodes");
  {
    auto w = f.handles[1].write();
    // Changes the snapshot under the lock, so fresh figures would differ from the ones remembered
    // above.
    test::file(**w, "more/c.txt", 1);
    // The read cannot succeed while this very thread holds the write guard, so the call has to
    // give up at its deadline; a short one keeps the test quick.
    m = plain_rows(memory_breakdown(f.app, state, std::chrono::steady_clock::now() + 5ms));
    EXPECT_TRUE(m.retry);
    // The kept row covers both snapshots; it is not replaced by a sum over the one that could be
    // read.
    EXPECT_EQ(m.rows.at("Snapshot: nodes"), nodes_before);
  }
  // With the lock free again the same state takes in the new figures, including the file added
  // meanwhile.
  m = plain_rows(memory_breakdown(f.app, state, deadline()));
  EXPECT_FALSE(m.retry);
  for (const auto& [name, bytes] : memory_by_source(std::vector<MemoryReport>{f.report(0), f.report(1)}))
    if (name == "nodes") {
      EXPECT_EQ(m.rows.at("Snapshot: nodes"), bytes);
    }

  // No snapshot: no snapshot rows, the others stay.
  f.app.session.snapshots.reset();
  // The state still remembers rows from the call before, and they must not be shown once nothing
  // is open.
  m = plain_rows(memory_breakdown(f.app, state, deadline()));
  EXPECT_FALSE(m.rows.contains("Snapshot: nodes"));
  EXPECT_TRUE(m.rows.contains("Duplicate groups cache"));
}

TEST_F(Panels, SelectionTextsAndButtons) {
  // A zero second size leaves out the archive part altogether.
  EXPECT_EQ(selection_size_text(SizeFormat::Auto, false, 1536, 0), "1.50 KiB");
  // The flag switches to decimal units: 1536 bytes are 1.54 kB here but 1.50 KiB above.
  EXPECT_EQ(plain(selection_size_text(SizeFormat::Auto, true, 1536, 1000)), "1.54 kB + 1 kB inside archives");
  EXPECT_EQ(plain(selection_size_text(SizeFormat::KB, false, 4096, 2048)), "4 KB + 2 KB inside archives");

  // Mark 1 is an inclusion and 0 an exception. The mark decides the action, and a parent changes
  // the wording: an inclusion below another entry gets its own button text but the same Exclude
  // action. Children add "(with exceptions)" only at the top level, as the last row shows.
  struct Case {
    const char* what;
    uint8_t mark;
    bool parent;
    bool children;
    std::string label;
    std::string_view button;
    SelectionAction action;
  } cases[] = {
      {"a top-level inclusion", 1, false, false, "/r/F", "selection-remove", SelectionAction::Exclude},
      {"with exceptions", 1, false, true, "/r/F (with exceptions)", "selection-remove", SelectionAction::Exclude},
      {"an exception", 0, true, false, "Except: /r/F", "selection-include-again", SelectionAction::Include},
      {"an inclusion inside an exception", 1, true, true, "Included: /r/F", "selection-remove-inclusion",
       SelectionAction::Exclude},
  };
  for (const Case& c : cases) {
    SummaryEntry e;
    e.label = "/r/F";
    e.mark = c.mark;
    // Only the presence of a parent or of children matters to the label and the button; the keys
    // need not belong to real entries.
    if (c.parent) e.parent = NodeKey{1, 0};
    if (c.children) e.children = {NodeKey{2, 0}};
    EXPECT_EQ(plain(selection_entry_label(e)), c.label) << c.what;
    EXPECT_EQ(selection_entry_button(e).label_id, c.button) << c.what;
    EXPECT_EQ(selection_entry_button(e).action, c.action) << c.what;
  }
}

}  // namespace
}  // namespace qv
