#pragma once
// FrameBuilds: the worker side of the view models' large builds (the flat
// list, the tree's rows and expansion map). One build runs at a time, on a
// thread of its own that takes its own read locks of the frame's snapshots
// and gets its input by value; a build for a newer key cancels the running
// one, whose result is then never handed out. The finished result of the
// current key is handed out once, on the interface thread; the repaint
// requester is asked for a frame when a build that was not cancelled ends.
// Ending the owner sets every cancel flag and joins every thread.
//
// Interface thread only (the build function runs on the worker).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

// What a worker needs to rebuild the frame on its own thread: the inputs
// and the snapshot handles of the frame, by value.
struct WorkerFrameInput {
  ViewInputs inputs;
  std::vector<std::pair<uint16_t, SnapshotHandle>> sources;
  std::string root_path;

  // None when a frame source has no handle.
  static std::optional<WorkerFrameInput> of(const ViewFrame& frame);
  // The frame over read locks of its own (waits for them); none when a
  // lock was not had or `cancel` was set meanwhile.
  std::optional<ViewFrame> lock(const std::atomic<bool>& cancel);
};

template <class Key, class Result>
class FrameBuilds {
 public:
  // Runs on the worker over its own frame; may give up (none) once
  // `cancel` is set.
  using BuildFn = std::function<std::optional<Result>(const ViewFrame&, const std::atomic<bool>& cancel)>;

  FrameBuilds() = default;
  FrameBuilds(const FrameBuilds&) = delete;
  FrameBuilds& operator=(const FrameBuilds&) = delete;
  ~FrameBuilds() {
    if (running_) retired_.push_back(std::move(running_));
    for (auto& b : retired_) b->cancel.store(true);
    for (auto& b : retired_)
      if (b->thread.joinable()) b->thread.join();
  }

  // The finished result of the key, handed out once; otherwise the build
  // for the key is started (unless it runs already: `build` is then not
  // used) and none is answered. A failed or abandoned build answers none
  // once and is started again by the next call.
  std::optional<Result> take_or_start(const ViewFrame& frame, const Key& key, BuildFn build,
                                      std::shared_ptr<RepaintRequester> repaint) {
    join_finished();
    if (running_ && running_->key == key) {
      if (!running_->done.load()) return std::nullopt;
      std::optional<Result> result;
      {
        std::lock_guard lock(running_->mutex);
        result = std::move(running_->result);
      }
      if (running_->thread.joinable()) running_->thread.join();
      running_.reset();
      return result;
    }
    cancel_running();
    std::optional<WorkerFrameInput> input = WorkerFrameInput::of(frame);
    if (!input) return std::nullopt;
    auto record = std::make_shared<Build>();
    record->key = key;
    try {
      record->thread = std::thread([record, input = std::move(*input), build = std::move(build),
                                    repaint = std::move(repaint)]() mutable {
        std::optional<Result> result;
        if (std::optional<ViewFrame> own = input.lock(record->cancel)) {
          result = build(*own, record->cancel);
          own.reset();  // the locks go before the answer
        }
        if (record->cancel.load()) result.reset();
        {
          std::lock_guard lock(record->mutex);
          record->result = std::move(result);
        }
        record->done.store(true);
        if (repaint && !record->cancel.load()) repaint->request_repaint();
      });
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    running_ = std::move(record);
    return std::nullopt;
  }

  // Cancels the running build (its result is dropped).
  void cancel_running() {
    if (!running_) return;
    running_->cancel.store(true);
    retired_.push_back(std::move(running_));
  }
  bool running() const { return running_ != nullptr; }
  // The key of the running build.
  const Key* running_key() const { return running_ ? &running_->key : nullptr; }
  // Joins the threads of cancelled builds that have ended.
  void join_finished() {
    std::erase_if(retired_, [](const std::shared_ptr<Build>& b) {
      if (!b->done.load()) return false;
      if (b->thread.joinable()) b->thread.join();
      return true;
    });
  }

 private:
  struct Build {
    Key key;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::optional<Result> result;  // set once, under the mutex
    std::thread thread;
  };
  std::shared_ptr<Build> running_;
  std::vector<std::shared_ptr<Build>> retired_;
};

}  // namespace qv
