// The drive eject from a waiting request to its end: the job waits for the
// filesystem gate and for the sidebar's drive work, always fails here with
// its fixed message, and a close of the window waits for it.

#include "quorvan2/drive_eject.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "quorvan2/shell_frame_logic.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

// One eject with its window, application state and job pump. The pump is built on app, so app has
// to be declared before it. The drive is the path of a temporary folder, so no real device is
// touched.
struct Eject {
  HeadlessUi h;
  RenderContext app;
  testing::JobPump pump{app};
  testing::TempFolder dir;
  std::string drive = dir.path();

  // One frame of the window step, then the job part of the logic step.
  void frame(bool close_requested = false) {
    // The flag is written in each frame, so a close request lasts for one frame unless the caller
    // passes true again.
    h.frame([&](ui::UiContext& ui) {
      ui.viewport_state().close_requested = close_requested;
      pending_shell_requests(app, ui);
    });
    // Runs after the window step, so an eject that ends in this part is seen by the window step
    // only in the next frame.
    pump.run_frame();
  }
  // Frames until the eject has ended (bounded).
  bool run_to_end() {
    // The state exists from the start of an eject until its end, so its absence is the end
    // condition. The frame count keeps an eject that hangs from blocking the test run: the result
    // is then false.
    for (int i = 0; i < 2000 && app.state.get<EjectState>(); ++i) {
      frame();
      if (app.state.get<EjectState>()) pump.repaint().wait_beyond(pump.repaint().total(), std::chrono::milliseconds(5));
    }
    return app.state.get<EjectState>() == nullptr;
  }
  struct Card {
    std::string label;
    TaskOutcome outcome = TaskOutcome::running;
    std::optional<std::string> last_issue;
  };
  // Copies the wanted fields while the task lock is held, so the card can be used after the lock
  // is gone. A missing task fails the test without ending it and gives an empty card, whose
  // outcome is still running.
  Card task(std::string_view name) {
    auto lock = pump.tasks().lock();
    for (const TaskRecord& t : lock.tasks())
      if (t.name == name) return Card{t.label, t.outcome, t.last_issue};
    ADD_FAILURE() << "no task " << name;
    return {};
  }
};

TEST(DriveEject, EndsAsAFailedTaskWithThePlatformsMessage) {
  struct Case {
    std::optional<std::string> expected_volume;
    std::string_view message;
  };
  // Without an expected volume the eject gets as far as the unsupported message. With "usb-1234"
  // the temporary folder does not match that volume, and the other message comes instead.
  for (const Case& c : {Case{std::nullopt, eject_unsupported}, Case{"usb-1234", eject_volume_changed}}) {
    Eject e;
    start_drive_eject(e.app, e.drive, c.expected_volume);
    // Set by the start itself, before the first frame, so file commands are blocked from that
    // moment.
    EXPECT_EQ(e.app.file_operation_marker, eject_file_operation);
    ASSERT_TRUE(e.run_to_end());
    const Eject::Card t = e.task("side-eject-drive");
    EXPECT_EQ(t.label, e.drive);
    EXPECT_EQ(t.outcome, TaskOutcome::failed);
    EXPECT_EQ(t.last_issue, std::string(c.message));
    EXPECT_EQ(e.app.status_error, std::string(c.message));
    EXPECT_EQ(e.app.file_operation_marker, no_file_operation) << "the file commands are available again";
  }
}

TEST(DriveEject, WaitsForAWriterOnTheDriveAndForTheSidebarsDriveWork) {
  Eject e;
  std::filesystem::create_directory(e.drive + "/sub");
  FilesystemJobRequest writing;
  // The claim is on a folder below the drive, not on the drive itself, so the gate has to compare
  // by path prefix for the eject to wait.
  writing.claims.push_back({FilesystemAccess::Write, e.drive + "/sub"});
  std::optional<FilesystemJobGuard> writer =
      FilesystemGate::register_job(filesystem_gate(e.app.state), std::move(writing));
  // The writer must hold the gate before the eject asks for it; otherwise the eject could go first
  // and the test would show nothing.
  ASSERT_TRUE(FilesystemGate::try_acquire(*writer).value_or(false));
  SidebarState& sidebar = e.app.state.get_or_create<SidebarState>();
  // The second obstacle: it keeps the eject pending in the window step, before it reaches the gate
  // at all.
  sidebar.availability.busy = true;

  start_drive_eject(e.app, e.drive, std::nullopt);
  for (int i = 0; i < 3; ++i) e.frame();
  ASSERT_NE(e.app.state.get<EjectState>(), nullptr);
  EXPECT_TRUE(e.app.state.get<EjectState>()->pending) << "not started while the sidebar checks its locations";
  EXPECT_FALSE(e.pump.repaint().after_requests().empty());
  // A pending eject asks for another frame after 100 ms, so it notices the end of the sidebar's
  // work even when no input arrives.
  EXPECT_EQ(e.pump.repaint().after_requests().back(), std::chrono::milliseconds(100));

  sidebar.availability.busy = false;
  e.frame();
  ASSERT_NE(e.app.state.get<EjectState>(), nullptr);
  EXPECT_FALSE(e.app.state.get<EjectState>()->pending) << "started in the first frame after";
  // Twenty frames with 2 ms between them, at least 40 ms, give a job that ignored the writer time
  // to end and be caught.
  for (int i = 0; i < 20; ++i) {
    e.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_NE(e.app.state.get<EjectState>(), nullptr) << "the job waits for the writer under the mount path";
  // Destroying the guard gives the claim back, which lets the eject run.
  writer.reset();
  ASSERT_TRUE(e.run_to_end());
  EXPECT_EQ(e.task("side-eject-drive").last_issue, std::string(eject_unsupported));
}

TEST(DriveEject, AWindowCloseWaitsForTheEjectThenCloses) {
  Eject e;
  e.app.state.get_or_create<SidebarState>().availability.busy = true;  // holds the job back
  start_drive_eject(e.app, e.drive, std::nullopt);
  // Only this frame carries the close request. The later frames pass false, so the "close" at the
  // end comes from the request having been remembered.
  e.frame(true);
  EXPECT_EQ(e.h.viewport().requests, (std::vector<std::string>{"cancel close"}));
  e.app.state.get_or_create<SidebarState>().availability.busy = false;
  ASSERT_TRUE(e.run_to_end());
  // The eject ends in the job part of the last frame, after that frame's window step, so one more
  // frame is needed to send the close.
  e.frame();
  EXPECT_EQ(e.h.viewport().requests, (std::vector<std::string>{"cancel close", "close"}))
      << "closed once the eject ended, without another request";
  e.frame();
  EXPECT_EQ(e.h.viewport().requests.size(), 2u) << "closed once";
}

TEST(DriveEject, StaleCompletionsAreDroppedAndOpenFilesGetTheirOwnCard) {
  Eject e;
  start_drive_eject(e.app, e.drive, std::nullopt);
  // The last argument tells whether the completion belongs to the current eject. With false,
  // neither the state nor the status error may change.
  finish_eject_job(e.app, EjectFailure{"old", std::nullopt}, false);
  ASSERT_NE(e.app.state.get<EjectState>(), nullptr) << "a completion of an older eject changes nothing";
  EXPECT_FALSE(e.app.status_error);

  // The completion is handed in directly, without frames, so the test can choose the failure. A
  // list of open files adds a diagnostics task, which the pump then runs to its end.
  finish_eject_job(e.app, EjectFailure{"busy drive", std::vector<std::string>{e.drive + "/open.txt"}}, true);
  EXPECT_EQ(e.app.state.get<EjectState>(), nullptr);
  EXPECT_EQ(e.app.status_error, "busy drive");
  ASSERT_TRUE(e.pump.run_until_idle());
  const Eject::Card diagnostics = e.task("task-eject-diagnostics");
  EXPECT_EQ(diagnostics.label, e.drive);
  EXPECT_EQ(diagnostics.outcome, TaskOutcome::completed);

  start_drive_eject(e.app, e.drive, std::nullopt);
  // No failure means success: the state goes and the marker is reset, just as after a failure.
  finish_eject_job(e.app, std::nullopt, true);
  EXPECT_EQ(e.app.state.get<EjectState>(), nullptr);
  EXPECT_EQ(e.app.file_operation_marker, no_file_operation);
}

}  // namespace
}  // namespace qv
