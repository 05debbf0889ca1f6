// A node command chosen from the menu or the palette while a writer holds
// the snapshot (a scan's step, a classification pass) is not dropped: it
// runs on a later frame, for the node focused when it was chosen.
#include <gtest/gtest.h>

#include "command_fakes.hpp"
#include "fstree/snapshot.hpp"
#include "fsviews/view_modes.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ActivateMenuEntry, ANodeCommandMetByABusySnapshotRunsOnALaterFrame) {
  testing::MenuFixture m;
  testing::JobPump pump{m.app};
  auto& copy = m.add_node("copy_path");
  SnapshotHandle snapshot = SnapshotHandle::make("/r");
  NodeId file = 0;
  {
    auto w = snapshot.write();
    file = (*w)->add_file_node(*(*w)->names().intern("a"), kRootId, 1, 0, 0, false, 1, std::nullopt);
  }
  m.app.session.snapshots.emplace();
  m.app.session.snapshots->insert({0, snapshot, "/r", true});
  m.app.session.snapshots->active = 0;
  install_view_frame_builder(m.app.state);
  m.app.gui = std::shared_ptr<ui::UiContext>(std::shared_ptr<void>(), &m.h.ui());

  m.app.tree_focus = NodeKey{file, 0};
  {
    testing::WriteHold busy(snapshot, 5s);
    EXPECT_TRUE(testing::activate(m, ui::MenuAction::node("copy_path"))) << "taken, to run later";
    EXPECT_EQ(copy.runs, 0);
  }
  pump.run_frame();
  EXPECT_EQ(copy.runs, 1);

  // The focus moved on while it waited: the command is not run elsewhere.
  {
    testing::WriteHold busy(snapshot, 5s);
    EXPECT_TRUE(testing::activate(m, ui::MenuAction::node("copy_path")));
    m.app.tree_focus = NodeKey{kRootId, 0};
  }
  pump.run_frame();
  EXPECT_EQ(copy.runs, 1);
  EXPECT_EQ(m.app.state.get<JobQueue>()->pending_ui_jobs(), 0u);
}

}  // namespace
}  // namespace qv
