#pragma once
// RecycledBuffers: the storage of replaced row lists, kept for the next
// build instead of being given back to the system. On a virtual machine the
// first touch of fresh memory costs about a microsecond per kilobyte: the
// 320 MB of ten million tree rows took longer to fault in than to fill.
// While one list is on screen and the next is built, the one before it is
// the spare the build fills.
//
// share() wraps a filled vector into a shared list whose last reference,
// wherever it is dropped, hands the storage back (cleared, capacity kept)
// instead of freeing it: a constant-time move, so it may happen on the
// interface thread. One spare is kept, the larger one; the other is freed
// by whoever hands it back (the reaper, for the views' replaced rows).
//
// reserve_spare() makes a spare ahead of the build that needs it: the
// first sort after an expand-all would otherwise fault in all of its rows.
// A take() meanwhile waits for it rather than faulting in a second buffer
// beside it: take() is for the row workers' builds, never the interface
// thread.
//
// Any thread; the spare is guarded by a mutex. Elements are trivially
// destructible records (clear() is then constant time).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "fsutils/huge_pages.hpp"

namespace qv {

template <class T>
class RecycledBuffers : public std::enable_shared_from_this<RecycledBuffers<T>> {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  // The spare storage (empty, with its capacity), else an empty vector.
  // Waits while reserve_spare() makes one.
  std::vector<T> take() {
    std::unique_lock lock(mutex_);
    reserved_.wait(lock, [&] { return !reserving_; });
    return std::exchange(spare_, {});
  }

  // Keeps `v`'s storage as the spare when it is larger than the one held.
  void give(std::vector<T>&& v) {
    v.clear();
    std::vector<T> dropped;  // freed after the lock is released
    {
      std::lock_guard lock(mutex_);
      dropped = v.capacity() > spare_.capacity() ? std::exchange(spare_, std::move(v)) : std::move(v);
    }
  }

  // Shares `v`; its storage comes back here when the last reference goes
  // (also when this object is gone by then: the storage is then freed).
  std::shared_ptr<const std::vector<T>> share(std::vector<T>&& v) {
    std::weak_ptr<RecycledBuffers> home = this->weak_from_this();
    return std::shared_ptr<const std::vector<T>>(new std::vector<T>(std::move(v)),
                                                 [home](const std::vector<T>* p) {
                                                   std::unique_ptr<std::vector<T>> owned(const_cast<std::vector<T>*>(p));
                                                   if (auto pool = home.lock()) pool->give(std::move(*owned));
                                                 });
  }

  // Makes the spare hold room for at least `n` elements, its pages
  // faulted in (huge pages, several threads): a fresh buffer replaces a
  // smaller spare. The allocation and faults happen outside the lock.
  // One at a time: a call while another makes one returns at once.
  void reserve_spare(size_t n) {
    {
      std::lock_guard lock(mutex_);
      if (spare_.capacity() >= n || reserving_) return;
      reserving_ = true;
    }
    std::vector<T> fresh;
    reserve_huge(fresh, n);
    fault_in_parallel(fresh.data(), n * sizeof(T));
    {
      std::lock_guard lock(mutex_);
      reserving_ = false;
      if (fresh.capacity() > spare_.capacity()) std::swap(fresh, spare_);  // the smaller one is freed below
    }
    reserved_.notify_all();
  }

  size_t spare_capacity() const {
    std::lock_guard lock(mutex_);
    return spare_.capacity();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable reserved_;
  std::vector<T> spare_;
  bool reserving_ = false;  // a reserve_spare() makes one
};

}  // namespace qv
