#pragma once
// A background thread with one result, polled from the interface thread
// without ever waiting: finished() tells whether the work has ended, take()
// then joins (which cannot block) and hands over the result.
//
// Destroying a ResultThread whose work still runs detaches it: the result
// slot is shared, so the thread ends on its own without touching freed
// memory, and closing the window never waits for a slow listing. The work
// may therefore outlive its owner: it must own everything it touches
// (captures by value or shared ownership, never a reference or `this` of
// something that can go first).
//
// Owner's thread only (the worker touches only the shared slot).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace qv {

// Starts a thread running `body`. The default makes a std::thread; tests
// inject one that refuses (throws std::system_error) to act as a platform
// that cannot create threads, or one that runs `body` before returning an
// empty std::thread (the result is then ready at once, nothing to join).
using ThreadSpawner = std::function<std::thread(std::function<void()> body)>;

template <class T>
class ResultThread {
 public:
  ResultThread() = default;
  ResultThread(ResultThread&&) noexcept = default;
  ResultThread& operator=(ResultThread&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~ResultThread() { release(); }

  // Starts `work` on a new unnamed thread. False when the platform refused
  // the thread (nothing runs then). Only while nothing runs (!running()).
  bool start(std::function<T()> work, const ThreadSpawner& spawn = {}) {
    auto slot = std::make_shared<Slot>();
    auto body = [slot, work = std::move(work)]() {
      std::optional<T> result;
      try {
        result = work();
      } catch (...) {  // an uncaught failure delivers nothing
      }
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
      slot->done.store(true, std::memory_order_release);
    };
    try {
      thread_ = spawn ? spawn(body) : std::thread(body);
    } catch (const std::system_error&) {
      return false;
    }
    slot_ = std::move(slot);
    return true;
  }

  // A thread was started and not yet taken.
  bool running() const { return slot_ != nullptr; }
  // The started thread's work has ended (take() will not wait).
  bool finished() const { return slot_ && slot_->done.load(std::memory_order_acquire); }

  // Joins a finished thread and returns its result: none when its work
  // ended by an exception. Call only when finished().
  std::optional<T> take() {
    if (thread_.joinable()) thread_.join();
    std::optional<T> result;
    {
      std::lock_guard lock(slot_->mutex);
      result = std::move(slot_->result);
    }
    slot_.reset();
    return result;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<T> result;
    std::atomic<bool> done{false};
  };

  void release() {
    if (!thread_.joinable()) return;
    if (finished())
      thread_.join();
    else
      thread_.detach();
  }

  std::shared_ptr<Slot> slot_;
  std::thread thread_;
};

}  // namespace qv
