// The search thread's body over run_search: one answer through the reply,
// a frame asked for only when the answer is still wanted; a superseded
// (cancelled) search gives no output and asks for nothing; an answer
// nobody reads any more is dropped without harm.

#include <gtest/gtest.h>

#include "app_fs/search/search_state.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

class Counting final : public RepaintRequester {
 public:
  void request_repaint() override { ++count; }
  void request_repaint_after(std::chrono::nanoseconds) override { ++count; }
  int count = 0;
};

SearchJob job_over(const SnapshotHandle& handle, std::string query) {
  SearchJob job;
  job.request.query = std::move(query);
  job.snapshots = {SnapshotCollection::Entry{0, handle, "/r"}};
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  job.reply = std::make_shared<SearchReply>();
  job.repaint = std::make_shared<Counting>();
  return job;
}

SnapshotHandle tree() {
  auto s = std::make_unique<Snapshot>("/r");
  test::file(*s, "docs/report", 3);
  test::file(*s, "docs/other", 4);
  return SnapshotHandle(std::move(s));
}

TEST(SearchThreadBody, AnswersOnceAndAsksForAFrame) {
  SnapshotHandle h = tree();
  SearchJob job = job_over(h, "rep");
  auto reply = job.reply;
  auto repaint = std::static_pointer_cast<Counting>(job.repaint);
  search_thread_body(std::move(job));
  auto answer = reply->try_receive();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer);
  ASSERT_TRUE((*answer)->matches);
  EXPECT_EQ((*answer)->matches->size(), 1u);
  EXPECT_EQ(repaint->count, 1);
  EXPECT_FALSE(reply->try_receive());  // taken once
}

TEST(SearchThreadBody, ASupersededSearchIsCancelledAndASendNobodyReadsIsIgnored) {
  SnapshotHandle h = tree();
  SearchJob job = job_over(h, "rep");
  job.cancel->store(true);
  auto reply = job.reply;
  auto repaint = std::static_pointer_cast<Counting>(job.repaint);
  search_thread_body(std::move(job));
  auto answer = reply->try_receive();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);  // no output
  EXPECT_EQ(repaint->count, 0);

  // The interface dropped its end before the answer came: the send goes nowhere.
  SearchJob dropped = job_over(h, "other");
  std::weak_ptr<SearchReply> gone = dropped.reply;
  std::thread worker([job = std::move(dropped)]() mutable { search_thread_body(std::move(job)); });
  worker.join();
  EXPECT_TRUE(gone.expired());
}

TEST(SearchThreadBody, FindsTheFocusedRowAmongTheMatches) {
  auto s = std::make_unique<Snapshot>("/r");
  const NodeId report = test::file(*s, "docs/report", 3);
  const NodeId inside = test::file(*s, "reports/a", 4);
  const NodeId other = test::file(*s, "docs/other", 5);
  SnapshotHandle h(std::move(s));
  struct Case {
    const char* name;
    std::optional<NodeKey> focused;
    std::optional<NodeKey> lands_on;
  };
  const Case cases[] = {
      {"a match", NodeKey{report, 0}, NodeKey{report, 0}},
      // A flat list: a matched folder does not stand in for its files.
      {"inside a matched folder", NodeKey{inside, 0}, std::nullopt},
      {"nothing of its path matches", NodeKey{other, 0}, std::nullopt},
      {"a slot no search covers", NodeKey{report, 3}, std::nullopt},
      {"no focus given", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchJob job = job_over(h, "rep");
    job.focused = c.focused;
    auto reply = job.reply;
    search_thread_body(std::move(job));
    auto answer = reply->try_receive();
    ASSERT_TRUE(answer && *answer);
    const SearchResult& r = **answer;
    ASSERT_EQ(r.matches->size(), 2u);
    EXPECT_EQ(r.focused, c.focused);
    ASSERT_EQ(r.focus_row.has_value(), c.lands_on.has_value());
    if (c.lands_on) {
      EXPECT_EQ(r.focus_row->first, *c.lands_on);
      EXPECT_EQ((*r.matches)[r.focus_row->second], *c.lands_on);
    }
  }
}

}  // namespace
}  // namespace qv
