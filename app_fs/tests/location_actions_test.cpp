// What clicks on sidebar rows do to the view, with recording starters: a
// loaded snapshot shown, loads and scans started or queued, busy and
// offline entries ignored; the group box's items, state and click.

#include "app_fs/sidebar/location_actions.hpp"

#include <gtest/gtest.h>

#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "qvtest/job_pump.hpp"

namespace qv {
namespace {

// A saved snapshot file and the root folder it describes; the two paths are independent, and
// clicks find an open snapshot by the first.
SnapshotFileEntry saved(std::string file, std::string root) {
  SnapshotFileEntry e;
  e.path = std::move(file);
  e.metadata.root_path = std::move(root);
  return e;
}

// The key takes a copy of the path before the path is moved into the row; in the other order the
// key would be left with a moved-from string.
LocationRow folder(std::string path, bool online, std::vector<SnapshotFileEntry> history = {}) {
  LocationRow row;
  row.key.path = path;
  row.path = std::move(path);
  row.online = online ? 1 : 0;
  row.history = std::move(history);
  return row;
}

// Puts recording starters into the context's state, so that a load or scan becomes a line in
// `started` and no job runs. A request that has to wait is found in the sidebar's queue instead,
// and the tests tell the two outcomes apart by looking at both.
class LocationActions : public ::testing::Test {
 protected:
  void SetUp() override {
    SidebarStarters starters;
    starters.load = [this](RenderContext& c, std::string path, bool add) {
      clear_sidebar_notices(c);
      started.push_back("load " + path + (add ? " add" : ""));
    };
    starters.scan = [this](RenderContext& c, std::string path, bool add) {
      clear_sidebar_notices(c);
      started.push_back("scan " + path + (add ? " add" : ""));
    };
    ctx.state.insert(std::move(starters));
    // The module's start installs the hook by which user actions empty the queue.
    SidebarState& state = ctx.state.get_or_create<SidebarState>();
    // Both listers are replaced before the sidebar starts, so that its lists do not depend on the
    // files and drives of the test machine.
    state.snapshot_files.lister = [](const std::optional<std::string>&) { return std::vector<SnapshotFileEntry>{}; };
    state.drive_lister = [] { return std::vector<DriveInfo>{}; };
    sidebar_on_start(ctx);
  }
  std::deque<PendingSidebarRequest>& queue() { return ctx.state.get_or_create<SidebarState>().pending_requests; }
  // Gives the queue in the same "load path" and "scan path" form as `started`, but without the "
  // add" mark.
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (const PendingSidebarRequest& r : queue())
      out.push_back((r.kind == PendingSidebarRequest::load ? "load " : "scan ") + r.path);
    return out;
  }
  // An open snapshot read from `path` (source ids from 0).
  uint16_t load(const std::string& path) {
    if (!ctx.session.snapshots) ctx.session.snapshots.emplace();
    // The id is the number of open entries, so it is unique only as long as a test does its
    // loading before it unloads anything.
    const uint16_t source = static_cast<uint16_t>(ctx.session.snapshots->entries.size());
    SnapshotHandle handle = SnapshotHandle::make("/data");
    if (auto guard = handle.read()) (*guard)->mark_saved();  // unloads need no answer
    ctx.session.snapshots->insert({source, handle, path});
    return source;
  }
  // Makes a task current that works on this path. That has two effects: the path itself counts as
  // busy, and requests for other paths have to wait.
  void busy(const std::string& path) { ctx.current_task = CurrentTask{path, nullptr, false, false}; }

  RenderContext ctx;
  testing::JobPump pump{ctx};
  std::vector<std::string> started;
};

TEST_F(LocationActions, APlainClickOnALoadedEntryShowsItsRootAndStartsNothing) {
  // Another snapshot is opened first so that the clicked one gets source 1. A focus that wrongly
  // stayed on source 0 would then be noticed.
  load("/snaps/other.fssz");
  const uint16_t source = load("/snaps/a.fssz");
  // Each view setting starts as the opposite of what showing a location must leave behind.
  ctx.show_files = false;
  ctx.search_show_folders = false;
  ctx.search_errors_only = true;
  ctx.chart_focus = NodeId{7};
  // This request must survive, because the test calls the show step directly; it is the row click
  // that empties the queue.
  queue().push_back(PendingSidebarRequest{PendingSidebarRequest::load, "/kept.fssz"});
  const SnapshotFileEntry file = saved("/snaps//a.fssz/", "/data");  // the same path, spelled otherwise
  show_location_in_view(ctx, SidebarEntryRef::of_file(file));
  EXPECT_EQ(ctx.tree_focus, (NodeKey{kRootId, source}));
  EXPECT_TRUE(ctx.show_files);
  EXPECT_TRUE(ctx.search_show_folders);
  EXPECT_FALSE(ctx.search_errors_only);
  EXPECT_FALSE(ctx.chart_focus);
  EXPECT_TRUE(ctx.tree_refresh[0]) << "the root is revealed";
  EXPECT_TRUE(ctx.tree_refresh[1]) << "and the table takes the focus";
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(queued(), (std::vector<std::string>{"load /kept.fssz"})) << "showing leaves the queue alone";
}

TEST_F(LocationActions, ClicksOnEntriesThatAreNotLoaded) {
  const SnapshotFileEntry file = saved("/snaps/a.fssz", "/data/a");
  const LocationRow online = folder("/data/b", true), offline = folder("/data/c", false);
  struct Case {
    const char* what;
    SidebarEntryRef entry;
    bool toggle;
    bool task_running;
    std::vector<std::string> started, queued;
  };
  // Each case begins with /kept.fssz queued. A click that acts removes it, even when it then
  // queues a request of its own, and so does a click on nothing; only the offline folder leaves it
  // in place. No snapshot is open here, yet a Command-click scan is still started with add, while
  // a load is not.
  const Case cases[] = {
      {"plain click on a folder scans it in place of the view", SidebarEntryRef::of_location(online), false, false,
       {"scan /data/b"}, {}},
      {"Command-click on a folder scans it beside the view", SidebarEntryRef::of_location(online), true, false,
       {"scan /data/b add"}, {}},
      {"Command-click on a folder while a task runs queues the scan", SidebarEntryRef::of_location(online), true,
       true, {}, {"scan /data/b"}},
      {"Command-click on an offline folder does nothing", SidebarEntryRef::of_location(offline), true, false, {},
       {"load /kept.fssz"}},
      {"Command-click on a saved file loads it (nothing open: not added)", SidebarEntryRef::of_file(file), true,
       false, {"load /snaps/a.fssz"}, {}},
      {"Command-click on a saved file while a task runs queues the load", SidebarEntryRef::of_file(file), true, true,
       {}, {"load /snaps/a.fssz"}},
      {"a click on nothing only empties the queue", SidebarEntryRef{}, false, false, {}, {}},
  };
  for (const Case& c : cases) {
    started.clear();
    queue().assign({PendingSidebarRequest{PendingSidebarRequest::load, "/kept.fssz"}});
    ctx.current_task.reset();
    // The task works on some other file, so the clicked entry is not busy itself and its request
    // is queued, not ignored.
    if (c.task_running) busy("/elsewhere.fssz");
    sidebar_row_click(ctx, c.entry, false, c.toggle);
    EXPECT_EQ(started, c.started) << c.what;
    EXPECT_EQ(queued(), c.queued) << c.what;
  }
}

TEST_F(LocationActions, ASecondQueuedClickReplacesTheFirstAndBusyFilesAreIgnored) {
  busy("/snaps/busy.fssz");
  const LocationRow b = folder("/data/b", true), c = folder("/data/c", true);
  // Each click empties the queue before it adds its own request, so two clicks during one task
  // leave only the later one.
  sidebar_row_click(ctx, SidebarEntryRef::of_location(b), false, true);
  sidebar_row_click(ctx, SidebarEntryRef::of_location(c), false, true);
  EXPECT_EQ(queued(), (std::vector<std::string>{"scan /data/c"}));

  // This is the file the current task works on. It is disabled and neither loaded nor queued,
  // unlike the folders above, which only have to wait for the task.
  const SnapshotFileEntry file = saved("/snaps/busy.fssz", "/data/a");
  EXPECT_FALSE(sidebar_entry_enabled(ctx, SidebarEntryRef::of_file(file), false));
  sidebar_row_click(ctx, SidebarEntryRef::of_file(file), false, true);
  add_or_unload_snapshot_file(ctx, "/snaps/busy.fssz", false);
  EXPECT_TRUE(queue().empty()) << "the add emptied the queue and queued nothing for a busy file";
  EXPECT_TRUE(started.empty());

  // A save in flight makes a file busy too.
  ctx.current_task.reset();
  // The current task was cleared just before, so the save tracker alone makes this file busy. The
  // free file after it shows that an add with no task running starts at once.
  ctx.state.get_or_create<SaveTracker>().add("/snaps/saving.fssz");
  add_or_unload_snapshot_file(ctx, "/snaps/saving.fssz", false);
  EXPECT_TRUE(started.empty());
  add_or_unload_snapshot_file(ctx, "/snaps/free.fssz", false);
  EXPECT_EQ(started, (std::vector<std::string>{"load /snaps/free.fssz"}));
}

TEST_F(LocationActions, TheGroupBoxCoversWhatIsShownOrCanStart) {
  load("/snaps/a.fssz");
  busy("/snaps/busy.fssz");
  // Five rows give three items. A folder with a saved snapshot is represented by that file, one
  // without history by its own path, to be scanned.
  const std::vector<LocationRow> rows = {
      folder("/data/a", true, {saved("/snaps/a.fssz", "/data/a")}),        // shown
      folder("/data/b", true, {saved("/snaps/b.fssz", "/data/b")}),        // can load
      folder("/data/busy", true, {saved("/snaps/busy.fssz", "/data/busy")}),  // busy: left out
      folder("/data/d", true),                                             // can scan
      folder("/data/gone", false),                                         // offline: left out
  };
  std::vector<GroupToggleItem> items = group_toggle_items(ctx, rows, std::nullopt);
  std::vector<std::string> paths;
  for (const GroupToggleItem& i : items) paths.push_back(i.path + (i.shown ? " shown" : ""));
  EXPECT_EQ(paths, (std::vector<std::string>{"/snaps/a.fssz shown", "/snaps/b.fssz", "/data/d"}));
  // The state is 2 because one of the three items is shown and two are not; 0 means none and 1
  // means all.
  EXPECT_EQ(group_toggle_state(items), 2);

  // Marker 0 is a running operation, not the absence of one; no_file_operation is the value for
  // that. An online folder that can only be scanned then gives no item at all.
  ctx.file_operation_marker = 0;  // a copy runs: folders cannot be scanned now
  EXPECT_EQ(group_toggle_items(ctx, {folder("/data/d", true)}, std::nullopt).size(), 0u);
  ctx.file_operation_marker = no_file_operation;

  struct StateCase {
    std::vector<bool> shown;
    uint8_t state;
  };
  // An empty group counts as none shown, although "all shown" would hold for it too. Treating it
  // as 1 would make a click take the unloading path.
  for (const StateCase& c : {StateCase{{}, 0}, StateCase{{false, false}, 0}, StateCase{{true, false}, 2},
                             StateCase{{true, true}, 1}}) {
    std::vector<GroupToggleItem> its;
    for (bool s : c.shown) its.push_back(GroupToggleItem{SidebarEntryRef::saved_file, false, "/x", s});
    EXPECT_EQ(group_toggle_state(its), c.state) << c.shown.size();
  }

  // Some shown: the queue becomes the rest, nothing is unloaded.
  queue().assign({PendingSidebarRequest{PendingSidebarRequest::scan, "/earlier"}});
  // With state 2 a click completes the group: the two items not yet shown are queued in row order,
  // and the request queued earlier is dropped.
  apply_group_toggle(ctx, items);
  EXPECT_EQ(queued(), (std::vector<std::string>{"load /snaps/b.fssz", "scan /data/d"}));
  EXPECT_TRUE(ctx.session.snapshots && ctx.session.snapshots->entries.size() == 1);
  // Twice before the queue drained: replaced, not doubled.
  apply_group_toggle(ctx, items);
  EXPECT_EQ(queued().size(), 2u);

  // All shown: the queue empties and each is unloaded.
  ctx.current_task.reset();
  // The first row alone forms a group that is fully shown. The state is asserted before the click
  // because any other state would queue loads and unload nothing.
  std::vector<GroupToggleItem> all = group_toggle_items(ctx, {rows[0]}, std::nullopt);
  ASSERT_EQ(group_toggle_state(all), 1);
  apply_group_toggle(ctx, all);
  EXPECT_TRUE(queue().empty());
  // No frame is run after the click, so the unload has to take effect within the call. That works
  // because load() marked the snapshot as saved and nothing has to be asked first.
  EXPECT_FALSE(is_snapshot_path_loaded(ctx, "/snaps/a.fssz"));
}

}  // namespace
}  // namespace qv
