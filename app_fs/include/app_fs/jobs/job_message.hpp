#pragma once
// What a completion worker hands back: one JobCompletion, carried by one
// JobMessage over the JobQueue's channel and applied on the interface
// thread (job_queue.hpp).

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/app/repaint_requester.hpp"
#include "fsutils/bounded_channel.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// Job names: the keys under which the JobQueue records the newest start.
// Every scan kind is "scan", so any newer scan makes older scans stale.
namespace job_name {
inline constexpr std::string_view scan = "scan";
inline constexpr std::string_view snapshot_load = "snapshot_load";
inline constexpr std::string_view snapshot_save = "snapshot_save";
inline constexpr std::string_view snapshot_export = "snapshot_export";
inline constexpr std::string_view extract = "extract";
inline constexpr std::string_view snapshot_delete = "snapshot_delete";
}  // namespace job_name

// Called at most once, on the interface thread, with whether the job is
// still the newest of its name. It owns everything the worker produced; a
// completion never applied (the window went first) is destroyed unrun.
using JobCompletion = UniqueFunction<void(RenderContext& context, bool is_current)>;

struct JobMessage {
  JobCompletion completion;
  // A static text, or none: a completion without a name is always current.
  std::optional<std::string_view> job_name;
  uint64_t generation = 0;  // what JobQueue::begin_job gave the starter
};

using JobSender = Sender<JobMessage>;
using JobReceiver = Receiver<JobMessage>;

// Worker side: sends one completion, then asks for a repaint. When the
// interface is gone the completion is destroyed unrun; the repaint is
// requested all the same. `repaint` may be null (the two small jobs that
// send without one).
void send_job_completion(const JobSender& sender, std::optional<std::string_view> job_name, uint64_t generation,
                         JobCompletion completion, RepaintRequester* repaint);

// The text of a worker's abnormal stop: the exception's message when it
// carries one, else "worker panicked".
std::string worker_panic_text(std::exception_ptr stop);

}  // namespace qv
