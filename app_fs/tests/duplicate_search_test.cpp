// The duplicates view's search, frame by frame with a fake finder: when a
// search starts, which answers are kept, the 250 ms rules, resets and the
// content invalidation; and once with the real finder on a worker.
#include "app_fs/duplicates/duplicate_search.hpp"

#include <gtest/gtest.h>

#include "app_fs/render_context.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/analysis/content_duplicate_scope.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Drives step_duplicate_search by hand: step() builds a frame and hands over a chosen time, the
// fake finder stores each request, and answer() replies through the newest one. An answer takes
// effect only at the next step(), so the time of that step is when the result arrives.
class DuplicateSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The inner scope ends this write guard before frames are built from the same snapshot.
      auto w = snapshot.write();
      test::file(**w, "a/f", 4);
      test::file(**w, "b/f", 4);
    }
    context.session.snapshots.emplace();
    context.session.snapshots->entries.emplace_back(0, snapshot, "/r", true);
    context.session.snapshots->next_source = 1;
    context.session.snapshots->active = 0;
  }
  // One frame of the duplicates view at `at` ms.
  void step(int at) {
    // This time comes from the real clock, while the search sees only start plus `at`. The 250 ms
    // rules therefore run on made-up time and the tests never sleep.
    auto frame = build_view_frame(context, 0, std::chrono::steady_clock::now() + 1s);
    // A fatal failure here returns from step() only; the calling test goes on.
    ASSERT_TRUE(frame);
    // The fake finder does no searching, so requests.size() is the number of searches started so
    // far.
    step_duplicate_search(*frame, context, start + std::chrono::milliseconds(at),
                          [this](RenderContext&, DuplicateRequest r) { requests.push_back(std::move(r)); });
  }
  // The running search answers with its own key and one group, or aborts.
  void answer(bool found = true, std::optional<DuplicateRequestKey> key = std::nullopt) {
    // Needs a stored request, so a step() that started a search must come first.
    DuplicateRequest& r = requests.back();
    if (!found) {
      // An empty optional is the message for an aborted search, which is not the same as a sender
      // that goes away without sending.
      r.result_sender.send(std::nullopt);
      return;
    }
    // A single default group is enough, as the tests only count the groups that were kept.
    std::vector<DuplicateGroup> groups(1);
    r.result_sender.send(DuplicateAnswer{key.value_or(r.key), sum_duplicate_groups(std::move(groups), {0})});
  }
  size_t kept_groups() { return duplicate_search_state(context).groups().groups->size(); }
  size_t repaints() { return pump.repaint().after_requests().size(); }
  // Marks the snapshot as changed without adding a file, which is enough to make a kept result
  // outdated.
  void mutate() { (*snapshot.write())->record_mutation(kRootId); }

  SnapshotHandle snapshot = SnapshotHandle::make("/r");
  RenderContext context;
  // Holds a reference to context, so it must be declared after it and be destroyed before it.
  testing::JobPump pump{context};
  MonotonicTime start = std::chrono::steady_clock::now();
  std::vector<DuplicateRequest> requests;
};

TEST_F(DuplicateSearchTest, UnchangedViewSearchesOnceAndThenRests) {
  step(0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].sources.size(), 1u);
  EXPECT_EQ(requests[0].key.view_text, "/r");
  step(10);
  EXPECT_EQ(requests.size(), 1u) << "one search at a time";
  EXPECT_EQ(pump.repaint().after_requests().back(), 250ms) << "polled while it runs";
  answer();
  step(20);
  EXPECT_EQ(kept_groups(), 1u);
  const size_t seen = repaints();
  // The times lie on both sides of the 250 ms limit, so neither a young nor an old result may
  // start a search or ask for a repaint while nothing has changed.
  for (int t : {30, 600, 5000}) step(t);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(repaints(), seen) << "a current result asks for no repaints";
}

TEST_F(DuplicateSearchTest, SortChangeWhileRunningRestartsWhenItAnswers) {
  step(0);
  context.sort_descending = !context.sort_descending;
  step(10);
  EXPECT_EQ(requests.size(), 1u) << "nothing happens while the search runs";
  answer();
  // This one step takes the answer, drops it because its key has the old order, and starts the
  // next search, without waiting for 250 ms to pass.
  step(20);
  EXPECT_EQ(kept_groups(), 0u) << "the answer was for the old order";
  ASSERT_EQ(requests.size(), 2u) << "a sort change starts at once";
  EXPECT_EQ(requests[1].direction, context.sort_descending ? SortDirection::descending : SortDirection::ascending);
}

TEST_F(DuplicateSearchTest, SnapshotChangesRestartAtMostEvery250msKeepingTheGroups) {
  step(0);
  answer();
  // The result arrives here, so its age counts from 10 and not from the start of the search: at
  // 259 it is 249 ms old and still too young, at 260 it is exactly 250 and the search restarts.
  step(10);
  mutate();
  step(100);
  EXPECT_EQ(requests.size(), 1u) << "the kept result is young";
  EXPECT_EQ(kept_groups(), 1u);
  step(259);
  EXPECT_EQ(requests.size(), 1u);
  step(260);
  ASSERT_EQ(requests.size(), 2u) << "250 ms after the result arrived";
  EXPECT_EQ(kept_groups(), 1u) << "the groups stay shown meanwhile";
  mutate();  // the scan goes on while the search runs: its answer still describes this view
  answer();
  // The second result arrives at 300, so 549 is 249 ms later and 550 is the first moment for a
  // third search. That search is due because the snapshot changed after the second request was
  // made.
  step(300);
  EXPECT_EQ(requests.size(), 2u);
  step(549);
  EXPECT_EQ(requests.size(), 2u);
  step(550);
  EXPECT_EQ(requests.size(), 3u);
}

TEST_F(DuplicateSearchTest, ResetEmptiesAtOnceAndIgnoresTheRunningAnswer) {
  step(0);
  answer();
  step(10);
  mutate();
  // 290 ms after the result of step 10, so the change starts a second search, which is still
  // running when the reset comes.
  step(300);
  ASSERT_EQ(requests.size(), 2u);
  duplicate_search_state(context).reset();
  EXPECT_EQ(kept_groups(), 0u);
  step(310);
  EXPECT_EQ(requests.size(), 2u) << "the running search is left to finish";
  answer();
  step(320);
  EXPECT_EQ(kept_groups(), 0u) << "its answer belongs to the old generation";
  EXPECT_EQ(requests.size(), 3u) << "a new search starts once none runs";
}

TEST_F(DuplicateSearchTest, AbortedSearchWaits250ms) {
  step(0);
  answer(false);
  // The abort is noticed here, so the wait ends at 260 and not at 250.
  step(10);
  EXPECT_EQ(requests.size(), 1u);
  step(259);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(pump.repaint().after_requests().back(), 250ms) << "the view keeps polling";
  step(260);
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(DuplicateSearchTest, FinderThatEndsSilentlyIsSearchedAgain) {
  step(0);
  requests.back().result_sender = {};  // the sending end goes away without a message
  // Unlike an abort, a lost sender brings no wait: the new search starts in the very step that
  // notices it.
  step(10);
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(DuplicateSearchTest, AnswerForAnotherViewIsDiscarded) {
  step(0);
  DuplicateRequestKey other = requests.back().key;
  // Only the text differs from the real key, and that alone is enough to drop the answer.
  other.view_text = "/elsewhere";
  answer(true, other);
  step(10);
  EXPECT_EQ(kept_groups(), 0u);
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(DuplicateSearchTest, ContentRevisionCountsOnlyForTheContentStrategy) {
  // Holds only as long as SetUp adds a/f before the other file.
  const NodeId f = 2;  // a/f
  for (DuplicateStrategy strategy : {DuplicateStrategy::NameAndSize, DuplicateStrategy::Content}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    // Both rounds share one fixture, so the requests and the kept result of the first must go
    // before the second counts from zero.
    requests.clear();
    duplicate_search_state(context).reset();
    context.duplicate_strategy = strategy;
    step(1000);
    answer();
    step(1010);
    ASSERT_EQ(requests.size(), 1u);
    {
      // A read guard is enough to store an observation. It moves the content revision, and the
      // NameAndSize round shows that this alone does not outdate a result found by name.
      auto r = snapshot.read();
      ContentObservation o;
      o.stamp.logical_size = 4;
      (*r)->set_content_observation(f, o);
    }
    // The result is 990 ms old by now, so the 250 ms rule cannot be the reason when no search
    // starts.
    step(2000);
    EXPECT_EQ(requests.size(), strategy == DuplicateStrategy::Content ? 2u : 1u);
    // Only the Content round has a second search open; it is ended here so that none is left
    // running.
    if (strategy == DuplicateStrategy::Content) answer(false);
    step(2010);
  }
}

TEST_F(DuplicateSearchTest, ContentScopeJoinsTheKeyUnderTheContentStrategy) {
  auto scope = std::make_shared<ContentDuplicateScope>();
  scope->add_source(0, 1, 8);
  context.content_scope = scope;
  auto frame = build_view_frame(context, 0, std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(frame);
  // The context holds a scope, but under the default strategy it stays out of the key, so a change
  // of scope cannot outdate such a result.
  EXPECT_FALSE(duplicate_request_key(*frame, context).content_scope);
  context.duplicate_strategy = DuplicateStrategy::Content;
  const DuplicateRequestKey key = duplicate_request_key(*frame, context);
  EXPECT_EQ(key.content_scope, scope);
  EXPECT_EQ(key.strategy, 1);
  ASSERT_EQ(key.stamps.size(), 1u);
  EXPECT_EQ(key.stamps[0].content_observations, (*snapshot.read())->content_revision());
}

TEST_F(DuplicateSearchTest, InvalidationResetsOnlyContentResults) {
  for (DuplicateStrategy strategy : {DuplicateStrategy::NameAndSize, DuplicateStrategy::Content}) {
    SCOPED_TRACE(static_cast<int>(strategy));
    requests.clear();
    context.duplicate_strategy = strategy;
    duplicate_search_state(context).reset();
    step(0);
    answer();
    step(10);
    const uint64_t generation = duplicate_search_state(context).generation;
    invalidate_content_results(context);
    EXPECT_EQ(kept_groups(), strategy == DuplicateStrategy::Content ? 0u : 1u);
    // The comparison adds 1 for Content and 0 for NameAndSize, so the generation moves exactly
    // once or not at all.
    EXPECT_EQ(duplicate_search_state(context).generation, generation + (strategy == DuplicateStrategy::Content));
  }
}

TEST_F(DuplicateSearchTest, CancelSetsTheRunningSearchsFlag) {
  step(0);
  ASSERT_TRUE(requests[0].cancel);
  // The flag is shared with the search state, so a cancel shows through the request that was
  // already handed to the finder.
  EXPECT_FALSE(requests[0].cancel->load());
  cancel_duplicate_search(context);
  EXPECT_TRUE(requests[0].cancel->load());
}

TEST_F(DuplicateSearchTest, RealFinderOnAWorker) {
  auto frame = build_view_frame(context, 0, std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(frame);
  // Without a finder argument the real one is used. The pump then runs its job to the end, and the
  // second step takes the answer.
  step_duplicate_search(*frame, context, start);
  frame.reset();
  ASSERT_TRUE(pump.run_until_idle());
  frame = build_view_frame(context, 0, std::chrono::steady_clock::now() + 1s);
  step_duplicate_search(*frame, context, start + 1ms);
  EXPECT_EQ(kept_groups(), 1u) << "the two files named f of 4 bytes";
  // Two files of 4 bytes waste one copy: 4 * (2 - 1) = 4.
  EXPECT_EQ(duplicate_search_state(context).groups().total_wasted, 4u);
}

}  // namespace
}  // namespace qv
