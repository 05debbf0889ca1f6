// What the sidebar panel prepares each frame: unsaved flags that never
// wait for a lock, the current location, and the memoised groups.

#include "app_fs/sidebar/sidebar_panel_model.hpp"

#include <gtest/gtest.h>

#include "app_fs/sidebar/location_key.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

// These tests cover what the panel works out before drawing: which loaded snapshots are unsaved,
// which location is current, and the sidebar groups kept between frames. Loaded snapshots are
// faked by putting empty ones into the session under a source number and a path. Results are kept
// in the sidebar state, so a later call is judged against what an earlier one left there.
class SidebarPanelModel : public ::testing::Test {
 protected:
  SnapshotHandle open(std::string path, uint16_t source) {
    if (!ctx.session.snapshots) ctx.session.snapshots.emplace();
    SnapshotHandle h = SnapshotHandle::make("/r");
    ctx.session.snapshots->insert(SnapshotCollection::Entry(source, h, std::move(path)));
    return h;
  }
  // Each entry pairs a snapshot handle with its flag. The lookup throws for a source that no
  // refresh has seen.
  bool unsaved(uint16_t source) { return state().unsaved_by_source.at(source).second; }
  SidebarState& state() { return ctx.state.get_or_create<SidebarState>(); }
  RenderContext ctx;
};

TEST_F(SidebarPanelModel, UnsavedFlagsKeepTheirValueWhileAWriterHoldsTheLock) {
  SnapshotHandle a = open("/s/a.fssz", 1);
  SnapshotHandle b = open("/data", 2);
  (*a.read())->mark_saved();
  refresh_unsaved_flags(ctx);
  EXPECT_FALSE(unsaved(1));
  EXPECT_TRUE(unsaved(2));
  {
    auto writer = b.write();
    (*writer)->mark_saved();
    // The writer is held by this same thread, so a refresh that waited for the lock would never
    // return.
    refresh_unsaved_flags(ctx);  // busy: the last value
    EXPECT_TRUE(unsaved(2));
  }
  refresh_unsaved_flags(ctx);
  EXPECT_FALSE(unsaved(2));
  // Another snapshot under the same source number does not inherit the flag.
  ctx.session.snapshots->remove_path("/data");
  SnapshotHandle c = open("/data", 2);
  auto writer = c.write();
  // The new snapshot is locked before its first refresh, so its state cannot be read and the flag
  // is false; "/data" read as unsaved at first because its lock was free.
  refresh_unsaved_flags(ctx);
  EXPECT_FALSE(unsaved(2));
  EXPECT_TRUE(state().unsaved_by_source.at(2).first.same_as(c));
}

TEST_F(SidebarPanelModel, LoadedFolderRoots) {
  open("/s/Scan.FSSZ", 1);
  open("/data", 2);
  open("/x/.fssz", 3);
  // "Scan.FSSZ" is a snapshot file in any letter case, while ".fssz" is a bare name without
  // extension and counts as a folder.
  EXPECT_EQ(open_location_paths(ctx.session), (std::vector<std::string>{"/data", "/x/.fssz"}));
}

TEST_F(SidebarPanelModel, CurrentLocation) {
  EXPECT_FALSE(location_focus(ctx, 5).current_path);
  // A negative time is raised to 0.
  EXPECT_EQ(location_focus(ctx, -5).now, 0);
  ctx.last_snapshot_path = "/s/last.fssz";
  EXPECT_EQ(location_focus(ctx, 5).current_path, "/s/last.fssz");
  open("/data", 1);
  open("/s/b.fssz", 2);
  // The 2 is the source number of "/s/b.fssz", so the focus picks it over "/data".
  ctx.tree_focus = NodeKey{0, 2};
  EXPECT_EQ(location_focus(ctx, 5).current_path, "/s/b.fssz");
  ctx.current_task = CurrentTask{"/s/loading.fssz", nullptr, true, false};  // an adding load: not current
  EXPECT_EQ(location_focus(ctx, 5).current_path, "/s/b.fssz");
  // A load that replaces what is open becomes the current location at once, ahead of the focused
  // snapshot.
  ctx.current_task->add = false;
  EXPECT_EQ(location_focus(ctx, 5).current_path, "/s/loading.fssz");
  EXPECT_FALSE(location_focus(ctx, 5).loading_path);
}

TEST_F(SidebarPanelModel, GroupsAreBuiltOncePerChange) {
  std::vector<std::string> favorites = {"/home/u"};
  auto first = cached_sidebar_groups(state(), favorites, {});
  // Comparing the shared pointers shows whether the groups were built again, which equal content
  // would not reveal.
  EXPECT_EQ(cached_sidebar_groups(state(), {"/home/u/"}, {}), first);  // same as paths
  EXPECT_EQ(first->favorites.size(), 1u);
  state().availability.results.emplace("/home/u", true);
  // The results are edited in place, so the revision is raised with them to mark the change.
  ++state().availability.revision;
  auto second = cached_sidebar_groups(state(), favorites, {});
  EXPECT_NE(second, first);
  EXPECT_EQ(second->favorites[0].online, 1);
  EXPECT_EQ(cached_sidebar_groups(state(), favorites, {}), second);
  // A new shared drive list with equal content still rebuilds (identity counts).
  state().drives = std::make_shared<const std::vector<DriveInfo>>();
  EXPECT_NE(cached_sidebar_groups(state(), favorites, {}), second);
  auto third = cached_sidebar_groups(state(), favorites, {"/data"});
  EXPECT_EQ(third->folders.size(), 1u);
}

TEST_F(SidebarPanelModel, FavoritePaths) {
  state().default_favorites = {{"/home/u", U'\uE9B2', true}, {"/usr/share/applications", U'\uE5C3', true}};
  EXPECT_EQ(favorite_paths(state(), std::nullopt), (std::vector<std::string>{"/home/u", "/usr/share/applications"}));
  // An empty stored list is a choice and stays empty; only a missing one falls back to the
  // defaults.
  EXPECT_EQ(favorite_paths(state(), std::vector<std::string>{}), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv
