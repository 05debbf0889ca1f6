// Steps the interface starts on the current snapshot while a writer holds
// it (a scan's update step, a classification pass): each is put off, not
// dropped, and goes on in a later frame once the snapshot is free.
#include <gtest/gtest.h>

#include <functional>

#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/location_actions.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "app_fs/view/zoom.hpp"
#include "fssnap/scanner.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Scans a small real folder into a snapshot and opens it as source 0 of the context, so that a
// test can hold the same snapshot for writing while the interface tries to use it. The pump is
// declared after the context it refers to and is therefore destroyed before it.
class InterfaceStepsTest : public ::testing::Test {
 public:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    context.auto_save.after_scanning = AfterScan::Never;
    tree.folder("d");
    tree.file("d/a", "alpha");
    // The archive is packed before the scan so that the snapshot has a node for it. This needs the
    // zip program on the test machine.
    ASSERT_EQ(testing::run_command("cd " + tree.path() + " && zip -qr in.zip d").status, 0);
    snapshot = SnapshotHandle::make(tree.path());
    ASSERT_TRUE(scan_path(tree.path(), snapshot, nullptr, nullptr));
    (*snapshot.write())->mark_saved();
    d = node("d");
    a = node("d/a");
    zip = node("in.zip");
    context.session.snapshots.emplace();
    // This path is how the sidebar case finds the snapshot among the open ones; the two spellings
    // must stay equal.
    context.session.snapshots->insert({0, snapshot, tree / "saved.fssz", true});
    context.session.snapshots->active = 0;
  }
  // The read guard and the lookup are dereferenced unchecked, so call this only while no writer
  // holds the snapshot and for paths that exist in the tree.
  NodeId node(std::string_view path) { return *(*snapshot.read())->lookup_path(path); }
  NodeId d = 0, a = 0, zip = 0;  // looked up before any hold

  testing::TempFolder tree;
  SnapshotHandle snapshot;
  RenderContext context;
  testing::JobPump pump{context};
};

TEST_F(InterfaceStepsTest, StepsMetByABusySnapshotGoOnOnceItIsFree) {
  struct Case {
    const char* what;
    std::function<void(InterfaceStepsTest&)> step;
    std::function<bool(InterfaceStepsTest&)> done;
  };
  // The cases share one context and run in order, so each step sets the focus it starts from, and
  // each done condition must be false before its step has run.
  const Case cases[] = {
      {"zoom out from a focused file",
       [](InterfaceStepsTest& t) {
         t.context.tree_focus = NodeKey{t.a, 0};
         zoom_out_one_level(t.context);
       },
       [](InterfaceStepsTest& t) { return t.context.tree_focus == NodeKey{t.d, 0}; }},
      {"show an open snapshot from the sidebar",
       [](InterfaceStepsTest& t) {
         t.context.tree_focus = NodeKey{t.d, 0};
         SidebarEntryRef entry;
         entry.kind = SidebarEntryRef::saved_file;
         const std::string path = t.tree / "saved.fssz";
         entry.path = path;
         show_location_in_view(t.context, entry);
       },
       [](InterfaceStepsTest& t) { return t.context.tree_focus == NodeKey{kRootId, 0}; }},
      {"scan an archive node",
       [](InterfaceStepsTest& t) { start_scan_task(t.context, t.zip); },
       [](InterfaceStepsTest& t) { return t.context.session.archive_target.has_value(); }},
      {"rescan a folder",
       [](InterfaceStepsTest& t) { rescan_folder_action(t.context, t.d); },
       [](InterfaceStepsTest& t) {
         // The install kind alone would prove little, because the loop below does not reset it; a
         // scan must be running as well.
         return t.context.session.scan_running() && t.context.session.install_kind == InstallKind::rescan;
       }},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends the hold before the frame is run. Inside it the step can only be put
      // off, and one frame afterwards has to be enough to carry it out.
      testing::WriteHold busy(snapshot, 5s);
      c.step(*this);
      EXPECT_FALSE(c.done(*this)) << c.what << ": not while the snapshot is busy";
      EXPECT_FALSE(context.status_error) << c.what << ": a miss is no refusal";
    }
    pump.run_frame();
    EXPECT_TRUE(c.done(*this)) << c.what;
    // Let the scan started by a step end before the next case takes its hold on the same snapshot.
    ASSERT_TRUE(pump.run_until_idle()) << c.what;
    // Cleared so that what this case left behind cannot satisfy the next case's condition.
    context.session.scanning = false;
    context.session.archive_target.reset();
  }
}

}  // namespace
}  // namespace qv
