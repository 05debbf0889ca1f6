#pragma once
// The JobQueue: the one road between background work and the interface.
//
// It holds the completion channel (unbounded; every completion worker gets
// a sender), the pending UI jobs, the newest generation per job name and
// the worker threads it started. The interface thread's logic step calls
// drain_completions and then poll_ui_jobs every frame.
//
// Generations: begin_job(name) returns a number, one counter across all
// names, and records it as the newest of that name. A completion is
// current when, at the moment the logic step receives it, it has no name
// or its generation is still the newest of its name; otherwise it is
// stale and runs with is_current false (it decides what that means).
//
// Worker threads are never detached: spawn_worker keeps each one, finished
// ones are joined during drain_completions (they have ended, so this does
// not wait), and join_workers waits for the rest when the window closes
// (after their cancel flags were set).
//
// Interface thread only, except senders cloned out of it, which any
// thread may use. A StateMap resource, created on first use.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_fs/jobs/job_message.hpp"
#include "app_fs/jobs/ui_job.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

class JobQueue {
 public:
  JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;
  // Joins the workers still running (see join_workers).
  ~JobQueue();

  // The next generation, recorded as the newest of `name` (a static text).
  uint64_t begin_job(std::string_view name);
  // The newest generation of `name`, if any job of that name was begun.
  std::optional<uint64_t> newest(std::string_view name) const;
  // Whether a message would be judged current now.
  bool is_current(const JobMessage& message) const;

  // A sender for one worker.
  JobSender sender() const { return sender_; }

  void queue_ui_job(UiJob job);
  // Requests a repaint, then queues a FutureJob polling `future` with a
  // waker on `repaint`.
  template <class T>
  void queue_future_job(const std::shared_ptr<RepaintRequester>& repaint, JobFuture<T> future,
                        JobContinuation<T> continuation) {
    repaint->request_repaint();
    queue_ui_job(make_future_job<T>(std::move(future), JobWaker(repaint), std::move(continuation)));
  }

  // Receives every waiting message without waiting, judges each, then runs
  // them in arrival order. True when any arrived (the caller then requests
  // one repaint). Completions may begin jobs and queue UI jobs; a job begun
  // here makes only later-received messages stale. Also joins finished
  // workers.
  bool drain_completions(RenderContext& context);
  // Calls each pending UI job once, in order; those answering true stay,
  // after any jobs queued meanwhile.
  void poll_ui_jobs(RenderContext& context, const JobFrame& frame);

  // Starts a worker thread running `body` and keeps it until joined.
  // Throws std::system_error when the platform refuses the thread (then
  // nothing runs and `body` is destroyed).
  void spawn_worker(UniqueFunction<void()> body);
  // How spawn_worker makes a thread: std::thread unless replaced. Tests stand
  // in for a platform that refuses threads with a start that throws
  // std::system_error.
  using ThreadStart = UniqueFunction<std::thread(UniqueFunction<void()> run)>;
  void set_thread_start(ThreadStart start) { thread_start_ = std::move(start); }
  // Workers that have not been joined yet (finished ones count until the
  // next drain_completions or join_workers).
  size_t worker_count() const { return workers_.size(); }
  size_t pending_ui_jobs() const { return pending_.size(); }
  // Waits for every worker to end. Set the cancel flags of running work
  // first: workers without one (loads, saves, deletions) end on their own.
  void join_workers();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void join_finished_workers();

  JobSender sender_;
  JobReceiver receiver_;
  std::vector<UiJob> pending_;
  std::unordered_map<std::string_view, uint64_t> newest_;
  uint64_t next_generation_ = 0;
  std::vector<Worker> workers_;
  ThreadStart thread_start_;
};

}  // namespace qv
