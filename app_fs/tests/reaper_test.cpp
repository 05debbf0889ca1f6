// The reaper frees what it is handed on its own thread, never on the
// caller's, and only what nobody else still holds; the node list cache
// hands it the entries it lets go.

#include "app_fs/view_model/reaper.hpp"

#include "app_fs/view_model/node_list_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Records the thread its destructor runs on.
struct Payload {
  std::mutex* mutex;
  std::vector<std::thread::id>* freed_on;
  Payload(std::mutex* m, std::vector<std::thread::id>* on) : mutex(m), freed_on(on) {}
  Payload(const Payload&) = delete;
  ~Payload() {
    std::lock_guard lock(*mutex);
    freed_on->push_back(std::this_thread::get_id());
  }
};

struct Freed {
  std::mutex mutex;
  std::vector<std::thread::id> on;
  std::shared_ptr<Payload> make() { return std::make_shared<Payload>(&mutex, &on); }
  size_t count() {
    std::lock_guard lock(mutex);
    return on.size();
  }
  bool none_on(std::thread::id id) {
    std::lock_guard lock(mutex);
    return std::find(on.begin(), on.end(), id) == on.end();
  }
};

bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(Reaper, FreesTheLastReferenceOnItsOwnThread) {
  Freed freed;
  Reaper reaper;
  reaper.release(freed.make());
  // The reaper counts an object once its destructor has returned, so the
  // count may trail the destructor's own record by a moment.
  ASSERT_TRUE(wait_for([&] { return freed.count() == 1 && reaper.freed() == 1u; }));
  EXPECT_TRUE(freed.none_on(std::this_thread::get_id()));
  // A reference still held elsewhere only loses the reaper's count.
  std::shared_ptr<Payload> kept = freed.make();
  reaper.release(kept);
  reaper.release(nullptr);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(freed.count(), 1u);
  EXPECT_EQ(kept.use_count(), 1);
}

TEST(Reaper, ItsEndFreesWhatIsQueuedOffTheCallingThread) {
  Freed freed;
  {
    Reaper reaper;
    for (int i = 0; i < 100; ++i) reaper.release(freed.make());
  }
  EXPECT_EQ(freed.count(), 100u);
  EXPECT_TRUE(freed.none_on(std::this_thread::get_id()));
}

TEST(NodeListCache, ALetGoEntryIsFreedOffTheCallingThread) {
  // The cache only holds its entries: a payload stands for the row list.
  struct Case {
    const char* what;
    void (*let_go)(NodeListCache&);
  } cases[] = {
      {"cleared", [](NodeListCache& c) { c.clear(); }},
      {"replaced", [](NodeListCache& c) { c.set_rows(nullptr); }},
      {"ended with the cache", [](NodeListCache&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Freed freed;
    {
      NodeListCache cache;
      std::shared_ptr<Payload> payload = freed.make();
      cache.set_rows(std::shared_ptr<const NodeRowList>(payload, reinterpret_cast<const NodeRowList*>(payload.get())));
      payload.reset();  // the cache holds the last reference
      c.let_go(cache);
    }
    ASSERT_TRUE(wait_for([&] { return freed.count() == 1; }));
    EXPECT_TRUE(freed.none_on(std::this_thread::get_id()));
  }
}

}  // namespace
}  // namespace qv
