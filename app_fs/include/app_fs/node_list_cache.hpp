#pragma once
// NodeListCache: the flattened rows of the current view, shared between the
// views that build them and everything that changes what they list (sort,
// root, filter, mode, open snapshots), which clears it. The row list type
// belongs to the view models; here it is only held.
//
// Thread-safe: every access takes the cache's mutex, briefly.

#include <memory>
#include <mutex>

namespace qv {

struct NodeRowList;  // defined by the view models

class NodeListCache {
 public:
  // The cached rows, or null when they must be rebuilt.
  std::shared_ptr<const NodeRowList> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  void set_rows(std::shared_ptr<const NodeRowList> rows) {
    std::lock_guard lock(mutex_);
    rows_ = std::move(rows);
  }
  // Drops the cached rows; the views rebuild them on their next frame.
  void clear() {
    std::lock_guard lock(mutex_);
    rows_.reset();
  }
  bool empty() const {
    std::lock_guard lock(mutex_);
    return rows_ == nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const NodeRowList> rows_;
};

}  // namespace qv
