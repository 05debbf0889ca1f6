#pragma once
// The extension breakdown of a snapshot and its per-source cache.
//
// extension_breakdown walks the node table once: every file (not a folder,
// not removed, not below a node whose children are never shown, and not
// hidden unless hidden files are shown) adds its size to its name's
// extension (extension_of: after the last dot, ASCII letters lowered;
// none for dot files and names ending in a dot). Each name's extension is
// worked out once per walk.
//
// ExtensionCacheEntry keeps the rows of one source with the inputs they
// were computed from (root path, node count, change counter, show-hidden).
// A changed key recomputes, at most once per 250 ms while the snapshot
// keeps changing. Large snapshots are walked by a worker thread of the
// entry under a read lock of its own; the rows it publishes replace the
// entry's rows whole, and until then the previous rows (or none) stand.
// The entry's end cancels its worker without waiting for it (the worker
// shares nothing with the entry but its own state and snapshot handle), so
// closing or quitting never waits on a walk. A worker the system refuses
// to start leaves the rows as they were (none at first: unavailable) and
// is tried again 250 ms later.
//
// Interface thread, except the worker; the entry's state is behind its own
// mutex and its rows are shared read-only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fs/tasks/task_record.hpp"  // MonotonicTime
#include "fstree/snapshot_handle.hpp"
#include "fsutils/extension_row.hpp"

namespace qv {

class Snapshot;

// One row per extension seen, in ascending byte order of the extension.
// `cancel`, when given and set, stops the walk early (the rows are then
// incomplete). Read lock.
std::vector<ExtensionRow> extension_breakdown(const Snapshot& snapshot, bool show_hidden,
                                              const std::atomic<bool>* cancel = nullptr);

struct ExtensionCacheKey {
  std::string root_path;
  uint64_t node_count = 0;
  uint64_t change_count = 0;
  bool show_hidden = false;
  // Root paths compare as paths.
  bool same_as(const ExtensionCacheKey& other) const;
  static ExtensionCacheKey of(const Snapshot& snapshot, bool show_hidden);
};

using ExtensionRows = std::vector<ExtensionRow>;

class ExtensionCacheEntry {
 public:
  static constexpr std::chrono::milliseconds kRecomputeInterval{250};
  // Snapshots with fewer nodes are walked at once on the calling thread.
  static constexpr size_t kInlineNodes = 50'000;

  ExtensionCacheEntry() = default;
  ~ExtensionCacheEntry();
  ExtensionCacheEntry(const ExtensionCacheEntry&) = delete;
  ExtensionCacheEntry& operator=(const ExtensionCacheEntry&) = delete;

  // The rows to show for `snapshot` (read-locked by the caller; `handle`
  // is its shared handle, which a worker locks itself): the cached rows
  // when their key is current, or younger than 250 ms, or while a worker
  // runs; else rows computed now (small snapshots) or the previous rows
  // while a new worker computes them. Null before any rows exist.
  std::shared_ptr<const ExtensionRows> refresh(const SnapshotHandle& handle, const Snapshot& snapshot,
                                               bool show_hidden, MonotonicTime now,
                                               size_t inline_nodes = kInlineNodes);
  // A worker is computing rows.
  bool working() const;
  // How the worker is started: std::thread unless replaced (tests stand in
  // for a system that refuses threads: a start that throws
  // std::system_error).
  using ThreadStart = std::function<std::thread(std::function<void()> run)>;
  void set_thread_start(ThreadStart start) { start_thread_ = std::move(start); }
  // The memory the rows take: per row 48 bytes plus its text's capacity.
  uint64_t estimated_bytes() const;
  std::shared_ptr<const ExtensionRows> rows() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::optional<ExtensionCacheKey> key;
    std::optional<MonotonicTime> computed_at;
    std::shared_ptr<const ExtensionRows> rows;
    bool running = false;
    std::atomic<bool> cancel{false};
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  ThreadStart start_thread_ = [](std::function<void()> run) { return std::thread(std::move(run)); };
  std::thread worker_;
};

// The extension caches of the open sources, by source.
using ExtensionCaches = std::map<uint16_t, std::shared_ptr<ExtensionCacheEntry>>;

// The cached rows of every source merged by extension: totals summed.
std::map<std::string, uint64_t> merge_extension_rows(const std::vector<std::shared_ptr<const ExtensionRows>>& sources);

}  // namespace qv
