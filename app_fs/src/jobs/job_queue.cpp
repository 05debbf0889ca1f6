/*
 * Brings the results of worker threads to the thread that holds the RenderContext. A worker sends
 * its completion through a channel, and drain_completions later runs it with a flag telling
 * whether its job is still the newest of that name. Jobs that run in slices, a step per frame,
 * wait in pending_ instead and are stepped by poll_ui_jobs.
 */
#include "app_fs/jobs/job_queue.hpp"

#include <atomic>
#include <exception>

namespace qv {

void send_job_completion(const JobSender& sender, std::optional<std::string_view> job_name, uint64_t generation,
                         JobCompletion completion, RepaintRequester* repaint) {
  JobSender own = sender;
  own.send(JobMessage{std::move(completion), job_name, generation});
  own.close();
  // Asked for after the send, so the frame it brings finds the message already in the channel.
  if (repaint) repaint->request_repaint();
}

std::string worker_panic_text(std::exception_ptr stop) {
  try {
    if (stop) std::rethrow_exception(stop);
  } catch (const std::exception& e) {
    if (*e.what()) return e.what();
  } catch (...) {
  }
  return "worker panicked";
}

JobQueue::JobQueue() {
  auto [tx, rx] = make_unbounded_channel<JobMessage>();
  sender_ = std::move(tx);
  receiver_ = std::move(rx);
}

JobQueue::~JobQueue() { join_workers(); }

uint64_t JobQueue::begin_job(std::string_view name) {
  uint64_t generation = next_generation_++;
  newest_[name] = generation;
  return generation;
}

std::optional<uint64_t> JobQueue::newest(std::string_view name) const {
  auto it = newest_.find(name);
  if (it == newest_.end()) return std::nullopt;
  return it->second;
}

bool JobQueue::is_current(const JobMessage& message) const {
  if (!message.job_name) return true;
  // If begin_job gave a name 4 and then 5, the message carrying 4 is stale. Its completion still
  // runs, but is told so.
  return newest(*message.job_name) == message.generation;
}

void JobQueue::queue_ui_job(UiJob job) { pending_.push_back(std::move(job)); }

bool JobQueue::drain_completions(RenderContext& context) {
  // The whole batch is judged before any completion runs, so one that begins a new job cannot turn
  // a later message of the same batch stale.
  std::vector<std::pair<JobCompletion, bool>> judged;
  while (auto message = receiver_.try_recv()) {
    bool current = is_current(*message);
    judged.emplace_back(std::move(message->completion), current);
  }
  for (auto& [completion, current] : judged) {
    auto run = std::exchange(completion, nullptr);
    run(context, current);
  }
  join_finished_workers();
  return !judged.empty();
}

void JobQueue::poll_ui_jobs(RenderContext& context, const JobFrame& frame) {
  // Emptied first, so a job that queues another adds to pending_ and not to the list being walked.
  std::vector<UiJob> polled = std::exchange(pending_, {});
  std::vector<UiJob> kept;
  for (UiJob& job : polled)
    if (job(context, frame)) kept.push_back(std::move(job));
  polled.clear();
  for (UiJob& job : kept) pending_.push_back(std::move(job));
}

void JobQueue::spawn_worker(UniqueFunction<void()> body) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  UniqueFunction<void()> run = [body = std::move(body), ended]() mutable {
    body();
    body = nullptr;  // the worker's captures go before it counts as ended
    ended->store(true, std::memory_order_release);
  };
  std::thread thread = thread_start_ ? thread_start_(std::move(run)) : std::thread(std::move(run));
  workers_.push_back(Worker{std::move(thread), std::move(ended)});
}

void JobQueue::join_finished_workers() {
  std::erase_if(workers_, [](Worker& w) {
    if (!w.ended->load(std::memory_order_acquire)) return false;
    w.thread.join();
    return true;
  });
}

void JobQueue::join_workers() {
  // Only waits: a body that has not been told to stop is waited for to its end.
  for (Worker& w : workers_) w.thread.join();
  workers_.clear();
}

}  // namespace qv
