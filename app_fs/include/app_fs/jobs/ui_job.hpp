#pragma once
// UI jobs: small steps the JobQueue calls once per frame on the interface
// thread until they answer that they are done. Two kinds are built here:
// the FutureJob, which waits for a future (a native dialog's answer) and
// then runs its continuation, and the ProgressPoller of polled workers
// (progress_poller.hpp).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/tasks/task_record.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// What a UI job sees of the toolkit in one frame: the frame's monotonic
// time and the repaint requests of the window.
struct JobFrame {
  MonotonicTime now;
  std::shared_ptr<RepaintRequester> repaint;
};

// True: call again next frame; false: done (the job is then destroyed).
using UiJob = UniqueFunction<bool(RenderContext& context, const JobFrame& frame)>;

// The waker handed to a FutureJob's future: waking asks for a frame, in
// which the job polls its future again. Copies share the window's handle.
class JobWaker {
 public:
  explicit JobWaker(std::shared_ptr<RepaintRequester> repaint) : repaint_(std::move(repaint)) {}
  // Requests a repaint and gives up this waker's handle.
  void wake() {
    if (std::shared_ptr<RepaintRequester> r = std::exchange(repaint_, nullptr)) r->request_repaint();
  }
  void wake_by_ref() const {
    if (repaint_) repaint_->request_repaint();
  }

 private:
  std::shared_ptr<RepaintRequester> repaint_;
};

// A future as a FutureJob polls it: none while pending, then the value
// once (it is not polled again). It may keep a copy of the waker to wake
// the window when its answer arrives from another thread.
template <class T>
using JobFuture = UniqueFunction<std::optional<T>(const JobWaker& waker)>;
template <class T>
using JobContinuation = UniqueFunction<void(RenderContext& context, T output)>;

// A UiJob that polls `future` every frame, woken or not, and once it is
// ready runs `continuation` with its output and is done.
template <class T>
UiJob make_future_job(JobFuture<T> future, JobWaker waker, JobContinuation<T> continuation) {
  return [future = std::move(future), waker = std::move(waker), continuation = std::move(continuation)](
             RenderContext& context, const JobFrame&) mutable {
    std::optional<T> output = future(waker);
    if (!output) return true;
    auto run = std::exchange(continuation, nullptr);
    run(context, std::move(*output));
    return false;
  };
}

}  // namespace qv
