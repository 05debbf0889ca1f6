#include "app_fs/retried_step.hpp"

#include <memory>
#include <utility>

#include "app_fs/job_queue.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

void run_or_retry(RenderContext& context, RetriedStep step) {
  if (step(context, false)) return;
  retry_on_later_frames(context, std::move(step));
}

void retry_on_later_frames(RenderContext& context, RetriedStep step) {
  context.repaint->request_repaint_after(kRetryDelay);
  context.state.get_or_create<JobQueue>().queue_ui_job(
      [step = std::move(step)](RenderContext& ctx, const JobFrame& frame) mutable {
        if (step(ctx, true)) return false;
        frame.repaint->request_repaint_after(kRetryDelay);
        return true;
      });
}

}  // namespace qv
