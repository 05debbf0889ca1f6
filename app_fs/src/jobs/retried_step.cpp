/*
 * Runs a step at once and, if it reports that it could not finish, queues it as a UI job that
 * tries it again on later frames until it returns true. The step's bool argument is false on that
 * first try and true on the queued ones. Steps retried in the same frame share one read deadline,
 * kept in the state, so several waiting steps cannot each add a full wait to the frame.
 */
#include "app_fs/jobs/retried_step.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

void run_or_retry(RenderContext& context, RetriedStep step) {
  if (step(context, false)) return;
  retry_on_later_frames(context, std::move(step));
}

namespace {

// The frame whose put-off steps are being tried, and how long their reads
// may wait in it together.
struct RetryFrame {
  MonotonicTime frame;
  std::chrono::steady_clock::time_point deadline;
};

class SharedReadDeadline {
 public:
  explicit SharedReadDeadline(std::chrono::steady_clock::time_point deadline) {
    detail::interface_read_deadline = deadline;
  }
  // Clears the deadline instead of restoring an earlier one, so these scopes must not be nested.
  ~SharedReadDeadline() { detail::interface_read_deadline.reset(); }
  SharedReadDeadline(const SharedReadDeadline&) = delete;
  SharedReadDeadline& operator=(const SharedReadDeadline&) = delete;
};

}  // namespace

void retry_on_later_frames(RenderContext& context, RetriedStep step) {
  context.repaint->request_repaint_after(kRetryDelay);
  context.state.get_or_create<JobQueue>().queue_ui_job(
      [step = std::move(step)](RenderContext& ctx, const JobFrame& frame) mutable {
        RetryFrame& budget = ctx.state.get_or_create<RetryFrame>();
        // The first step retried in a frame sets the deadline; those after it see the same
        // frame.now and get only what is left of the wait.
        if (budget.frame != frame.now) budget = {frame.now, std::chrono::steady_clock::now() + kInterfaceReadWait};
        bool done = false;
        {
          SharedReadDeadline shared(budget.deadline);
          done = step(ctx, true);
        }
        // The job's result is the reverse of the step's: false ends the job, true keeps it for
        // another frame.
        if (done) return false;
        frame.repaint->request_repaint_after(kRetryDelay);
        return true;
      });
}

}  // namespace qv
