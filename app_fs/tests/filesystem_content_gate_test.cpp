// Content reads wait at the application's filesystem gate behind a job
// that writes the folder they read.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app_fs/content_work/filesystem_content_gate.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// Carries statuses from the thread of the pass to the test thread. All of them are kept, so one
// that arrives before the test starts to wait is still found.
struct StatusLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<std::string>> seen;
  void add(std::optional<std::string> s) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(s));
    changed.notify_all();
  }
  bool wait_for(const std::string& status) {
    std::unique_lock lock(mutex);
    // Gives up after 10 seconds and returns false, so a status that never comes fails the test
    // instead of hanging it.
    return changed.wait_for(lock, 10s, [&] {
      return std::find(seen.begin(), seen.end(), std::optional<std::string>(status)) != seen.end();
    });
  }
};

class GatedContentPass : public ::testing::Test {
 protected:
  void SetUp() override {
    t.folder("d");
    t.file("d/f", "contents");
    ASSERT_TRUE(scan_path(t.path(), handle, nullptr, nullptr));
  }
  // A job that writes the folder, registered and running.
  FilesystemJobGuard writer() {
    FilesystemJobRequest request;
    request.claims.push_back({FilesystemAccess::Write, t / "d"});
    FilesystemJobGuard guard = FilesystemGate::register_job(gate, std::move(request));
    // Registering alone does not hold the folder; the claim must also be acquired. It lasts as
    // long as the returned guard.
    EXPECT_TRUE(*FilesystemGate::try_acquire(guard));
    return guard;
  }
  ContentPassResult run(std::shared_ptr<TaskControl> control) {
    // The options hold only a pointer to this local gate, so it must live until the pass returns.
    FilesystemContentGate content_gate(gate);
    ContentPassOptions options;
    options.lanes = 1;
    options.gate = &content_gate;
    options.control = std::move(control);
    options.on_status = [this](std::optional<std::string> s) { statuses.add(std::move(s)); };
    ContentTarget target;
    target.snapshot = handle;
    return run_content_pass({target}, content_mode::full, std::move(options));
  }

  TempFolder t;
  // Uses the folder's path, so `t` has to be declared before it.
  SnapshotHandle handle = SnapshotHandle::make(t.path());
  std::shared_ptr<FilesystemGate> gate = std::make_shared<FilesystemGate>();
  StatusLog statuses;
};

TEST_F(GatedContentPass, AReadWaitsUntilTheWriterEnds) {
  // Held in an optional so that the test can release the claim before the end of the scope.
  std::optional<FilesystemJobGuard> held = writer();
  ContentPassResult result;
  std::thread pass([&] { result = run(std::make_shared<TaskControl>()); });
  // Seeing this status first proves that the read was really held back when the writer ends.
  ASSERT_TRUE(statuses.wait_for("task-waiting-filesystem"));
  held.reset();
  pass.join();
  EXPECT_EQ(result.stats.full_observations, 1u);
  EXPECT_FALSE(result.cancelled);
}

TEST_F(GatedContentPass, CancellingEndsTheWait) {
  // This guard lives to the end of the test, so only the cancel can end the wait.
  FilesystemJobGuard held = writer();
  auto control = std::make_shared<TaskControl>();
  ContentPassResult result;
  std::thread pass([&] { result = run(control); });
  ASSERT_TRUE(statuses.wait_for("task-waiting-filesystem"));
  control->cancel();
  pass.join();
  EXPECT_TRUE(result.cancelled);
  // A cancelled wait is not reported as a failure of the gate.
  EXPECT_FALSE(result.gate_failed);
  EXPECT_EQ(result.stats.full_observations, 0u);
}

}  // namespace
}  // namespace qv
