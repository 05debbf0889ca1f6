/*
 * Drives the job queue frame by frame and checks how background results get back to the interface.
 * Results arrive in two ways: as completions sent through the queue's sender, each told whether
 * its generation is still the newest begun under its name, and as UI jobs polled once a frame
 * until they return false. In a frame, completions are applied before the UI jobs are polled. The
 * completion worker and the progress poller build on these two ways. The queue lives in the render
 * context's state, and the pump supplies the frames, the clock and a record of repaint requests,
 * so the tests decide when anything is handed over.
 */
#include "app_fs/jobs/job_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/progress_poller.hpp"
#include "app_fs/render_context.hpp"
#include "qvtest/job_pump.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

class JobQueueTest : public ::testing::Test {
 protected:
  RenderContext context;
  testing::JobPump pump{context};
  // Creates the queue on first use, so a test that checks for its absence must look it up with get
  // instead.
  JobQueue& queue() { return context.state.get_or_create<JobQueue>(); }

  // Sends a completion that records (label, is_current) into `applied`.
  void send(std::optional<std::string_view> name, uint64_t generation, std::string label) {
    // The null repaint means that sending asks for no frame, so a repaint counted later comes from
    // applying the completions.
    send_job_completion(
        queue().sender(), name, generation,
        [this, label](RenderContext&, bool current) { applied.emplace_back(label, current); }, nullptr);
  }
  std::vector<std::pair<std::string, bool>> applied;
};

TEST_F(JobQueueTest, CompletionsAreJudgedByTheNewestGenerationOfTheirName) {
  struct Case {
    const char* what;
    std::vector<std::string_view> begun;  // job names begun, in order (generations 0, 1, …)
    std::vector<std::pair<std::optional<std::string_view>, uint64_t>> sent;
    std::vector<bool> current;
  };
  // In the first case the two scans get generations 0 and 1. The completion with 1 arrives first
  // and is current; the one with 0 is stale although it comes last, because the verdict compares
  // generations and not arrival.
  const Case cases[] = {
      {"a second scan makes the first stale, whatever the arrival order",
       {"scan", "scan"},
       {{"scan", 1}, {"scan", 0}},
       {true, false}},
      {"no name is always current", {}, {{std::nullopt, 42}}, {true}},
      {"a name never begun is stale", {"snapshot_load"}, {{"scan", 0}}, {false}},
      {"another name does not make it stale",
       {"scan", "snapshot_load"},
       {{"scan", 0}, {"snapshot_load", 1}},
       {true, true}},
  };
  for (const Case& c : cases) {
    // A fresh context for each case makes the generations start at 0 again, which the expected
    // numbers rely on.
    RenderContext ctx;
    JobQueue& q = ctx.state.get_or_create<JobQueue>();
    uint64_t expected_generation = 0;
    for (std::string_view name : c.begun) EXPECT_EQ(q.begin_job(name), expected_generation++) << c.what;
    std::vector<bool> seen;
    for (auto [name, generation] : c.sent)
      send_job_completion(
          q.sender(), name, generation, [&seen](RenderContext&, bool current) { seen.push_back(current); }, nullptr);
    EXPECT_TRUE(q.drain_completions(ctx)) << c.what;
    EXPECT_EQ(seen, c.current) << c.what;
  }
  // Generations count across names: the newest scan stays 0.
  JobQueue& q = queue();
  // One counter serves all names, so the load takes 1. A completion must be compared with the
  // newest generation of its own name; against the last number given out, the running scan would
  // look stale.
  EXPECT_EQ(q.begin_job("scan"), 0u);
  EXPECT_EQ(q.begin_job("snapshot_load"), 1u);
  EXPECT_EQ(q.newest("scan"), 0u);
}

// The verdicts of a batch are settled before its first handler runs. Here c begins generation 1
// while it is applied, yet d, sent with generation 0, still counts as current because it was
// received together with c. Only e, received a frame later, is compared with 1 and found stale.
TEST_F(JobQueueTest, TheVerdictIsTakenWhenReceivedInArrivalOrder) {
  uint64_t first = queue().begin_job("scan");
  send("scan", first, "a");
  send(std::nullopt, 0, "b");
  // Applied in the next frame, in order; a scan begun by the first one
  // judges only messages received later.
  send_job_completion(
      queue().sender(), "scan", first,
      [this](RenderContext& ctx, bool current) {
        applied.emplace_back("c", current);
        ctx.state.get_or_create<JobQueue>().begin_job("scan");
      },
      nullptr);
  send("scan", first, "d");
  uint64_t before = pump.repaint().now_requests();
  EXPECT_TRUE(pump.run_frame());
  EXPECT_EQ(pump.repaint().now_requests(), before + 1);  // one repaint for all of them
  EXPECT_EQ(applied, (std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", true}, {"c", true}, {"d", true}}));
  send("scan", first, "e");
  pump.run_frame();
  EXPECT_EQ(applied.back(), std::pair(std::string("e"), false));
  // With nothing left to apply, the frame reports false.
  EXPECT_FALSE(pump.run_frame());
}

// An idle frame may look for a queue but must not create one.
TEST_F(JobQueueTest, NoQueueIsCreatedByTheLogicStep) {
  pump.run_frame();
  EXPECT_EQ(context.state.get<JobQueue>(), nullptr);
}

// The first job is polled in frames 1, 2 and 3 and then dropped, since its counter reaches 3. A
// job queued from inside a poll waits for the next frame and is polled there before the jobs that
// were kept.
TEST_F(JobQueueTest, UiJobsQueuedWhilePollingComeNextFrameAheadOfKeptOnes) {
  std::vector<std::string> polled;
  int kept_polls = 0;
  queue().queue_ui_job([&](RenderContext&, const JobFrame&) {
    polled.push_back("kept");
    return ++kept_polls < 3;
  });
  queue().queue_ui_job([&](RenderContext& ctx, const JobFrame&) {
    polled.push_back("spawner");
    ctx.state.get_or_create<JobQueue>().queue_ui_job([&](RenderContext&, const JobFrame&) {
      polled.push_back("new");
      return false;
    });
    return false;
  });
  // A completion that queues a UI job: polled in the same frame.
  send_job_completion(
      queue().sender(), std::nullopt, 0,
      [&](RenderContext& ctx, bool) {
        ctx.state.get_or_create<JobQueue>().queue_ui_job([&](RenderContext&, const JobFrame&) {
          polled.push_back("from completion");
          return false;
        });
      },
      nullptr);
  pump.run_frame();
  EXPECT_EQ(polled, (std::vector<std::string>{"kept", "spawner", "from completion"}));
  polled.clear();
  pump.run_frame();
  EXPECT_EQ(polled, (std::vector<std::string>{"new", "kept"}));
  polled.clear();
  pump.run_frame();
  pump.run_frame();
  // Two frames but one entry: the third poll returns false, so the fourth frame finds no job.
  EXPECT_EQ(polled, (std::vector<std::string>{"kept"}));
}

TEST_F(JobQueueTest, FutureJobPollsEveryFrameAndRunsItsContinuationOnce) {
  int polls = 0;
  std::optional<JobWaker> kept_waker;
  std::vector<std::optional<std::string>> outputs;
  uint64_t before = pump.repaint().now_requests();
  queue().queue_future_job<std::optional<std::string>>(
      context.repaint,
      [&](const JobWaker& waker) -> std::optional<std::optional<std::string>> {
        kept_waker = waker;
        if (++polls < 3) return std::nullopt;
        return std::optional<std::string>("/chosen");
      },
      [&](RenderContext&, std::optional<std::string> path) { outputs.push_back(path); });
  EXPECT_EQ(pump.repaint().now_requests(), before + 1);  // queueing asks for a frame
  // More frames than needed: polls 1 and 2 are pending, poll 3 is ready, and the last two frames
  // must neither poll nor run the continuation again.
  for (int i = 0; i < 5; ++i) pump.run_frame();
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(outputs, std::vector<std::optional<std::string>>{"/chosen"});
  EXPECT_EQ(queue().pending_ui_jobs(), 0u);
  uint64_t woken = pump.repaint().now_requests();
  kept_waker->wake_by_ref();
  kept_waker->wake();
  kept_waker->wake();  // released by the first wake: nothing more
  // One request from wake_by_ref, which keeps the waker, and one from the first wake, which gives
  // it up. Both work although the job has already finished.
  EXPECT_EQ(pump.repaint().now_requests(), woken + 2);
}

// A sender may outlive its queue. The completion's closure must then be destroyed and not kept,
// which the shared pointer shows: its count goes back to 1 once the copy in the closure is gone.
TEST_F(JobQueueTest, CompletionSentAfterTheQueueIsGoneIsReleasedUnrun) {
  auto held = std::make_shared<int>(0);
  bool ran = false;
  JobSender sender;
  {
    RenderContext ctx;
    sender = ctx.state.get_or_create<JobQueue>().sender();
  }
  testing::RecordingRepaint repaint;
  send_job_completion(
      sender, "scan", 0, [held, &ran](RenderContext&, bool) { ran = true; }, &repaint);
  EXPECT_FALSE(ran);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(repaint.now_requests(), 1u);  // requested all the same
}

TEST_F(JobQueueTest, CompletionWorkerDeliversResultOrStopText) {
  struct Case {
    const char* what;
    std::function<int()> body;
    std::variant<int, std::string> expected;
  };
  // A thrown std::exception hands over its text; any other thrown value gives the same general
  // text, as the int 42 does here.
  const Case cases[] = {
      {"result", [] { return 7; }, 7},
      {"a stop with a text", []() -> int { throw std::runtime_error("disk on fire"); }, std::string("disk on fire")},
      {"a stop without one", []() -> int { throw 42; }, std::string("worker panicked")},
  };
  for (const Case& c : cases) {
    std::optional<WorkerResult<int>> got;
    uint64_t generation = queue().begin_job("scan");
    spawn_completion_worker<int>(queue(), "scan", generation, context.repaint, c.body,
                                 [&](RenderContext&, bool current, WorkerResult<int> result) {
                                   EXPECT_TRUE(current);
                                   got = std::move(result);
                                 });
    // The handler writes to a local of this iteration by reference, so it must have run before the
    // iteration ends.
    ASSERT_TRUE(pump.run_until_idle()) << c.what;
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
}

// Polled workers: what the handler sees, poll by poll.
struct Poll {
  size_t messages;
  WorkerOutcome::Kind outcome;
  bool operator==(const Poll&) const = default;
};

TEST_F(JobQueueTest, ProgressPollerHandsOverEightAtATimeAndTheEndLast) {
  using K = WorkerOutcome::Kind;
  struct Case {
    const char* what;
    int messages;
    bool panic;
    std::vector<Poll> polls;
  };
  // A poll that takes a full eight reports the worker as running, even if nothing is left behind
  // it. So 20 messages end with a poll of 4, while 16 need a third, empty poll to report the end.
  const Case cases[] = {
      {"20 messages", 20, false, {{8, K::running}, {8, K::running}, {4, K::finished}}},
      {"16 messages", 16, false, {{8, K::running}, {8, K::running}, {0, K::finished}}},
      {"no message", 0, false, {{0, K::finished}}},
      {"no message, stopped", 0, true, {{0, K::panicked}}},
  };
  for (const Case& c : cases) {
    std::vector<Poll> polls;
    std::string panic_text;
    // Read before the worker starts, so that the wait below counts the requests of this case
    // alone.
    uint64_t base = pump.repaint().now_requests();
    start_polled_worker<int>(
        queue(), context.repaint, pump.clock().now(),
        [&c](ProgressSender<int>& sender) {
          for (int i = 0; i < c.messages; ++i) sender.send(i);
          if (c.panic) throw std::runtime_error("stopped");
        },
        [&](RenderContext&, std::vector<int> messages, WorkerOutcome outcome) {
          polls.push_back({messages.size(), outcome.kind});
          panic_text = outcome.panic_text;
        });
    // The first poll comes once the worker has ended: one repaint per
    // message and one after its end.
    while (pump.repaint().now_requests() < base + c.messages + 1) std::this_thread::yield();
    ASSERT_TRUE(pump.run_until_idle()) << c.what;
    EXPECT_EQ(polls, c.polls) << c.what;
    EXPECT_EQ(panic_text, c.panic ? "stopped" : "") << c.what;
  }
}

// Feeds the poller through a channel by hand, without a thread, so that the clock alone decides
// when it receives. A frame that comes before the poll is due takes nothing and asks for a repaint
// after the time that remains.
TEST_F(JobQueueTest, ProgressPollerWaitsThroughRepaintsAfter) {
  std::vector<int> got;
  auto [tx, rx] = make_unbounded_channel<int>();
  auto slot = std::make_shared<WorkerPanicState>();
  MonotonicTime start = pump.clock().now();
  queue().queue_ui_job(make_progress_poller<int>(
      rx, slot, start + 100ms,
      [&](RenderContext&, std::vector<int> m, WorkerOutcome) { got.insert(got.end(), m.begin(), m.end()); }));
  tx.send(1);
  pump.run_frame();  // 100 ms early: nothing received, a repaint in 100 ms
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(pump.repaint().after_requests().back(), 100ms);
  pump.clock().advance(100ms);
  pump.run_frame();
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_EQ(pump.repaint().after_requests().back(), kProgressPollInterval);
  tx.send(2);
  pump.clock().advance(40ms);
  pump.run_frame();
  // The frame comes 40 ms into the interval and 110 ms remain, so the interval is 150 ms. The 2
  // stays in the channel until then.
  EXPECT_EQ(pump.repaint().after_requests().back(), 110ms);
  EXPECT_EQ(got.size(), 1u);
  // Closing the channel lets the poller end, but the message still waiting in it has to be handed
  // over first.
  tx.close();
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace qv
