// The folder and archive item commands over the calling view's frame.
#include "fsviews/node_scan_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/session/session.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/skipped_directory.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Both snapshots hold the same tree, so a node id names the same entry in either.
struct Ids {
  // `old` carries the ignored error text, `listed` and `listed_file` are the names the tests put
  // in ignore lists, and `zip` has the expanded archive flag; `docs` and `file` are the plain
  // cases.
  NodeId docs, file, old, listed, listed_file, zip;
};

// Adds the entries in a fixed order, which is what makes the ids agree between snapshots: a new
// entry must be added for every snapshot alike. The caller holds the write guard while this runs.
Ids fill(Snapshot& s) {
  Ids ids{};
  ids.docs = test::folder(s, "docs");
  ids.file = test::file(s, "docs/a.txt", 1);
  ids.old = test::folder(s, "old");
  // Ignored through its error text alone: no ignore list in these tests names it, so it tells the
  // two signs of an ignored folder apart.
  s.set_error(ids.old, std::string(kUserIgnored));
  ids.listed = test::folder(s, "listed");
  ids.listed_file = test::file(s, "listed.txt", 1);
  ids.zip = test::file(s, "pack.zip", 1, 0, flag::EXPANDED_ARCHIVE);
  return ids;
}

// Two installed snapshots, /r in slot 0 and /s in slot 1, and the commands under test. The helpers
// build a fresh frame for each question, so a change to the session or the ignore lists shows in
// the next answer.
class NodeScanCommandsTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Labels and reasons are compared as English text, so the language has to be fixed first.
    l10n::set_ui_language("en-US");
    for (const char* root : {"/r", "/s"}) {
      SnapshotHandle handle = SnapshotHandle::make(root);
      // The write guard is a temporary that ends with this statement, so the lock is free again
      // when the snapshot is installed. The second round overwrites `ids` with equal values.
      ids = fill(**handle.write());
      ASSERT_TRUE(install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), root,
                                   handle, true));
    }
    // Every test starts idle and with /r as the current snapshot, whatever the two installs left
    // behind.
    app.session.scanning = false;
    app.session.snapshots->active = 0;
    // One listed folder and one listed file: the file shows that being listed is not enough for
    // Stop Ignoring, which stays hidden for it.
    for (const char* root : {"/r", "/s"}) app.ignored_paths_by_root[root] = {"listed", "listed.txt"};
    // The commands are held by unique_ptr, so they are moved out of the returned vector, which
    // lives until the loop ends.
    for (auto& c : snapshot_node_commands()) commands.push_back(std::move(c));
    commands.push_back(scan_archive_command());
  }
  // Throws on an unknown id, so a misspelled one in a table fails its test instead of returning a
  // reference to nothing.
  ui::NodeCommand& command(std::string_view id) {
    for (auto& c : commands)
      if (c->id() == id) return *c;
    throw std::runtime_error("no command " + std::string(id));
  }
  // The frame of a view that shows `slot` as its own snapshot.
  std::shared_ptr<ViewFrame> frame(uint16_t slot = 0) {
    // Building a frame can give null; the one second deadline bounds it, and answer() reports null
    // as "no frame".
    return build_view_frame(app, slot, std::chrono::steady_clock::now() + 1s);
  }
  // "available", "hidden" or the reason's text.
  std::string answer(std::string_view id, NodeKey node, uint16_t shown = 0) {
    // The context is given `*view`, so the frame is kept in a local until the reason has been
    // read.
    std::shared_ptr<ViewFrame> view = frame(shown);
    if (!view) return "no frame";
    NodeCommandContext c{app, *view, node};
    std::optional<ui::DisabledReason> reason = command(id).disabled_reason(c);
    if (!reason) return "available";
    // A hidden reason wins over its text, so a row expecting "hidden" says nothing about the text.
    return reason->hidden ? "hidden" : reason->text;
  }
  // Calls the command without asking disabled_reason first, so what the tests see for an
  // unsuitable node is the command's own check.
  bool run(std::string_view id, NodeKey node) {
    std::shared_ptr<ViewFrame> view = frame();
    NodeCommandContext c{app, *view, node};
    return command(id).run(c, h.ui());
  }

  RenderContext app;
  ui::testing::HeadlessUi h;
  std::vector<std::unique_ptr<ui::NodeCommand>> commands;
  Ids ids{};
};

// The order matters beyond the menu: the round trip test at the end picks Ignore and Stop Ignoring
// from this list by index, 1 and 2.
TEST_F(NodeScanCommandsTest, RegistrationOrderAndLabels) {
  std::vector<std::string> got;
  for (auto& c : snapshot_node_commands()) got.push_back(c->label());
  EXPECT_EQ(got, (std::vector<std::string>{"Rescan Folder", "Ignore", "Stop Ignoring"}));
  EXPECT_EQ(format_shortcuts(command("rescan_folder").default_shortcuts()), "Ctrl+R");
  EXPECT_EQ(command("scan_archive").label(), "Scan Archive");
}

// Besides the single answers, the rows fix which check wins when several apply. For example
// {kRootId, 7} names no installed snapshot, yet Ignore answers with the root message, so the root
// is tested before the source is looked up.
TEST_F(NodeScanCommandsTest, AvailabilityTable) {
  // Unscoped, so that the failure message can print the value as a number.
  enum Busy { none, scan, load, file_operation };
  struct Case {
    const char* command;
    NodeKey node;
    Busy busy;
    const char* expected;
  };
  // A node id past the end of a snapshot that exists. Source 7 in the rows is the opposite case: a
  // known id in a snapshot that does not exist.
  const NodeId beyond = 1000;
  // Only Ignore and Stop Ignoring answer "Busy" here. A rescan is offered during a scan and an
  // archive scan during a file operation, since both just queue a request.
  const Case cases[] = {
      {"rescan_folder", empty_node_key, none, "Only folders can be rescanned"},
      {"rescan_folder", {ids.docs, 7}, none, "Only folders can be rescanned"},
      {"rescan_folder", {beyond, 0}, none, "Only folders can be rescanned"},
      {"rescan_folder", {ids.file, 0}, none, "Only folders can be rescanned"},
      {"rescan_folder", {ids.docs, 1}, none, "Only primary snapshot can be edited"},
      {"rescan_folder", {ids.docs, 0}, scan, "available"},
      {"rescan_folder", {kRootId, 0}, none, "available"},
      {"remove_and_ignore", empty_node_key, none, "Only folders can be removed and ignored"},
      {"remove_and_ignore", {kRootId, 7}, none, "Cannot ignore the root folder"},
      {"remove_and_ignore", {ids.docs, 7}, none, "Only folders can be removed and ignored"},
      {"remove_and_ignore", {kRootId, 0}, none, "Cannot ignore the root folder"},
      {"remove_and_ignore", {ids.file, 0}, none, "Only folders can be removed and ignored"},
      {"remove_and_ignore", {ids.docs, 1}, none, "Only primary snapshot can be edited"},
      {"remove_and_ignore", {ids.old, 0}, none, "hidden"},
      {"remove_and_ignore", {ids.listed, 0}, none, "hidden"},
      {"remove_and_ignore", {ids.docs, 0}, scan, "Busy"},
      {"remove_and_ignore", {ids.docs, 0}, load, "Busy"},
      {"remove_and_ignore", {ids.docs, 0}, file_operation, "Busy"},
      {"remove_and_ignore", {ids.docs, 0}, none, "available"},
      {"remove_ignore", {ids.docs, 0}, none, "hidden"},
      {"remove_ignore", empty_node_key, none, "hidden"},
      {"remove_ignore", {ids.old, 7}, none, "hidden"},
      {"remove_ignore", {ids.listed_file, 0}, none, "hidden"},
      {"remove_ignore", {ids.old, 1}, none, "Only primary snapshot can be edited"},
      {"remove_ignore", {ids.old, 0}, scan, "Busy"},
      {"remove_ignore", {ids.listed, 0}, load, "Busy"},
      {"remove_ignore", {ids.old, 0}, none, "available"},
      {"remove_ignore", {ids.listed, 0}, none, "available"},
      {"scan_archive", empty_node_key, none, "Only files can be scanned as archives"},
      {"scan_archive", {ids.zip, 7}, none, "Only files can be scanned as archives"},
      {"scan_archive", {ids.docs, 0}, none, "Only files can be scanned as archives"},
      {"scan_archive", {ids.file, 0}, none, "Not an archive"},
      {"scan_archive", {ids.zip, 1}, none, "Only primary snapshot can be edited"},
      {"scan_archive", {ids.zip, 0}, file_operation, "available"},
  };
  for (const Case& c : cases) {
    // All three busy signals are set anew for each row, so no row inherits the state of the one
    // before it.
    app.session.scanning = c.busy == scan;
    app.current_task.reset();
    if (c.busy == load) app.current_task = CurrentTask{"/x.fssz", nullptr};
    // 0 is a valid marker of a running operation; idle is the separate no_file_operation value, so
    // the marker cannot be tested as a boolean.
    app.file_operation_marker = c.busy == file_operation ? 0 : no_file_operation;
    EXPECT_EQ(answer(c.command, c.node), c.expected)
        << c.command << " node " << c.node.node << " source " << c.node.source << " busy " << c.busy;
  }
}

// A view that shows several snapshots edits the Session's current one, even
// when the view itself is centred on another (a chart focused there).
TEST_F(NodeScanCommandsTest, SideBySideViewsEditTheCurrentSnapshot) {
  // The frame is centred on slot 1 but slot 0 is current: the node's source is compared with the
  // current slot, not with the frame's.
  EXPECT_EQ(answer("rescan_folder", {ids.docs, 0}, 1), "available");
  EXPECT_EQ(answer("rescan_folder", {ids.docs, 1}, 1), "Only primary snapshot can be edited");
  // Only the current slot changes, and both answers swap.
  app.session.snapshots->active = 1;
  EXPECT_EQ(answer("rescan_folder", {ids.docs, 1}, 0), "available");
  EXPECT_EQ(answer("rescan_folder", {ids.docs, 0}, 0), "Only primary snapshot can be edited");
}

TEST_F(NodeScanCommandsTest, ScansQueueARequestForTheNodesPath) {
  // Unsuitable nodes still answer true, but they queue nothing: the queue object does not even
  // exist until the first real request.
  EXPECT_TRUE(run("rescan_folder", empty_node_key));
  EXPECT_TRUE(run("rescan_folder", {ids.docs, 7}));
  EXPECT_EQ(app.state.get<NodeScanQueue>(), nullptr);
  EXPECT_TRUE(run("rescan_folder", {ids.docs, 0}));
  EXPECT_TRUE(run("scan_archive", {ids.zip, 0}));
  const NodeScanQueue* queue = app.state.get<NodeScanQueue>();
  ASSERT_NE(queue, nullptr);
  // No frame or job runs in this test, so both requests are still waiting, in the order they were
  // made.
  ASSERT_EQ(queue->requests.size(), 2u);
  // Requests hold the path relative to the snapshot's root, without a leading slash; the task
  // labels below join it to the root, as in /r and docs giving /r/docs.
  EXPECT_EQ(queue->requests[0].relative_path, "docs");
  EXPECT_EQ(queue->requests[0].kind, NodeScanKind::FolderRescan);
  EXPECT_EQ(queue->requests[1].relative_path, "pack.zip");
  EXPECT_EQ(queue->requests[1].kind, NodeScanKind::ArchiveScan);
  std::vector<std::string> labels;
  {
    // The block releases the task manager's lock before the labels are compared.
    auto lock = app.state.get_or_create<TaskManager>().lock();
    for (const TaskRecord& t : lock.tasks()) labels.push_back(t.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"/r/docs", "/r/pack.zip"}));
}

TEST_F(NodeScanCommandsTest, IgnoreListsTheFolderAndLeavesItsContentsToThePendingStep) {
  // Without an entry for /r, the checks below can tell whether a command created one.
  app.ignored_paths_by_root.erase("/r");
  // A folder of the other snapshot and one already ignored: both are refused before anything is
  // recorded.
  EXPECT_FALSE(run("remove_and_ignore", {ids.docs, 1}));
  EXPECT_FALSE(run("remove_and_ignore", {ids.old, 0}));
  EXPECT_FALSE(app.pending_ignore);
  // Asked with contains(), because operator[] would insert the very entry whose absence is
  // checked.
  EXPECT_FALSE(app.ignored_paths_by_root.contains("/r"));

  // Cleared so that the check below proves this run set it.
  app.rows_dirty = false;
  EXPECT_TRUE(run("remove_and_ignore", {ids.docs, 0}));
  EXPECT_EQ(app.ignored_paths_by_root["/r"], std::vector<std::string>{"docs"});
  EXPECT_EQ(app.ignored_paths_by_root["/s"], (std::vector<std::string>{"listed", "listed.txt"}));
  ASSERT_TRUE(app.pending_ignore);
  // The request names the snapshot, its epoch and the folder. The epoch still equals the current
  // one, so nothing advanced it after the request was recorded.
  EXPECT_TRUE(app.pending_ignore->snapshot.refers_to(app.session.snapshots->find(0)->handle));
  EXPECT_EQ(app.pending_ignore->epoch, (*app.session.snapshots->find(0)->handle.read())->epoch());
  EXPECT_EQ(app.pending_ignore->folder, ids.docs);
  EXPECT_TRUE(app.rows_dirty);
  // Listed now: asked again, it is hidden and changes nothing.
  EXPECT_EQ(answer("remove_and_ignore", {ids.docs, 0}), "hidden");
  // The refused second run must not list "docs" twice.
  EXPECT_FALSE(run("remove_and_ignore", {ids.docs, 0}));
  EXPECT_EQ(app.ignored_paths_by_root["/r"], std::vector<std::string>{"docs"});
}

TEST(IsNodeIgnored, ErrorTextOrListing) {
  SnapshotHandle handle = SnapshotHandle::make("/r");
  Ids ids = fill(**handle.write());
  {
    // `docs` now has an error that is not the ignored one, so it must still count as not ignored.
    // The block ends the write lock before the frame is built.
    auto write = handle.write();
    (*write)->set_error(ids.docs, "User Ignored!");  // not the exact text
  }
  RenderContext app;
  ASSERT_TRUE(install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), "/r",
                               handle, false));
  // `docs` is listed only under /s. The frame shows /r, so that listing must not count.
  const std::map<std::string, std::vector<std::string>> ignored{{"/r", {"listed"}}, {"/s", {"docs"}}};
  std::shared_ptr<ViewFrame> view = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(view);
  EXPECT_EQ(is_node_ignored(*view, {ids.old, 0}, ignored), IgnoreAnswer::ignored);
  EXPECT_EQ(is_node_ignored(*view, {ids.listed, 0}, ignored), IgnoreAnswer::ignored);
  EXPECT_EQ(is_node_ignored(*view, {ids.docs, 0}, ignored), IgnoreAnswer::not_ignored);
  // With no lists at all, the error text is enough.
  EXPECT_EQ(is_node_ignored(*view, {ids.old, 0}, {}), IgnoreAnswer::ignored);
  // Three ways to have no node: the empty key, a source without a snapshot (only slot 0 is
  // installed here), and an id past the end of the tree.
  EXPECT_EQ(is_node_ignored(*view, empty_node_key, ignored), IgnoreAnswer::no_node);
  EXPECT_EQ(is_node_ignored(*view, {ids.old, 1}, ignored), IgnoreAnswer::no_node);
  EXPECT_EQ(is_node_ignored(*view, {1000, 0}, ignored), IgnoreAnswer::no_node);
}

// Ignore, then stop ignoring, on a scanned folder: the contents leave the
// snapshot and come back from disk. Stop ignoring runs while the view holds
// the snapshot's read lock, as a menu or a view calls it, and a writer
// waits for that lock: the lock prefers writers, so a second read lock
// would wait for the writer, which waits for the view.
TEST(IgnoreRoundTrip, StopIgnoringRescansTheFolderFromDisk) {
  l10n::set_ui_language("en-US");
  testing::TempFolder dir;
  dir.folder("keep");
  dir.folder("keep/inner");
  dir.file("keep/inner/b", "bb");
  dir.file("keep/a", "alpha");
  RenderContext app;
  app.auto_save.after_scanning = AfterScan::Never;
  testing::JobPump pump{app};
  ui::testing::HeadlessUi h;
  SnapshotHandle handle = SnapshotHandle::make(dir.path());
  ASSERT_TRUE(scan_path(dir.path(), handle, nullptr, nullptr));
  ASSERT_TRUE(install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), dir.path(),
                               handle, false));
  app.session.scanning = false;
  // The same name under another root, which must survive when the entry for this root is removed.
  app.ignored_paths_by_root["/elsewhere"] = {"keep"};
  // Looked up once and used to the end: the folder keeps its id when its contents are dropped and
  // scanned again.
  const NodeId keep = *(*handle.read())->node_for_full_path(dir / "keep");
  // Takes a read lock of its own, so it is called only where no frame is held.
  auto children = [&] { return (*handle.read())->children(keep).size(); };
  auto commands = snapshot_node_commands();
  auto run = [&](size_t index) {
    // The frame, and its read lock, end when the lambda returns, which leaves the lock free for
    // the pending step's write.
    std::shared_ptr<ViewFrame> view = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    NodeCommandContext c{app, *view, NodeKey{keep, 0}};
    return commands[index]->run(c, h.ui());
  };

  // Declared outside the block on purpose: the destructor of a future from std::async waits for
  // its thread. If the ASSERT in the block returns early, the frame goes first and the writer can
  // finish.
  std::future<bool> writer_done;
  ASSERT_TRUE(run(1));  // remove_and_ignore
  pending_ignore_step(app);
  EXPECT_EQ(children(), 0u);
  EXPECT_EQ(app.ignored_paths_by_root[dir.path()], std::vector<std::string>{"keep"});

  {
    std::shared_ptr<ViewFrame> view = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    ASSERT_TRUE(view);
    std::promise<void> writer_started;
    // launch::async forces a thread of its own; a deferred task would not start before get(), and
    // no writer would be waiting.
    writer_done = std::async(std::launch::async, [&] {
      writer_started.set_value();
      auto write = handle.try_write_for(10s);
      return write.has_value() && write->has_value();
    });
    writer_started.get_future().wait();
    std::this_thread::sleep_for(100ms);  // the writer is waiting by now
    // The writer gives up after 10 s, so a second read lock taken by the command would stall for
    // nearly that long. The 5 s limit tells the two cases apart.
    const auto before = std::chrono::steady_clock::now();
    NodeCommandContext c{app, *view, NodeKey{keep, 0}};
    ASSERT_TRUE(commands[2]->run(c, h.ui()));  // remove_ignore
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  }
  // The frame is gone by now, so the writer gets its lock within its 10 s.
  EXPECT_TRUE(writer_done.get());
  // Its last entry removed, the root's list disappears as a whole instead of staying behind empty.
  EXPECT_FALSE(app.ignored_paths_by_root.contains(dir.path()));
  EXPECT_EQ(app.ignored_paths_by_root["/elsewhere"], std::vector<std::string>{"keep"});
  // The command only starts the rescan; the pump carries it to its end.
  EXPECT_TRUE(app.session.scan_running());
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_FALSE(app.session.scan_running());
  // The direct children `inner` and `a`; the file inside `inner` is not counted.
  EXPECT_EQ(children(), 2u);
  EXPECT_FALSE(app.status_error) << *app.status_error;
}

}  // namespace
}  // namespace qv
