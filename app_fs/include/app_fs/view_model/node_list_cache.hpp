#pragma once
// NodeListCache: the flattened rows of the current view, shared between the
// views that build them and everything that changes what they list (sort,
// root, filter, mode, open snapshots), which clears it. The row list type
// belongs to the view models; here it is only held.
//
// A replaced or cleared entry goes to the cache's reaper instead of being
// dropped by the caller (the interface thread): the list may hold ten
// million keys whose storage the list worker's shown rows share, and the
// cache's reference can be the last one once the worker has handed its own
// to its reaper.
//
// Thread-safe: every access takes the cache's mutex, briefly.

#include <memory>
#include <mutex>
#include <utility>

#include "app_fs/view_model/reaper.hpp"

namespace qv {

struct NodeRowList;  // defined by the view models

class NodeListCache {
 public:
  NodeListCache() = default;
  NodeListCache(const NodeListCache&) = delete;
  NodeListCache& operator=(const NodeListCache&) = delete;
  ~NodeListCache() { clear(); }

  // The cached rows, or null when they must be rebuilt.
  std::shared_ptr<const NodeRowList> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  void set_rows(std::shared_ptr<const NodeRowList> rows) { release(replace(std::move(rows))); }
  // Drops the cached rows; the views rebuild them on their next frame.
  void clear() { release(replace(nullptr)); }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return rows_ == nullptr;
  }
  const Reaper& reaper() const { return reaper_; }

 private:
  std::shared_ptr<const NodeRowList> replace(std::shared_ptr<const NodeRowList> rows) {
    std::lock_guard lock(mutex_);
    return std::exchange(rows_, std::move(rows));
  }
  void release(std::shared_ptr<const NodeRowList> old) { reaper_.release(std::move(old)); }

  Reaper reaper_;  // declared first: it ends last, after the end handed it the entry
  mutable std::mutex mutex_;
  std::shared_ptr<const NodeRowList> rows_;
};

}  // namespace qv
