// The availability check of folder locations: the polled worker on real
// folders, the start rules under a fake clock.

#include "app_fs/sidebar/location_availability.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

class LocationAvailabilityTest : public ::testing::Test {
 protected:
  AvailabilityState& a() { return ctx.state.get_or_create<SidebarState>().availability; }
  void check() { start_availability_check(ctx, files, favorites, pump.clock().now()); }
  std::optional<bool> result(const std::string& p) {
    auto it = a().results.find(p);
    return it == a().results.end() ? std::nullopt : std::optional<bool>(it->second);
  }

  testing::TempFolder dir;
  RenderContext ctx;
  testing::JobPump pump{ctx};
  std::vector<SnapshotFileEntry> files;
  std::vector<std::string> favorites;
};

TEST_F(LocationAvailabilityTest, PathsOfACheck) {
  SnapshotFileEntry folder, whole, again;
  folder.metadata.root_path = "/data";
  whole.metadata.root_path = "/media/usb";
  whole.is_drive_root = true;  // its drive's presence comes from the drive list
  again.metadata.root_path = "/data";
  EXPECT_EQ(availability_paths({folder, whole, again}, {"/home/u", "/data", "/x\xff"}),
            (std::vector<std::string>{"/data", "/home/u", "/x\xEF\xBF\xBD"}));
}

TEST_F(LocationAvailabilityTest, ReportsExistenceAndCountsChanges) {
  std::string there = dir.folder("there");
  std::string later = dir / "later";
  std::string link = dir / "dangling";
  std::filesystem::create_symlink(dir / "nowhere", link);
  std::string invalid = dir / "bad\xff";
  std::filesystem::create_directory(invalid);  // exists, but its text does not
  favorites = {there, later, link, invalid};
  check();
  EXPECT_TRUE(a().busy);
  EXPECT_EQ(a().revision, 0u);  // new paths enter as absent without a revision
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_FALSE(a().busy);
  EXPECT_EQ(result(there), true);
  EXPECT_EQ(result(later), false);
  EXPECT_EQ(result(link), false);
  EXPECT_EQ(result(invalid), std::nullopt);
  EXPECT_EQ(result(dir / "bad\xEF\xBF\xBD"), false);
  EXPECT_EQ(a().revision, 1u);

  std::filesystem::create_directory(later);
  // The pump's clock moved with the poller; 2 s count from the last start.
  pump.clock().advance(*a().last_check + 1999ms - pump.clock().now());
  check();  // too early
  EXPECT_FALSE(a().busy);
  pump.clock().advance(1ms);
  check();
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(result(later), true);
  EXPECT_EQ(a().revision, 2u);  // only the changed value counts

  pump.clock().advance(2s);
  favorites.clear();
  check();  // nothing to check: the results empty, no thread
  EXPECT_TRUE(a().results.empty());
  EXPECT_FALSE(a().busy);
  EXPECT_EQ(ctx.state.get_or_create<JobQueue>().worker_count(), 0u);
}

TEST_F(LocationAvailabilityTest, OneCheckAtATime) {
  favorites = {dir.path()};
  check();
  ASSERT_TRUE(a().busy);
  pump.clock().advance(5s);
  size_t repaints = pump.repaint().after_requests().size();
  MonotonicTime started = *a().last_check;
  check();  // running: only the 2 s repaint
  EXPECT_EQ(*a().last_check, started);
  EXPECT_GT(pump.repaint().after_requests().size(), repaints);
  ASSERT_TRUE(pump.run_until_idle());
  check();  // finished, and 2 s since the previous start: starts at once
  EXPECT_TRUE(a().busy);
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(LocationAvailabilityTest, ARefusedThreadLeavesNoCheckRunning) {
  favorites = {dir.path()};
  JobQueue& queue = ctx.state.get_or_create<JobQueue>();
  queue.set_thread_start([](UniqueFunction<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  check();  // logged; no worker, no poller
  EXPECT_FALSE(a().busy);
  EXPECT_EQ(queue.worker_count(), 0u);
  EXPECT_EQ(queue.pending_ui_jobs(), 0u);
  EXPECT_EQ(result(dir.path()), false);
  queue.set_thread_start(nullptr);
  pump.clock().advance(1s);
  check();  // the next check keeps the 2 s rule
  EXPECT_FALSE(a().busy);
  pump.clock().advance(1s);
  check();
  EXPECT_TRUE(a().busy);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(result(dir.path()), true);
}

TEST_F(LocationAvailabilityTest, ResultsForUnknownPathsAreIgnored) {
  a().results.emplace("/known", false);
  apply_location_availability(ctx, {{"/unknown", true}, {"/known/", true}, {"/known", true}}, WorkerOutcome{});
  EXPECT_EQ(result("/known"), true);
  EXPECT_EQ(result("/unknown"), std::nullopt);
  EXPECT_EQ(a().revision, 1u);
  a().busy = true;
  apply_location_availability(ctx, {}, WorkerOutcome{WorkerOutcome::Kind::panicked, "boom"});
  EXPECT_FALSE(a().busy);
}

}  // namespace
}  // namespace qv
