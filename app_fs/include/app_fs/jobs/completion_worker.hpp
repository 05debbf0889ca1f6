#pragma once
// The standard completion worker: a thread of the JobQueue runs the job's
// body, and whatever the body produced (or the text of its abnormal stop)
// travels in one completion to the interface thread, followed by a repaint
// request. The body owns the job's inputs; they are released on the worker
// thread before the completion is sent, so a FilesystemJobGuard among them
// unregisters the job first.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app_fs/jobs/job_message.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

// What a completion receives: the body's result, or the text of the
// body's abnormal stop ("worker panicked" when it had none).
template <class Output>
using WorkerResult = std::variant<Output, std::string>;

template <class Output>
using WorkerCompletion = UniqueFunction<void(RenderContext& context, bool is_current, WorkerResult<Output> result)>;

// Starts the worker on `queue` (interface thread). `job_name` and
// `generation` are what begin_job gave the starter; `repaint` may be null
// for the jobs that send without one.
template <class Output>
void spawn_completion_worker(JobQueue& queue, std::optional<std::string_view> job_name, uint64_t generation,
                             std::shared_ptr<RepaintRequester> repaint, UniqueFunction<Output()> body,
                             WorkerCompletion<Output> completion) {
  queue.spawn_worker([sender = queue.sender(), job_name, generation, repaint = std::move(repaint),
                      body = std::move(body), completion = std::move(completion)]() mutable {
    std::optional<WorkerResult<Output>> result;
    try {
      result.emplace(std::in_place_index<0>, body());
    } catch (...) {
      result.emplace(std::in_place_index<1>, worker_panic_text(std::current_exception()));
    }
    body = nullptr;
    send_job_completion(
        sender, job_name, generation,
        [completion = std::move(completion), result = std::move(*result)](
            RenderContext& context, bool is_current) mutable { completion(context, is_current, std::move(result)); },
        repaint.get());
  });
}

}  // namespace qv
