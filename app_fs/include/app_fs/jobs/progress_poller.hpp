#pragma once
// Polled workers: jobs that report many intermediate results through a
// progress channel of their own (copy, move and trash, location
// availability, content and classification work) instead of one
// completion. A ProgressPoller, itself a UI job, drains the channel at most
// every 150 ms, 8 messages at a time, and hands them with the worker's state
// (still running, ended, or stopped abnormally with a text) to a handler on
// the interface thread; the handler's last call carries the end.
//
// start_polled_worker wires it up: the channel, the panic slot, the worker
// thread (run_polled_worker around the body) and the poller in the JobQueue.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/jobs/job_message.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/ui_job.hpp"
#include "fsutils/bounded_channel.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

// The sending end of a job's progress channel with the window's repaint
// handle. One per worker thread.
template <class M>
class ProgressSender {
 public:
  ProgressSender(Sender<M> sender, std::shared_ptr<RepaintRequester> repaint)
      : sender_(std::move(sender)), repaint_(std::move(repaint)) {}
  // Sends, then requests a repaint. False when the poller is gone (the
  // message is destroyed, no repaint).
  bool send(M message) {
    if (!sender_.send(std::move(message))) return false;
    repaint_->request_repaint();
    return true;
  }
  void close() { sender_.close(); }

 private:
  Sender<M> sender_;
  std::shared_ptr<RepaintRequester> repaint_;
};

// Where a polled worker leaves the text of its abnormal stop.
struct WorkerPanicState {
  std::mutex mutex;
  std::optional<std::string> text;
};
using WorkerPanicSlot = std::shared_ptr<WorkerPanicState>;

struct WorkerOutcome {
  enum class Kind { running, finished, panicked };
  Kind kind = Kind::running;
  std::string panic_text;  // for panicked

  bool ended() const { return kind != Kind::running; }
};

// The thread body of a polled worker: runs `body` with the sender, turns an
// abnormal stop into the slot's text, then gives up the sender (the channel
// reports disconnected once no sender is left) and requests a repaint.
template <class M>
void run_polled_worker(UniqueFunction<void(ProgressSender<M>&)> body, ProgressSender<M> sender, WorkerPanicSlot slot,
                       std::shared_ptr<RepaintRequester> repaint) {
  try {
    body(sender);
  } catch (...) {
    std::string text = worker_panic_text(std::current_exception());
    std::lock_guard lock(slot->mutex);
    slot->text = std::move(text);
  }
  body = nullptr;
  sender.close();
  repaint->request_repaint();
}

template <class M>
using ProgressHandler = UniqueFunction<void(RenderContext& context, std::vector<M> messages, WorkerOutcome outcome)>;

// The poller's timing, fixed for every polled worker.
inline constexpr std::chrono::milliseconds kProgressPollInterval{150};
inline constexpr size_t kProgressBatch = 8;

// The UI job that drains a progress channel (see the file comment).
// `next_poll` is the first instant at which it receives.
template <class M>
UiJob make_progress_poller(Receiver<M> receiver, WorkerPanicSlot slot, MonotonicTime next_poll,
                           ProgressHandler<M> handler) {
  return [receiver = std::move(receiver), slot = std::move(slot), next_poll, handler = std::move(handler)](
             RenderContext& context, const JobFrame& frame) mutable {
    MonotonicTime now = frame.now;
    if (now < next_poll) {
      frame.repaint->request_repaint_after(next_poll - now);
      return true;
    }
    std::vector<M> messages;
    bool disconnected = false;
    while (messages.size() < kProgressBatch) {
      auto m = receiver.try_recv();
      if (!m) {
        disconnected = m.error() == RecvError::disconnected;
        break;
      }
      messages.push_back(std::move(*m));
    }
    WorkerOutcome outcome;
    if (messages.size() < kProgressBatch && disconnected) {
      std::lock_guard lock(slot->mutex);
      if (slot->text) {
        outcome.kind = WorkerOutcome::Kind::panicked;
        outcome.panic_text = std::move(*slot->text);
        slot->text.reset();
      } else {
        outcome.kind = WorkerOutcome::Kind::finished;
      }
    }
    if (!messages.empty() || outcome.ended()) handler(context, std::move(messages), outcome);
    next_poll = now + kProgressPollInterval;
    if (outcome.ended()) return false;
    frame.repaint->request_repaint_after(kProgressPollInterval);
    return true;
  };
}

// Starts a polled worker on `queue`: an unbounded progress channel, a panic
// slot, the worker thread running `body`, and a poller whose first poll is
// at `now` (the current frame's time). Interface thread.
template <class M>
void start_polled_worker(JobQueue& queue, const std::shared_ptr<RepaintRequester>& repaint, MonotonicTime now,
                         UniqueFunction<void(ProgressSender<M>&)> body, ProgressHandler<M> handler) {
  auto [tx, rx] = make_unbounded_channel<M>();
  auto slot = std::make_shared<WorkerPanicState>();
  queue.spawn_worker(
      [body = std::move(body), sender = ProgressSender<M>(std::move(tx), repaint), slot, repaint]() mutable {
        run_polled_worker<M>(std::move(body), std::move(sender), std::move(slot), std::move(repaint));
      });
  queue.queue_ui_job(make_progress_poller<M>(std::move(rx), std::move(slot), now, std::move(handler)));
}

}  // namespace qv
