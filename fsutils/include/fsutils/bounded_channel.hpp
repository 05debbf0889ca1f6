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
// Waking. A call that queues values wakes at most one sleeping receiver,
// and a call that takes values at most one sleeping sender, in one system
// call; it wakes nobody when nobody of that side sleeps, when one of them
// watches (below) or when one is already on its way. The thread woken, or
// the watcher, passes it on: once it has taken its values (or slots) it
// wakes as many sleepers of its own side as there are values (or slots)
// left for them, in one system call. So the thread that feeds a set of idle
// workers pays for one wake-up at most, however many it feeds, and nothing
// while one of them watches; the workers pay for the rest.
//
// Watching. The waiting calls take an optional Watch: for up to its `spin`
// the caller watches the queue's fill level, without the lock, before it
// sleeps (pausing, then yielding its processor between looks). By default
// one thread per side watches at a time and the others sleep at once; a
// caller that watches `beside_others` watches whoever else does. A watcher
// that takes a value hands the watch on: it wakes the sleepers of its side
// that the values left need beyond the threads still watching, and one
// more, to watch, when nobody watches any more; so while any thread of a
// side is idle one of them keeps watching and the other side wakes nobody.
// A watcher whose spin runs out sleeps, and then the next value costs the
// other side its one wake-up again. Calls that find nothing to do (an
// empty try_recv, a full try_send) read the fill level too and never take
// the lock.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "fsutils/error.hpp"
#include "fsutils/ring_queue.hpp"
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

// How a waiting call watches the queue before it sleeps.
struct Watch {
  Watch() = default;
  // Watching for `for_up_to`, pausing for its first 2 us, one watcher at a
  // time. Implicit, so that a plain duration names such a watch.
  template <class Rep, class Period>
  Watch(std::chrono::duration<Rep, Period> for_up_to) : spin(for_up_to) {}
  Watch(std::chrono::nanoseconds for_up_to, std::chrono::nanoseconds pausing_for, bool beside,
        uint32_t most = 0)
      : spin(for_up_to), pausing(pausing_for), beside_others(beside), most_watching(most) {}

  std::chrono::nanoseconds spin{};  // zero: sleep at once
  // How long the watcher only pauses between looks before it offers its
  // processor between them instead. A thread that other threads wait for
  // pauses throughout: one that yields on a busy machine may lose its
  // processor for a whole time slice.
  std::chrono::nanoseconds pausing = std::chrono::microseconds(2);
  // Watches while other threads of its side watch too, instead of sleeping
  // at once: values offered to several idle threads then reach them without
  // a wake-up each (a woken thread whose processor slept may take tens of
  // microseconds to run).
  bool beside_others = false;
  // With `beside_others`: how many threads of its side may watch at once
  // (zero: any number); a caller beyond them sleeps at once. Values offered
  // one at a time to many idle threads would keep all of them spinning
  // while one takes each.
  uint32_t most_watching = 0;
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
  std::atomic<size_t> sleeping_copy{0};  // the same, written under the mutex and read without it
  size_t watchers_asleep = 0;     // sleepers that watch when woken; under the mutex
  size_t woken = 0;               // woken and not yet back; under the mutex
  // The threads of this side watching the queue. Each stops before its last
  // look under the lock, so a thread that counted it can leave a value (or
  // slot) to it.
  std::atomic<uint32_t> watching{0};

  // Under the lock, by a thread of the other side once values (or slots)
  // wait for this side: how many sleepers to wake (call wake() with it
  // after unlocking). One at most, and none while one watches or one woken
  // is still on its way: that thread passes the wake-up on. Unless `stale`:
  // what the other side offered before is still there, so that thread has
  // no processor to run on (a busy machine), and one more is woken.
  size_t plan_one(bool stale) {
    woken = std::min(woken, sleeping);
    if (sleeping == woken || (!stale && (woken > 0 || watching.load() > 0))) return 0;
    return claim(1);
  }
  // Under the lock, by a thread of this side that has taken what it needs,
  // with `open` values (or slots) left: wakes a sleeper for each of them
  // not yet claimed by a watcher or a woken one, and one more to watch when
  // sleepers would watch and nobody does.
  size_t plan_rest(size_t open) {
    woken = std::min(woken, sleeping);
    if (sleeping == 0) return 0;
    const size_t watchers = watching.load();
    const size_t wanted = open - std::min(open, watchers) + (watchers_asleep > 0 && watchers == 0 ? 1 : 0);
    return claim(std::min(sleeping - woken, wanted - std::min(wanted, woken)));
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
  // deadline passed. `watches`: whether the caller watches when woken.
  bool sleep(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, bool watches) {
    ++sleeping;
    sleeping_copy.store(sleeping, std::memory_order_relaxed);
    if (watches) ++watchers_asleep;
    const uint32_t seen = word.load(std::memory_order_relaxed);
    lock.unlock();
    const bool in_time = wait_on_word(word, seen, deadline);
    lock_briefly(lock);
    --sleeping;
    sleeping_copy.store(sleeping, std::memory_order_relaxed);
    if (watches) --watchers_asleep;
    if (woken > 0) --woken;
    return in_time;
  }

  // Spins until ready() holds, the watch's spin has passed or `deadline` is
  // reached, as one of this side's watchers; returns at once when another
  // thread watches and this one may not watch beside it.
  template <class Ready>
  void watch(const Watch& how, Clock::time_point deadline, Ready ready) {
    if (how.spin <= std::chrono::nanoseconds::zero() || ready()) return;
    if (how.beside_others) {
      const uint32_t before = watching.fetch_add(1);
      if (how.most_watching > 0 && before >= how.most_watching) {
        watching.fetch_sub(1);
        return;
      }
    } else {
      uint32_t expected = 0;
      if (!watching.compare_exchange_strong(expected, 1)) return;
    }
    const Clock::time_point now = Clock::now();
    const Clock::time_point end = deadline - now > how.spin ? now + how.spin : deadline;
    // Pauses first, then offers the processor to other threads between
    // looks: a watcher on a machine without a spare processor must not keep
    // the threads it waits for from running, and one that stays runnable
    // keeps its processor from idling (waking an idle processor costs more
    // than the system call). The clock is read every few pauses only: a
    // read costs more than a pause.
    const Clock::time_point yield_from = deadline - now > how.pausing ? now + how.pausing : deadline;
    bool pausing = true;
    for (unsigned i = 1; !ready(); ++i) {
      if (pausing) {
        relax();
        if (i % 32 != 0) continue;
      } else {
        std::this_thread::yield();
      }
      const Clock::time_point t = Clock::now();
      if (t >= end) break;
      pausing = t < yield_from;
    }
    watching.fetch_sub(1);
  }

 private:
  size_t claim(size_t count) {
    if (count > 0) {
      woken += count;
      word.fetch_add(1, std::memory_order_relaxed);  // sleepers about to sleep return at once
    }
    return count;
  }
};

template <class T>
struct State {
  // A bounded queue's array is made once, at its full size: sending and
  // receiving then never allocate (values of a scan's channels are large,
  // and freeing on another thread what one thread allocated contends for
  // the allocator's lock).
  explicit State(size_t cap) : capacity(cap) {
    if (cap <= RingQueue<T>::kKeptSlots) items.reserve(cap);
  }
  std::mutex mutex;
  RingQueue<T> items;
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

  // Under the lock after a sender queued values: records the new fill
  // level, plans the wake-ups of both sides and unlocks, then wakes.
  void queued_and_wake(std::unique_lock<std::mutex>& lock) {
    const bool stale = queued.load(std::memory_order_relaxed) > 0;
    queued.store(items.size(), std::memory_order_release);
    const size_t receivers_to_wake = receiving.plan_one(stale);
    const size_t senders_to_wake = sending.plan_rest(free_slots());
    lock.unlock();
    receiving.wake(receivers_to_wake);
    sending.wake(senders_to_wake);
  }
  // Under the lock: queues what of `values` fits, in order, then as
  // queued_and_wake. The number queued.
  size_t queue_and_wake(std::unique_lock<std::mutex>& lock, std::span<T> values) {
    const size_t count = std::min(free_slots(), values.size());
    for (size_t i = 0; i < count; ++i) items.push_back(std::move(values[i]));
    queued_and_wake(lock);
    return count;
  }
  // Receivers waiting for a value (watching or asleep), read without the lock.
  size_t waiting_receivers() const {
    return receiving.watching.load(std::memory_order_relaxed) + receiving.sleeping_copy.load(std::memory_order_relaxed);
  }
  // The same after a receiver took values.
  void took_and_wake(std::unique_lock<std::mutex>& lock) {
    const bool stale = queued.load(std::memory_order_relaxed) < capacity;
    queued.store(items.size(), std::memory_order_release);
    const size_t senders_to_wake = sending.plan_one(stale);
    const size_t receivers_to_wake = receiving.plan_rest(items.size());
    lock.unlock();
    sending.wake(senders_to_wake);
    receiving.wake(receivers_to_wake);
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

  // Waits while the queue is full, watching it as `watch` says before it
  // sleeps. True when the value was queued; false when no receiver is left
  // (the value is then destroyed). One value of send_all.
  bool send(T value, const Watch& watch = {}) { return send_all(std::span<T>(&value, 1), watch); }

  // Queues values[0], values[1], ... in order, waiting as send does while
  // the queue is full: what fits goes in under one hold of the lock, with
  // one wake-up at most, so a sender of several values at once pays for one
  // round trip where room allows. True when all were queued; false when no
  // receiver is left (values not yet queued stay in `values`).
  bool send_all(std::span<T> values, const Watch& watch = {}) {
    if (!state_) return false;
    channel_detail::State<T>& s = *state_;
    std::unique_lock lock(s.mutex, std::defer_lock);
    const bool watches = watch.spin > std::chrono::nanoseconds::zero();
    size_t next = 0;
    while (next < values.size()) {
      // A thread woken without a free slot left for it watches again (it
      // may have been woken to take over the watch) before it sleeps again.
      for (;;) {
        s.sending.watch(watch, channel_detail::kNoDeadline, [&] { return s.ready_to_send(); });
        channel_detail::lock_briefly(lock);
        if (s.receivers == 0) return false;
        if (s.items.size() < s.capacity) break;
        s.sending.sleep(lock, channel_detail::kNoDeadline, watches);
        if (s.receivers == 0) return false;
        if (s.items.size() < s.capacity) break;
        lock.unlock();
      }
      next += s.queue_and_wake(lock, values.subspan(next));
    }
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
    return s.queue_and_wake(lock, values);
  }

  // The most values the queue holds (0 for an empty handle).
  size_t capacity() const { return state_ ? state_->capacity : 0; }

  // How many values the queue would take right now, read without the lock:
  // a hint that may be stale by the time it is used (0 for an empty handle).
  size_t room() const {
    if (!state_) return 0;
    const size_t queued = state_->queued.load(std::memory_order_acquire);
    return state_->capacity - std::min(queued, state_->capacity);
  }

  // How many receivers wait for a value right now (watching or asleep),
  // read without the lock: a hint, as room() (0 for an empty handle).
  size_t waiting_receivers() const {
    return state_ ? state_->waiting_receivers() : 0;
  }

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

  // Waits for the next value, watching the queue as `watch` says before it
  // sleeps; none once the queue is empty and no sender is left.
  std::optional<T> recv(const Watch& watch = {}) {
    std::optional<T> value;
    if (!recv_many_until(channel_detail::kNoDeadline, 1, value, watch)) return std::nullopt;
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

  // Waits until `deadline` for a value, watching the queue as `watch` says
  // for part of that time before it sleeps, then moves up to `max` queued values, in
  // order, to the back of `out` (anything with push_back, or a
  // std::optional for one value) and wakes the senders the freed slots
  // need. The number moved (at least 1 when `max` is); timeout or
  // disconnected when nothing came, as recv_until.
  template <class Out>
  std::expected<size_t, RecvError> recv_many_until(std::chrono::steady_clock::time_point deadline, size_t max,
                                                   Out& out, const Watch& watch = {}) {
    if (!state_) return std::unexpected(RecvError::disconnected);
    if (max == 0) return 0;
    channel_detail::State<T>& s = *state_;
    std::unique_lock lock(s.mutex, std::defer_lock);
    const bool watches = watch.spin > std::chrono::nanoseconds::zero();
    bool in_time = deadline > std::chrono::steady_clock::now();
    // A thread woken without a value left for it watches again (it may have
    // been woken to take over the watch) before it sleeps again.
    for (;;) {
      if (in_time) s.receiving.watch(watch, deadline, [&] { return s.ready_to_receive(); });
      channel_detail::lock_briefly(lock);
      if (!s.items.empty()) return take(lock, max, out);
      if (s.senders == 0) return std::unexpected(RecvError::disconnected);
      if (!in_time) return std::unexpected(RecvError::timeout);
      in_time = s.receiving.sleep(lock, deadline, watches);
      if (!s.items.empty()) return take(lock, max, out);
      if (s.senders == 0) return std::unexpected(RecvError::disconnected);
      if (!in_time) return std::unexpected(RecvError::timeout);
      lock.unlock();
    }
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

  // Never waits: queues values[0], values[1], ... for the other receivers,
  // in that order, while the queue has room and a sender is left, and wakes
  // the receivers they need, as try_send_many does. For a receiver that was
  // given more than it can take on soon: it hands the rest to idle ones.
  // The number queued; the values not queued stay in `values` untouched.
  // Once no sender is left nothing is queued (0): values passed on then
  // could reach receivers that already learnt that nothing more comes.
  size_t try_pass_on(std::span<T> values) {
    if (!state_ || values.empty() || state_->no_senders.load(std::memory_order_acquire) ||
        !state_->ready_to_send())
      return 0;
    channel_detail::State<T>& s = *state_;
    std::unique_lock lock(s.mutex, std::defer_lock);
    channel_detail::lock_briefly(lock);
    if (s.senders == 0 || s.free_slots() == 0) return 0;
    return s.queue_and_wake(lock, values);
  }

  // How many receivers wait for a value right now (watching or asleep),
  // and how many values are queued: hints read without the lock, as
  // Sender::room().
  size_t waiting_receivers() const {
    return state_ ? state_->waiting_receivers() : 0;
  }
  size_t queued() const { return state_ ? state_->queued.load(std::memory_order_acquire) : 0; }

  // Gives up this handle now. When it was the last receiver, the queued
  // values are destroyed (outside the lock) and blocked senders fail.
  void close() {
    if (!state_) return;
    RingQueue<T> dropped;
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
    s.took_and_wake(lock);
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
