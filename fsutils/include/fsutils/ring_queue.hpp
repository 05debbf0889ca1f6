#pragma once
// A first-in, first-out queue of values kept in one circular array, for
// queues that are filled and emptied over and over (channels, the update
// threads' local queues of batches): once it has grown to its working size
// a push and a pop move the value and touch no allocator, where a deque
// allocates and frees a block for every few large values.
//
// The array doubles when full and is given back when the queue empties
// while holding more than kKeptSlots slots, so a burst is not held for good.
// Not thread-safe.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "fsutils/error.hpp"

namespace qv {

template <class T>
class RingQueue {
 public:
  // An emptied queue keeps its array up to this many slots.
  static constexpr size_t kKeptSlots = 256;

  RingQueue() = default;
  RingQueue(RingQueue&& o) noexcept
      : slots_(std::exchange(o.slots_, nullptr)), capacity_(std::exchange(o.capacity_, 0)),
        head_(std::exchange(o.head_, 0)), size_(std::exchange(o.size_, 0)) {}
  RingQueue& operator=(RingQueue&& o) noexcept {
    if (this != &o) {
      RingQueue gone(std::move(*this));
      swap(o);
    }
    return *this;
  }
  RingQueue(const RingQueue&) = delete;
  RingQueue& operator=(const RingQueue&) = delete;
  ~RingQueue() {
    clear_values();
    release();
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The i-th value from the front.
  T& operator[](size_t i) { return *slot(i); }
  const T& operator[](size_t i) const { return *slot(i); }
  T& front() { return *slot(0); }

  // Room for `count` values without growing.
  void reserve(size_t count) {
    if (count > capacity_) regrow(count);
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) regrow(capacity_ == 0 ? 8 : capacity_ * 2);
    T* at = ::new (static_cast<void*>(raw(size_))) T(std::forward<Args>(args)...);
    ++size_;
    return *at;
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  void pop_front() {
    if (size_ == 0) fatal("pop_front on an empty RingQueue");
    std::destroy_at(slot(0));
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    if (--size_ == 0) emptied();
  }

  // Destroys every value.
  void clear() {
    clear_values();
    emptied();
  }

  void swap(RingQueue& o) noexcept {
    std::swap(slots_, o.slots_);
    std::swap(capacity_, o.capacity_);
    std::swap(head_, o.head_);
    std::swap(size_, o.size_);
  }

 private:
  struct alignas(T) Slot {
    std::byte bytes[sizeof(T)];
  };

  Slot* raw(size_t i) const {
    size_t at = head_ + i;
    if (at >= capacity_) at -= capacity_;
    return &slots_[at];
  }
  T* slot(size_t i) const { return std::launder(reinterpret_cast<T*>(raw(i))); }

  void regrow(size_t capacity) {
    Slot* grown = static_cast<Slot*>(::operator new(capacity * sizeof(Slot), std::align_val_t(alignof(Slot))));
    for (size_t i = 0; i < size_; ++i) {
      T* from = slot(i);
      ::new (static_cast<void*>(&grown[i])) T(std::move(*from));
      std::destroy_at(from);
    }
    release();
    slots_ = grown;
    capacity_ = capacity;
    head_ = 0;
  }
  void clear_values() {
    for (size_t i = 0; i < size_; ++i) std::destroy_at(slot(i));
    size_ = 0;
  }
  void emptied() {
    head_ = 0;
    if (capacity_ > kKeptSlots) {
      release();
      capacity_ = 0;
    }
  }
  void release() {
    if (slots_) ::operator delete(slots_, std::align_val_t(alignof(Slot)));
    slots_ = nullptr;
  }

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace qv
