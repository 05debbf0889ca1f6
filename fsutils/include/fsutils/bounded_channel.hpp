#pragma once
// Bounded multi-producer, multi-consumer channels, and unbounded ones.
//
// make_bounded_channel(capacity) returns one Sender and one Receiver;
// make_unbounded_channel() the same for a queue without a limit, whose
// send never waits (job completions and progress messages). Copying
// a handle adds a further sender or receiver; destroying a handle (or calling
// close()) removes it. The channel notices when one side is gone:
//   - once the last Receiver is gone, queued values are destroyed, every
//     send fails at once and blocked senders wake up;
//   - once the last Sender is gone, receivers still take what is queued and
//     then learn that nothing more will come; blocked receivers wake up.
//
// Values leave in the order they were accepted. Every operation may be
// called from any thread; one handle object must not be used by two threads
// at the same time (give each thread its own copy).
//
// A bounded queue holds at most `capacity` values; senders wait (send) or
// are told (try_send) when it is full. The lock is held only to move a value in or
// out, never while a value is built or destroyed by its owner.
//
// try_send_many and the recv_many calls move several values under one lock
// and wake the other side once, where one call per value would wake it (a
// system call when a thread sleeps there) for every value. Waking is passed
// on: any call wakes at most one waiting thread, and a thread that took a
// value or a free slot wakes the next waiting one while values or slots are
// left for it. So the thread that frees room or queues values pays for one
// wake-up, however many threads wait.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "fsutils/error.hpp"

namespace qv {

enum class TrySendError : unsigned char {
  full,          // the queue holds `capacity` values
  disconnected,  // no receiver is left
};

enum class RecvError : unsigned char {
  empty,         // try_recv: nothing queued right now
  timeout,       // recv_until / recv_for: nothing arrived before the deadline
  disconnected,  // nothing queued and no sender is left
};

namespace channel_detail {

template <class T>
struct State {
  explicit State(size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_empty;  // receivers wait here
  std::condition_variable not_full;   // senders wait here
  std::deque<T> items;
  const size_t capacity;
  size_t senders = 1;
  size_t receivers = 1;
};

}  // namespace channel_detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(size_t capacity);

template <class T>
class Sender {
 public:
  // An empty handle: every send fails as disconnected.
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Waits while the queue is full. True when the value was queued; false
  // when no receiver is left (the value is then destroyed).
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(lock, [&] { return state_->receivers == 0 || state_->items.size() < state_->capacity; });
    if (state_->receivers == 0) return false;
    state_->items.push_back(std::move(value));
    const bool room_left = state_->items.size() < state_->capacity;
    lock.unlock();
    state_->not_empty.notify_one();
    if (room_left) state_->not_full.notify_one();  // passes the wake-up on
    return true;
  }

  // Never waits. Moves out of `value` only when it was queued; on an error
  // the caller still holds it.
  std::expected<void, TrySendError> try_send(T& value) {
    if (!state_) return std::unexpected(TrySendError::disconnected);
    std::unique_lock lock(state_->mutex);
    if (state_->receivers == 0) return std::unexpected(TrySendError::disconnected);
    if (state_->items.size() >= state_->capacity) return std::unexpected(TrySendError::full);
    state_->items.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  // Never waits. Moves values[0], values[1], ... into the queue, in that
  // order, while it has room, and wakes one waiting receiver. The number
  // queued (0 when the queue was full); the values not queued stay in
  // `values` untouched. Disconnected when no receiver is left (nothing is
  // moved).
  std::expected<size_t, TrySendError> try_send_many(std::span<T> values) {
    if (!state_) return std::unexpected(TrySendError::disconnected);
    std::unique_lock lock(state_->mutex);
    if (state_->receivers == 0) return std::unexpected(TrySendError::disconnected);
    const size_t room = state_->capacity - std::min(state_->items.size(), state_->capacity);
    const size_t count = std::min(room, values.size());
    for (size_t i = 0; i < count; ++i) state_->items.push_back(std::move(values[i]));
    lock.unlock();
    if (count > 0) state_->not_empty.notify_one();
    return count;
  }

  // The most values the queue holds (0 for an empty handle).
  size_t capacity() const { return state_ ? state_->capacity : 0; }

  // Gives up this handle now; when it was the last sender, receivers learn
  // that the channel is done once they have taken what is queued.
  void close() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

  // Whether this handle still takes part (it was neither closed nor moved from).
  bool is_open() const { return state_ != nullptr; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_bounded_channel<T>(size_t capacity);
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(const Receiver& other) {
    if (this != &other) {
      Receiver copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next value; none once the queue is empty and no sender is left.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (state_->items.empty()) return std::nullopt;
    return take(lock);
  }

  // Waits for the next value until `deadline` (a steady-clock instant).
  std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!state_) return std::unexpected(RecvError::disconnected);
    std::unique_lock lock(state_->mutex);
    bool ready =
        state_->not_empty.wait_until(lock, deadline, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (!state_->items.empty()) return take(lock);
    return std::unexpected(ready ? RecvError::disconnected : RecvError::timeout);
  }

  std::expected<T, RecvError> recv_for(std::chrono::steady_clock::duration timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // Never waits.
  std::expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::disconnected);
    std::unique_lock lock(state_->mutex);
    if (!state_->items.empty()) return take(lock);
    return std::unexpected(state_->senders == 0 ? RecvError::disconnected : RecvError::empty);
  }

  // Waits until `deadline` for a value, then moves up to `max` queued
  // values, in order, to the back of `out` (anything with push_back) and
  // wakes one blocked sender. The number moved (at least 1 when `max` is);
  // timeout or disconnected when nothing came, as recv_until.
  template <class Out>
  std::expected<size_t, RecvError> recv_many_until(std::chrono::steady_clock::time_point deadline, size_t max,
                                                   Out& out) {
    if (!state_) return std::unexpected(RecvError::disconnected);
    if (max == 0) return 0;
    std::unique_lock lock(state_->mutex);
    bool ready =
        state_->not_empty.wait_until(lock, deadline, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (!state_->items.empty()) return take_many(lock, max, out);
    return std::unexpected(ready ? RecvError::disconnected : RecvError::timeout);
  }

  // Never waits: moves up to `max` queued values to the back of `out`, as
  // recv_many_until; empty or disconnected when nothing is queued.
  template <class Out>
  std::expected<size_t, RecvError> try_recv_many(size_t max, Out& out) {
    if (!state_) return std::unexpected(RecvError::disconnected);
    if (max == 0) return 0;
    std::unique_lock lock(state_->mutex);
    if (!state_->items.empty()) return take_many(lock, max, out);
    return std::unexpected(state_->senders == 0 ? RecvError::disconnected : RecvError::empty);
  }

  // Gives up this handle now. When it was the last receiver, the queued
  // values are destroyed (outside the lock) and blocked senders fail.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->receivers == 0;
      if (last) dropped.swap(state_->items);
    }
    if (last) state_->not_full.notify_all();
    state_.reset();
  }

  bool is_open() const { return state_ != nullptr; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_bounded_channel<T>(size_t capacity);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  T take(std::unique_lock<std::mutex>& lock) {
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    const bool values_left = !state_->items.empty();
    lock.unlock();
    state_->not_full.notify_one();
    if (values_left) state_->not_empty.notify_one();  // passes the wake-up on
    return value;
  }

  template <class Out>
  size_t take_many(std::unique_lock<std::mutex>& lock, size_t max, Out& out) {
    const size_t count = std::min(max, state_->items.size());
    for (size_t i = 0; i < count; ++i) {
      out.push_back(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    const bool values_left = !state_->items.empty();
    lock.unlock();
    if (count > 0) state_->not_full.notify_one();
    if (values_left) state_->not_empty.notify_one();
    return count;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A channel that queues at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(size_t capacity) {
  if (capacity == 0) fatal("bounded channel capacity must be at least 1");
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel whose queue grows as needed: send never waits and try_send
// fails only as disconnected. Memory grows with what the receivers leave.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
  return make_bounded_channel<T>(std::numeric_limits<size_t>::max());
}

}  // namespace qv
