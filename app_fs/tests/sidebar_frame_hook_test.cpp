// The sidebar's per-frame hook under a fake clock with fake workers (run
// at once by the injected spawner, so no thread outlives a test): the open
// panel, the drive listing's timing and identity, and the queue of loads
// and scans.

#include "app_fs/sidebar/sidebar_frame_hook.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_fs/jobs/snapshot_starters.hpp"
#include "qvtest/job_pump.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

DriveInfo drive(std::string path) {
  DriveInfo d;
  d.path = std::move(path);
  return d;
}

// Runs the worker's body before returning: its result is ready at once and
// there is no thread to join.
std::thread run_inline(std::function<void()> body) {
  body();
  return std::thread();
}

std::thread refuse_thread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class SidebarFrameHook : public ::testing::Test {
 protected:
  void SetUp() override {
    SidebarState& s = state();
    s.snapshot_files.lister = [](const std::optional<std::string>&) { return std::vector<SnapshotFileEntry>{}; };
    s.snapshot_files.spawn = run_inline;
    s.spawn = run_inline;
    // The fake owns what it touches (a worker may outlive its owner).
    s.drive_lister = [listings = listings, next = next_drives] {
      ++*listings;
      return *next;
    };
    SidebarStarters starters;
    starters.load = [this](RenderContext& c, std::string path, bool add) {
      clear_sidebar_notices(c);  // as the real starters do
      started.push_back("load " + path + (add ? " add" : ""));
      c.current_task = CurrentTask{path, nullptr, add, false};
    };
    starters.scan = [this](RenderContext& c, std::string path, bool add) {
      clear_sidebar_notices(c);
      started.push_back("scan " + path + (add ? " add" : ""));
      c.session.scanning = true;
    };
    ctx.state.insert(std::move(starters));
    sidebar_on_start(ctx);
  }
  SidebarState& state() { return ctx.state.get_or_create<SidebarState>(); }
  void frame() { sidebar_frame_hook(ctx, now); }

  RenderContext ctx;
  testing::JobPump pump{ctx};
  MonotonicTime now{};
  std::shared_ptr<std::atomic<int>> listings = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::vector<DriveInfo>> next_drives =
      std::make_shared<std::vector<DriveInfo>>(std::vector<DriveInfo>{drive("/"), drive("/home")});
  std::vector<std::string> started;
};

TEST_F(SidebarFrameHook, KeepsThePanelOpenWhileNothingIsLoaded) {
  ctx.show_drives_panel = false;
  ctx.file_operation_marker = eject_file_operation;
  frame();
  EXPECT_TRUE(ctx.show_drives_panel);
}

TEST_F(SidebarFrameHook, DriveListingTimingAndIdentity) {
  // on_start started the first listing without recording its start.
  EXPECT_TRUE(state().drive_thread.running());
  EXPECT_FALSE(state().drive_last_spawn);
  frame();  // collects it and starts the next at once
  ASSERT_EQ(state().drives->size(), 2u);
  auto first = state().drives;
  EXPECT_EQ(state().drive_last_spawn, now);
  now += 500ms;
  frame();  // the same drives: the list keeps its identity; 0.5 s: no new start
  EXPECT_EQ(state().drives, first);
  EXPECT_FALSE(state().drive_thread.running());
  EXPECT_EQ(listings->load(), 2);
  now += 499ms;
  frame();
  EXPECT_FALSE(state().drive_thread.running());
  now += 1ms;
  *next_drives = {drive("/home"), drive("/")};  // the same drives in another order
  frame();
  EXPECT_TRUE(state().drive_thread.running());
  frame();
  EXPECT_NE(state().drives, first);
  EXPECT_EQ((*state().drives)[0].path, "/home");
  // A clock reading earlier than the last start starts nothing.
  now -= 10s;
  frame();
  EXPECT_FALSE(state().drive_thread.running());
}

TEST_F(SidebarFrameHook, EjectionStopsEverythingButTheOpenPanel) {
  ctx.file_operation_marker = eject_file_operation;
  state().pending_requests.push_back({PendingSidebarRequest::scan, "/a"});
  frame();
  EXPECT_TRUE(state().drive_thread.running());  // not collected
  EXPECT_TRUE(started.empty());
  ctx.file_operation_marker = no_file_operation;
  frame();
  EXPECT_EQ(started, (std::vector<std::string>{"scan /a add"}));
}

TEST_F(SidebarFrameHook, AGroupOfThreeFoldersScansAllThree) {
  for (const char* p : {"/f1", "/f2", "/f3"}) state().pending_requests.push_back({PendingSidebarRequest::scan, p});
  frame();
  EXPECT_EQ(started, (std::vector<std::string>{"scan /f1 add"}));
  EXPECT_EQ(state().pending_requests.size(), 2u);  // put back after the starter emptied the queue
  frame();  // the scan runs: the gate is closed
  EXPECT_EQ(started.size(), 1u);
  ctx.session.scanning = false;
  ctx.file_operation_marker = 1;  // a copy runs: still closed for scans
  frame();
  EXPECT_EQ(started.size(), 1u);
  ctx.file_operation_marker = no_file_operation;
  frame();
  ctx.session.scanning = false;
  frame();
  EXPECT_EQ(started, (std::vector<std::string>{"scan /f1 add", "scan /f2 add", "scan /f3 add"}));
  EXPECT_TRUE(state().pending_requests.empty());
}

TEST_F(SidebarFrameHook, LoadsWaitForTheirPathAndTheCurrentTask) {
  state().pending_requests.push_back({PendingSidebarRequest::load, "/s/a.fssz"});
  state().pending_requests.push_back({PendingSidebarRequest::load, "/s/b.fssz"});
  ctx.current_task = CurrentTask{"/s/other.fssz", nullptr, false, false};
  frame();
  EXPECT_TRUE(started.empty());
  ctx.current_task.reset();
  frame();
  EXPECT_EQ(started, (std::vector<std::string>{"load /s/a.fssz"}));  // nothing loaded: replace
  // A user action empties the queue.
  clear_sidebar_notices(ctx);
  EXPECT_TRUE(state().pending_requests.empty());
}

TEST_F(SidebarFrameHook, AQueuedLoadOfALoadedFileIsDropped) {
  ctx.session.snapshots.emplace();
  ctx.session.snapshots->insert(SnapshotCollection::Entry(1, SnapshotHandle::make("/r"), "/s/a.fssz"));
  state().pending_requests.push_back({PendingSidebarRequest::load, "/s//a.fssz"});
  state().pending_requests.push_back({PendingSidebarRequest::load, "/s/b.fssz"});
  uint64_t repaints = pump.repaint().now_requests();
  frame();
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(state().pending_requests.size(), 1u);
  EXPECT_GT(pump.repaint().now_requests(), repaints);
  frame();
  EXPECT_EQ(started, (std::vector<std::string>{"load /s/b.fssz add"}));  // beside the loaded one
}

TEST_F(SidebarFrameHook, AFailedDriveThreadIsRetriedASecondLater) {
  frame();
  state().spawn = refuse_thread;
  now += 1s;
  frame();  // collects, then the start fails: logged, the list stays
  EXPECT_FALSE(state().drive_thread.running());
  EXPECT_EQ(state().drives->size(), 2u);
  state().spawn = run_inline;
  now += 1s;
  frame();
  EXPECT_TRUE(state().drive_thread.running());
  EXPECT_EQ(listings->load(), 3);  // the refused start listed nothing
}

}  // namespace
}  // namespace qv
