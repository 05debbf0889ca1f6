/*
 * Checks on a worker thread whether a path is a folder and calls `then` only if it is. Worker and
 * queued job share one atomic byte: the worker stores its answer and asks for a repaint, and the
 * job's poll reads it.
 */
#include "app_fs/desktop/folder_check.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"

namespace qv {
namespace {

enum : uint8_t { kPending = 0, kFolder = 1, kOther = 2 };

}  // namespace

void when_folder_exists(RenderContext& context, std::string path, UniqueFunction<void(RenderContext&)> then) {
  auto answer = std::make_shared<std::atomic<uint8_t>>(kPending);
  JobQueue& jobs = context.state.get_or_create<JobQueue>();
  try {
    jobs.spawn_worker([path = std::move(path), answer, repaint = context.repaint] {
      // stat follows links, so a link to a folder counts as a folder; a failed stat gives kOther.
      struct stat st {};
      const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      answer->store(folder ? kFolder : kOther, std::memory_order_release);
      repaint->request_repaint();
    });
  } catch (const std::system_error&) {
    // Without a worker the byte would stay kPending forever, so no polling job is queued.
    return;
  }
  jobs.queue_future_job<bool>(
      context.repaint,
      [answer](const JobWaker&) -> std::optional<bool> {
        const uint8_t state = answer->load(std::memory_order_acquire);
        if (state == kPending) return std::nullopt;
        return state == kFolder;
      },
      [then = std::move(then)](RenderContext& ctx, bool folder) mutable {
        if (folder) then(ctx);
      });
}

}  // namespace qv
