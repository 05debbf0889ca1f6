// The drive list of the root rows: listed on the worker's thread, never
// waited for, one listing at a time, a changed list asks for a frame.

#include "app_fs/view_model/drive_list_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

struct CountingRepaint : RepaintRequester {
  std::atomic<int> asked{0};
  void request_repaint() override { ++asked; }
  void request_repaint_after(std::chrono::nanoseconds) override { ++asked; }
};

// A lister that hangs (as on an unanswering network mount) until released.
struct HangingLister {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> calls{0};
  std::thread::id ran_on;
  std::vector<DriveInfo> answer;
  std::vector<DriveInfo> list() {
    ++calls;
    std::unique_lock lock(mutex);
    ran_on = std::this_thread::get_id();
    cv.wait(lock, [&] { return released; });
    return answer;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    cv.notify_all();
  }
};

DriveInfo drive(std::string path) {
  DriveInfo d;
  d.path = std::move(path);
  return d;
}

template <class Done>
bool wait_for(Done done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(DriveListWorker, AHangingListingNeverHoldsTheCaller) {
  HangingLister lister;
  lister.answer = {drive("/"), drive("/mnt/net")};
  auto repaint = std::make_shared<CountingRepaint>();
  DriveListWorker worker([&] { return lister.list(); }, 5s);
  const auto t0 = DriveListWorker::Clock::now();
  EXPECT_TRUE(worker.drives(t0, repaint)->empty());  // nothing listed yet
  ASSERT_TRUE(wait_for([&] { return lister.calls == 1; }));
  // While it hangs: the last (empty) list at once, and no second listing.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(worker.drives(t0 + 10s * (i + 1), repaint)->empty());
  EXPECT_TRUE(worker.listing());
  EXPECT_EQ(lister.calls, 1);
  lister.release();
  ASSERT_TRUE(wait_for([&] { return !worker.listing(); }));
  EXPECT_NE(lister.ran_on, std::this_thread::get_id());
  EXPECT_EQ(*worker.drives(t0 + 40s, repaint), lister.answer);
  EXPECT_EQ(repaint->asked, 1);
}

TEST(DriveListWorker, ListsAgainAfterTheIntervalAndAsksForAFrameOnlyOnChange) {
  std::mutex mutex;
  std::vector<DriveInfo> mounted{drive("/")};
  std::atomic<int> calls{0};
  DriveListWorker worker(
      [&] {
        ++calls;
        std::lock_guard lock(mutex);
        return mounted;
      },
      5s);
  auto repaint = std::make_shared<CountingRepaint>();
  const auto t0 = DriveListWorker::Clock::now();
  worker.drives(t0, repaint);
  ASSERT_TRUE(wait_for([&] { return calls == 1 && !worker.listing(); }));
  EXPECT_EQ(repaint->asked, 1);
  // Within the interval nothing is listed; after it the same list asks for
  // no frame, a new mount does.
  EXPECT_EQ(*worker.drives(t0 + 4s, repaint), mounted);
  EXPECT_EQ(calls, 1);
  worker.drives(t0 + 5s, repaint);
  ASSERT_TRUE(wait_for([&] { return calls == 2 && !worker.listing(); }));
  EXPECT_EQ(repaint->asked, 1);
  {
    std::lock_guard lock(mutex);
    mounted.push_back(drive("/media/usb"));
  }
  worker.drives(t0 + 10s, repaint);
  ASSERT_TRUE(wait_for([&] { return calls == 3 && !worker.listing(); }));
  EXPECT_EQ(repaint->asked, 2);
  EXPECT_EQ(worker.drives(t0 + 11s, repaint)->size(), 2u);
}

}  // namespace
}  // namespace qv
