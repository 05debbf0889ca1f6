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
// Waking. A call that queues values wakes as many sleeping receivers as
// there are values for them, and a call that takes values as many sleeping
// senders as there are free slots, in one system call; it wakes nobody when
// nobody sleeps or when the threads already woken will take them all. So
// try_send_many and the recv_many calls, which move several values under
// one lock, cost the caller at most one wake-up where one call per value
// would cost one each.
//
// Watching. The waiting calls take an optional `spin`: for up to that long
// the caller watches the queue's fill level, without the lock or a system
// call, before it sleeps. While a thread of one side watches, the other side
// wakes nobody of that side: the watcher takes the value (or the slot) and
// wakes the sleepers needed for the rest. So a thread that hands values to
// idle workers many times a second pays no wake-up while one of them
// watches. One thread per side watches at a time; the others sleep at once.
// Calls that find nothing to do (an empty try_recv, a full try_send) read
// the fill level too and never take the lock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "fsutils/error.hpp"
#include "fsutils/wake_word.hpp"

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

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// One short pause of a spinning thread.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes a channel's lock. Every hold of it is a few moves, so a thread that
// finds it taken gets it within microseconds: trying a while first spares it
// a sleep and the holder a wake-up (two system calls).
inline void lock_briefly(std::unique_lock<std::mutex>& lock) {
  constexpr int kTries = 64;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
    relax();
  }
  lock.lock();
}

// The threads of one side (receivers or senders) waiting for the other.
struct Waiters {
  std::atomic<uint32_t> word{0};  // sleepers sleep on it
  size_t sleeping = 0;            // under the channel's mutex
  size_t woken = 0;               // woken and not yet back; under the mutex
  // A thread of this side watching the queue. It stops before its last look
  // under the lock, so a thread that saw it watching can leave the wake-up
  // to it.
  std::atomic<bool> watching{false};

  // Under the lock, once `open` values (or slots) wait for this side: how
  // many sleepers to wake (call wake() with it after unlocking). None while
  // one watches; the watcher plans again after its own take.
  size_t plan(size_t open) {
    if (sleeping == 0 || watching.load()) return 0;
    woken = std::min(woken, sleeping);
    const size_t idle = sleeping - woken;
    const size_t unclaimed = open - std::min(open, woken);
    const size_t count = std::min(idle, unclaimed);
    if (count > 0) {
      woken += count;
      word.fetch_add(1, std::memory_order_relaxed);  // sleepers about to sleep return at once
    }
    return count;
  }
  void wake(size_t count) {
    if (count > 0)
      wake_on_word(word, count >= static_cast<size_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(count));
  }
  // Under the lock, when the other side is gone: everyone must look.
  size_t plan_all() {
    word.fetch_add(1, std::memory_order_relaxed);
    woken = sleeping;
    return sleeping > 0 ? std::numeric_limits<size_t>::max() : 0;
  }

  // Sleeps once, with `lock` held on entry and on return. False when the
  // deadline passed.
  bool sleep(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    ++sleeping;
    const uint32_t seen = word.load(std::memory_order_relaxed);
    lock.unlock();
    const bool in_time = wait_on_word(word, seen, deadline);
    lock_briefly(lock);
    --sleeping;
    if (woken > 0) --woken;
    return in_time;
  }

  // Spins until ready() holds, `spin` has passed or `deadline` is reached,
  // as this side's watcher; returns at once when another thread watches.
  template <class Ready>
  void watch(std::chrono::nanoseconds spin, Clock::time_point deadline, Ready ready) {
    if (spin <= std::chrono::nanoseconds::zero() || ready()) return;
    bool expected = false;
    if (!watching.compare_exchange_strong(expected, true)) return;
    const Clock::time_point end = deadline - Clock::now() > spin ? Clock::now() + spin : deadline;
    // The clock is read every few pauses only: a read costs more than a pause.
    for (unsigned i = 1; !ready(); ++i) {
      relax();
      if (i % 32 == 0 && Clock::now() >= end) break;
    }
    watching.store(false);
  }
};

template <class T>
struct State {
  explicit State(size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::deque<T> items;
  const size_t capacity;
  size_t senders = 1;
  size_t receivers = 1;
  // Copies of items.size(), senders == 0 and receivers == 0, written under
  // the mutex and read without it.
  std::atomic<size_t> queued{0};
  std::atomic<bool> no_senders{false};
  std::atomic<bool> no_receivers{false};
  Waiters receiving;  // wait for values
  Waiters sending;    // wait for room

  bool ready_to_receive() const {
    return queued.load(std::memory_order_acquire) > 0 || no_senders.load(std::memory_order_acquire);
  }
  bool ready_to_send() const {
    return queued.load(std::memory_order_acquire) < capacity || no_receivers.load(std::memory_order_acquire);
  }
  size_t free_slots() const { return capacity - std::min(items.size(), capacity); }

  // Under the lock after values moved in or out: records the new fill
  // level, plans the wake-ups of both sides and unlocks, then wakes.
  void settle_and_wake(std::unique_lock<std::mutex>& lock) {
    queued.store(items.size(), std::memory_order_release);
    const size_t receivers_to_wake = receiving.plan(items.size());
    const size_t senders_to_wake = sending.plan(free_slots());
    lock.unlock();
    receiving.wake(receivers_to_wake);
    sending.wake(senders_to_wake);
  }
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

  // Waits while the queue is full, watching it for up to `spin` before it
  // sleeps. True when the value was queued; false when no receiver is left
  // (the value is then destroyed).
  bool send(T value, std::chrono::nanoseconds spin = {}) {
    if (!state_) return false;
    channel_detail::State<T>& s = *state_;
    s.sending.watch(spin, channel_detail::kNoDeadline, [&] { return s.ready_to_send(); });
    std::unique_lock lock(s.mutex, std::defer_lock);
    channel_detail::lock_briefly(lock);
    while (s.receivers > 0 && s.items.size() >= s.capacity) s.sending.sleep(lock, channel_detail::kNoDeadline);
    if (s.receivers == 0) return false;
    s.items.push_back(std::move(value));
    s.settle_and_wake(lock);
    return true;
  }

  // Never waits. Moves out of `value` only when it was queued; on an error
  // the caller still holds it.
  std::expected<void, TrySendError> try_send(T& value) {
    auto sent = try_send_many(std::span<T>(&value, 1));
    if (!sent) return std::unexpected(sent.error());
    if (*sent == 0) return std::unexpected(TrySendError::full);
    return {};
  }

  // Never waits. Moves values[0], values[1], ... into the queue, in that
  // order, while it has room, and wakes the receivers they need. The number
  // queued (0 when the queue was full); the values not queued stay in
  // `values` untouched. Disconnected when no receiver is left (nothing is
  // moved).
  std::expected<size_t, TrySendError> try_send_many(std::span<T> values) {
    if (!state_ || state_->no_receivers.load(std::memory_order_acquire))
      return std::unexpected(TrySendError::disconnected);
    if (values.empty() || !state_->ready_to_send()) return 0;
    channel_detail::State<T>& s = *state_;
    std::unique_lock lock(s.mutex, std::defer_lock);
    channel_detail::lock_briefly(lock);
    if (s.receivers == 0) return std::unexpected(TrySendError::disconnected);
    const size_t count = std::min(s.free_slots(), values.size());
    for (size_t i = 0; i < count; ++i) s.items.push_back(std::move(values[i]));
    s.settle_and_wake(lock);
    return count;
  }

  // The most values the queue holds (0 for an empty handle).
  size_t capacity() const { return state_ ? state_->capacity : 0; }

  // Gives up this handle now; when it was the last sender, receivers learn
  // that the channel is done once they have taken what is queued.
  void close() {
    if (!state_) return;
    size_t to_wake = 0;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->no_senders.store(true, std::memory_order_release);
        to_wake = state_->receiving.plan_all();
      }
    }
    state_->receiving.wake(to_wake);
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

  // Waits for the next value, watching the queue for up to `spin` before it
  // sleeps; none once the queue is empty and no sender is left.
  std::optional<T> recv(std::chrono::nanoseconds spin = {}) {
    std::optional<T> value;
    if (!recv_many_until(channel_detail::kNoDeadline, 1, value, spin)) return std::nullopt;
    return value;
  }

  // Waits for the next value until `deadline` (a steady-clock instant).
  std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::optional<T> value;
    auto got = recv_many_until(deadline, 1, value);
    if (!got) return std::unexpected(got.error());
    return std::move(*value);
  }

  std::expected<T, RecvError> recv_for(std::chrono::steady_clock::duration timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // Never waits.
  std::expected<T, RecvError> try_recv() {
    std::optional<T> value;
    auto got = try_recv_many(1, value);
    if (!got) return std::unexpected(got.error());
    return std::move(*value);
  }

  // Waits until `deadline` for a value, watching the queue for up to `spin`
  // of that time before it sleeps, then moves up to `max` queued values, in
  // order, to the back of `out` (anything with push_back, or a
  // std::optional for one value) and wakes the senders the freed slots
  // need. The number moved (at least 1 when `max` is); timeout or
  // disconnected when nothing came, as recv_until.
  template <class Out>
  std::expected<size_t, RecvError> recv_many_until(std::chrono::steady_clock::time_point deadline, size_t max,
                                                   Out& out, std::chrono::nanoseconds spin = {}) {
    if (!state_) return std::unexpected(RecvError::disconnected);
    if (max == 0) return 0;
    channel_detail::State<T>& s = *state_;
    s.receiving.watch(spin, deadline, [&] { return s.ready_to_receive(); });
    std::unique_lock lock(s.mutex, std::defer_lock);
    channel_detail::lock_briefly(lock);
    bool in_time = true;
    while (s.items.empty() && s.senders > 0 && in_time) in_time = s.receiving.sleep(lock, deadline);
    if (!s.items.empty()) return take(lock, max, out);
    return std::unexpected(s.senders == 0 ? RecvError::disconnected : RecvError::timeout);
  }

  // Never waits: moves up to `max` queued values to the back of `out`, as
  // recv_many_until; empty or disconnected when nothing is queued.
  template <class Out>
  std::expected<size_t, RecvError> try_recv_many(size_t max, Out& out) {
    if (!state_) return std::unexpected(RecvError::disconnected);
    if (max == 0) return 0;
    // "No sender" first, then "nothing queued": read in this order the two
    // cannot miss a last value sent just before the last sender went.
    const bool no_senders = state_->no_senders.load(std::memory_order_acquire);
    if (state_->queued.load(std::memory_order_acquire) == 0)
      return std::unexpected(no_senders ? RecvError::disconnected : RecvError::empty);
    std::unique_lock lock(state_->mutex, std::defer_lock);
    channel_detail::lock_briefly(lock);
    if (!state_->items.empty()) return take(lock, max, out);
    return std::unexpected(state_->senders == 0 ? RecvError::disconnected : RecvError::empty);
  }

  // Gives up this handle now. When it was the last receiver, the queued
  // values are destroyed (outside the lock) and blocked senders fail.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    size_t to_wake = 0;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->receivers == 0) {
        dropped.swap(state_->items);
        state_->queued.store(0, std::memory_order_release);
        state_->no_receivers.store(true, std::memory_order_release);
        to_wake = state_->sending.plan_all();
      }
    }
    state_->sending.wake(to_wake);
    state_.reset();
  }

  bool is_open() const { return state_ != nullptr; }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_bounded_channel<T>(size_t capacity);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  template <class Out>
  size_t take(std::unique_lock<std::mutex>& lock, size_t max, Out& out) {
    channel_detail::State<T>& s = *state_;
    const size_t count = std::min(max, s.items.size());
    for (size_t i = 0; i < count; ++i) {
      if constexpr (requires { out.push_back(std::move(s.items.front())); })
        out.push_back(std::move(s.items.front()));
      else
        out.emplace(std::move(s.items.front()));
      s.items.pop_front();
    }
    s.settle_and_wake(lock);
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
