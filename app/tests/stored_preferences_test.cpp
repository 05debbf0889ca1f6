// Preferences and shortcut overrides between the settings store and the
// interface state.
#include "app/prefs/stored_preferences.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "l10n/messages.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

// Members are destroyed in reverse order, so the store goes before the folder that holds its file;
// keep `dir` declared first.
struct Store {
  qv::testing::TempFolder dir;
  KvStore store = KvStore::open((std::filesystem::path(dir.path()) / "quorvan.settings").string());
};

TEST(StoredPreferences, ReadOrDefaults) {
  EXPECT_EQ(read_stored_app_prefs(nullptr), PersistedAppPrefs::defaults());
  Store empty;
  EXPECT_EQ(read_stored_app_prefs(&empty.store), PersistedAppPrefs::defaults());
  // A missing key is not damage: the defaults come back and the store stays unmarked, unlike the
  // text with an unknown variant below.
  EXPECT_FALSE(empty.store.unreadable());

  Store good;
  // Only two fields are given; a text that leaves the others out still reads and does not mark the
  // store.
  good.store.set(kAppPrefsKey, "(view_mode:List,ui_language:\"de-DE\")");
  PersistedAppPrefs read = read_stored_app_prefs(&good.store);
  EXPECT_EQ(read.view_mode, ViewMode::List);
  EXPECT_EQ(read.ui_language, "de-DE");
  EXPECT_FALSE(good.store.unreadable());

  // One unknown variant: everything takes its default, and the file is kept aside.
  Store damaged;
  damaged.store.set(kAppPrefsKey, "(view_mode:List,palette_mode:Rainbow)");
  EXPECT_EQ(read_stored_app_prefs(&damaged.store), PersistedAppPrefs::defaults());
  EXPECT_TRUE(damaged.store.unreadable());

  // The window says so on its status line; read settings say nothing.
  EXPECT_EQ(unreadable_settings_status(&damaged.store), l10n::tr("status-settings-unreadable"));
  EXPECT_EQ(unreadable_settings_status(&good.store), std::nullopt);
  EXPECT_EQ(unreadable_settings_status(nullptr), std::nullopt);
}

TEST(StoredPreferences, AppliedToTheStateAndCollectedBack) {
  PersistedAppPrefs stored;
  stored.view_mode = ViewMode::RingChart;
  stored.column_mode = ColumnMode::Search;
  stored.palette_mode = PaletteMode::Extension;
  stored.show_drives_panel = true;
  stored.show_grouping_panel = true;
  stored.show_categories = false;
  stored.checkbox_selection = true;
  // Each list tests one case of normalisation. {4, 0} is sorted to {0, 4}; {0, 1, 4} is already in
  // display order; {5, 5, 2} gains Name in front, is sorted to {0, 2, 5, 5} because Size ranks
  // before Modified, and collapses to {0, 2, 5}.
  stored.column_visibility = {{4, 0}, {0, 1, 4}, {5, 5, 2}};
  stored.column_widths.files = {{4, 80.5f}};
  stored.last_snapshot_path = "/s/a.fssz";
  stored.live_root = "/live";
  stored.tracked_roots = {{"/t", true}};
  stored.size_format = SizeFormat::MB;
  stored.size_base_1000 = false;
  stored.show_allocated_size = true;
  stored.duplicate_strategy = DuplicateStrategy::Content;
  // Given in descending order, so the check on the context below shows that its list comes out
  // ascending.
  stored.keep_content_updated = {"/b", "/a"};
  stored.ignored_paths_by_root = {{"/r", {"x", "y"}}};
  stored.ui_language = "zh-CN";
  stored.auto_save = {AfterScan::Never, false, AfterUpdates::Never, OnClose::Always};

  RenderContext context;
  apply_app_prefs(stored, context);
  EXPECT_EQ(context.view_mode, ViewMode::RingChart);
  EXPECT_EQ(context.column_lists.size, (ColumnCodes{0, 4}));       // normalised: Name first
  EXPECT_EQ(context.column_lists.advanced, (ColumnCodes{0, 2, 5}));  // Name added, repeats collapsed
  EXPECT_EQ(context.keep_content_updated, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_FALSE(context.last_snapshot_path);  // serves only the start-up load

  // Applying the preferences left this path empty, so it is set by hand; otherwise the collected
  // record would lack the stored path and the final comparison would fail.
  context.last_snapshot_path = "/s/a.fssz";
  PersistedAppPrefs saved = current_app_prefs(context);
  // Starts from the stored record and changes just the fields that may differ, so the rest have to
  // survive the round trip unchanged.
  PersistedAppPrefs expected = stored;
  expected.column_visibility = context.column_lists;
  expected.live_root.reset();  // never written back
  expected.tracked_roots.clear();
  EXPECT_EQ(saved, expected);
}

TEST(StoredPreferences, PathsThatAreNotUtf8AreLeftOutOfTheSave) {
  RenderContext context;
  // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, so one bad path sits alone and the other
  // beside a good one that must be kept.
  context.last_snapshot_path = "/s/\xff.fssz";
  context.keep_content_updated = {"/ok", "/bad\xfe"};
  // The second pass collects from the same context, so leaving paths out must work on repeated
  // saves too.
  for (int save = 0; save < 2; ++save) {
    PersistedAppPrefs p = current_app_prefs(context);
    EXPECT_FALSE(p.last_snapshot_path);
    EXPECT_EQ(std::vector<std::string>(p.keep_content_updated.begin(), p.keep_content_updated.end()),
              (std::vector<std::string>{"/ok"}));
    EXPECT_TRUE(p.to_text());
  }
}

TEST(StoredShortcutOverrides, ReadKeptAndWrittenFirst) {
  EXPECT_FALSE(read_stored_shortcut_overrides(nullptr));
  Store s;
  EXPECT_FALSE(read_stored_shortcut_overrides(&s.store));
  s.store.set(kShortcutOverridesKey, "(bindings:{\"quit\":[\"ctrl+W\"]})");
  auto overrides = read_stored_shortcut_overrides(&s.store);
  // Stops the test here when nothing was read, since the lines below dereference the optional.
  ASSERT_TRUE(overrides);
  EXPECT_EQ(overrides->bindings.at("quit"), (std::vector<std::string>{"ctrl+W"}));

  // Nothing held: the stored text stays as it is.
  RenderContext context;
  // The trailing comma and space still read but differ from the writer's layout, so any rewrite
  // would show in the comparison.
  s.store.set(kShortcutOverridesKey, "(bindings:{\"quit\":[\"ctrl+W\"],}) ");
  store_shortcut_overrides(context, s.store);
  EXPECT_EQ(s.store.get(kShortcutOverridesKey), "(bindings:{\"quit\":[\"ctrl+W\"],}) ");
  // Held: written back in the notation's own layout.
  context.state.insert(*overrides);
  store_shortcut_overrides(context, s.store);
  EXPECT_EQ(s.store.get(kShortcutOverridesKey), "(bindings:{\"quit\":[\"ctrl+W\"]})");

  // A text that does not read gives no record and is not touched.
  s.store.set(kShortcutOverridesKey, "(keys:{})");
  EXPECT_FALSE(read_stored_shortcut_overrides(&s.store));
  // Unlike damaged preferences, a damaged shortcut text does not mark the store unreadable; the
  // caller sees the same empty result as for a missing key.
  EXPECT_FALSE(s.store.unreadable());
}

}  // namespace
}  // namespace qv
