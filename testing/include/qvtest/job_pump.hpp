#pragma once
// The job system without a window: a RenderContext whose repaints are
// recorded, a fake monotonic clock for the UI jobs, and the logic step's
// job part run frame by frame.
//
//   RenderContext ctx;
//   JobPump pump(ctx);
//   start_something(ctx);           // a starter: begins a job, spawns its worker
//   ASSERT_TRUE(pump.run_until_idle());
//   // the completion has been applied to ctx
//
// Workers are real threads. Between frames run_until_idle waits (in real
// time, bounded) for a repaint request while workers run, and otherwise
// moves the fake clock to the earliest repaint the UI jobs asked for, so
// that pollers come due without sleeping.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/job_steps.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "qvtest/fake_clock.hpp"

namespace qv::testing {

// Records every repaint request; any thread may call it.
class RecordingRepaint final : public RepaintRequester {
 public:
  void request_repaint() override {
    std::lock_guard lock(mutex_);
    ++now_requests_;
    changed_.notify_all();
  }
  void request_repaint_after(std::chrono::nanoseconds delay) override {
    std::lock_guard lock(mutex_);
    after_requests_.push_back(delay);
    changed_.notify_all();
  }

  uint64_t now_requests() const {
    std::lock_guard lock(mutex_);
    return now_requests_;
  }
  std::vector<std::chrono::nanoseconds> after_requests() const {
    std::lock_guard lock(mutex_);
    return after_requests_;
  }
  // All requests so far, of both kinds.
  uint64_t total() const {
    std::lock_guard lock(mutex_);
    return now_requests_ + after_requests_.size();
  }
  // Waits until total() exceeds `seen`, at most `limit`; whether it did.
  bool wait_beyond(uint64_t seen, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return now_requests_ + after_requests_.size() > seen; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint64_t now_requests_ = 0;
  std::vector<std::chrono::nanoseconds> after_requests_;
};

class JobPump {
 public:
  // Installs the recording repaint in `context` and a TaskManager on the
  // fake clock in its StateMap (unless it has one already).
  explicit JobPump(RenderContext& context) : context_(context), repaint_(std::make_shared<RecordingRepaint>()) {
    context_.repaint = repaint_;
    if (!context_.state.get<TaskManager>()) context_.state.insert(TaskManager(clock_.task_clock()));
  }
  JobPump(const JobPump&) = delete;
  JobPump& operator=(const JobPump&) = delete;
  // Joins the workers still running, so that none outlives the test.
  ~JobPump() {
    if (JobQueue* queue = context_.state.get<JobQueue>()) queue->join_workers();
  }

  FakeClock& clock() { return clock_; }
  RecordingRepaint& repaint() { return *repaint_; }
  TaskManager& tasks() { return context_.state.get_or_create<TaskManager>(); }

  // The job part of one logic step: completions applied (one repaint when
  // any arrived), then the UI jobs polled. True when a completion arrived.
  bool run_frame() {
    ++frames_;
    return run_job_steps(context_, clock_.now());
  }
  uint64_t frames() const { return frames_; }

  // Runs frames until no worker runs, no UI job waits and a frame received
  // nothing. False when `frame_limit` frames or `deadline` of real time
  // passed first.
  bool run_until_idle(uint64_t frame_limit = 10000, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    auto give_up = std::chrono::steady_clock::now() + deadline;
    uint64_t fake_streak = 0;
    for (uint64_t n = 0; n < frame_limit; ++n) {
      bool quiet_before = idle_queue();
      size_t afters_before = repaint_->after_requests().size();
      bool received = run_frame();
      // Taken after the frame: a UI job asking for a later repaint in this
      // frame is no sign of a worker's progress, and counting it would spin
      // through the frame limit while a slow worker has not yet started.
      uint64_t seen = repaint_->total();
      if (quiet_before && !received && idle_queue()) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      JobQueue* queue = context_.state.get<JobQueue>();
      if (queue && queue->worker_count() > 0) {
        repaint_->wait_beyond(seen, std::chrono::milliseconds(50));
        continue;
      }
      // Only UI jobs left: move the clock to the earliest repaint they asked for.
      std::vector<std::chrono::nanoseconds> afters = repaint_->after_requests();
      if (afters.size() > afters_before) {
        clock_.advance(*std::min_element(afters.begin() + static_cast<long>(afters_before), afters.end()));
        // A poller may wait on something outside (a child process) while
        // asking for a later frame: the fake clock alone would spin through
        // the frame limit before it ends, so a long run of such frames also
        // yields real time.
        if (received)
          fake_streak = 0;
        else if (++fake_streak > 64)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else
        // A UI job that waits on something outside (a child process) asks
        // for no later frame: give it real time instead of spinning through
        // the frame limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  bool idle_queue() {
    JobQueue* queue = context_.state.get<JobQueue>();
    return !queue || (queue->worker_count() == 0 && queue->pending_ui_jobs() == 0);
  }

  RenderContext& context_;
  FakeClock clock_;
  std::shared_ptr<RecordingRepaint> repaint_;
  uint64_t frames_ = 0;
};

}  // namespace qv::testing
