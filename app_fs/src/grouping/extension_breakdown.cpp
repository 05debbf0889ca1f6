/*
 * Sums a snapshot's files per extension and caches the rows for repeated requests. refresh returns
 * the held rows while the snapshot's key matches, a walk is running or the last one is too recent;
 * otherwise it walks inline or on a worker thread. Caller and worker share a mutex-guarded state
 * with the key, rows and running flag. The worker replaces the rows as a whole, so callers keep
 * seeing the previous set until it is done. merge_extension_rows adds up several such sets.
 */
#include "app_fs/grouping/extension_breakdown.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <system_error>

#include "fstree/extension_projection.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

namespace {

constexpr uint32_t kUnknown = UINT32_MAX;
constexpr uint32_t kSkipMask = flag::FOLDER | flag::INHERITED_EXCLUDED | flag::REMOVED;

}  // namespace

// A cancel ends the walk early and returns partial sums, so a caller that cancels must discard the
// result.
std::vector<ExtensionRow> extension_breakdown(const Snapshot& snapshot, bool show_hidden,
                                              const std::atomic<bool>* cancel) {
  const NamePool& names = snapshot.names();
  // Remembers the row for each name index, so the extension is extracted once per distinct name.
  // If names 3 and 7 both end in the same extension, both entries lead to one row through the
  // slots map.
  std::vector<uint32_t> slot_of_name(names.size(), kUnknown);
  absl::flat_hash_map<std::string, uint32_t> slots;
  std::vector<ExtensionRow> rows;
  const std::span<const NodeRecord> nodes = snapshot.nodes();
  const uint32_t skip = show_hidden ? kSkipMask : kSkipMask | kHiddenMask;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Polls for cancel once every 65,536 nodes, starting with the first.
    if ((i & 0xFFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed)) break;
    const NodeRecord& n = nodes[i];
    if (n.flags & skip) continue;
    if (n.name >= slot_of_name.size()) continue;
    uint32_t& slot = slot_of_name[n.name];
    if (slot == kUnknown) {
      std::string ext = extension_of(names.bytes(n.name));
      auto [it, added] = slots.try_emplace(ext, static_cast<uint32_t>(rows.size()));
      if (added) rows.push_back(ExtensionRow{std::move(ext)});
      slot = it->second;
    }
    rows[slot].add(n.size, n.modified);
  }
  // Sorting moves the rows, so the slot numbers gathered above are not valid after this.
  std::sort(rows.begin(), rows.end(),
            [](const ExtensionRow& a, const ExtensionRow& b) { return a.extension < b.extension; });
  return rows;
}

// Compares counters instead of contents: a changed node or mutation count marks the rows as
// outdated.
bool ExtensionCacheKey::same_as(const ExtensionCacheKey& o) const {
  return node_count == o.node_count && change_count == o.change_count && show_hidden == o.show_hidden &&
         same_path(root_path, o.root_path);
}

ExtensionCacheKey ExtensionCacheKey::of(const Snapshot& snapshot, bool show_hidden) {
  return {snapshot.root_path(), snapshot.node_count(), snapshot.mutation_count(), show_hidden};
}

// Asks the worker to stop but does not wait for it. Detaching works because the thread holds its
// own reference to the shared state.
ExtensionCacheEntry::~ExtensionCacheEntry() {
  shared_->cancel.store(true);
  if (worker_.joinable()) worker_.detach();
}

std::shared_ptr<const ExtensionRows> ExtensionCacheEntry::refresh(const SnapshotHandle& handle,
                                                                  const Snapshot& snapshot, bool show_hidden,
                                                                  MonotonicTime now, size_t inline_nodes) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  // The worker clears running as its last step under the mutex, so joining while holding the lock
  // cannot block on it.
  if (!s.running && worker_.joinable()) worker_.join();  // it has published and ends
  const ExtensionCacheKey key = ExtensionCacheKey::of(snapshot, show_hidden);
  if (s.key && s.key->same_as(key)) return s.rows;
  if (s.running) return s.rows;
  // A clock reading earlier than the last start also counts as too recent.
  if (s.computed_at && (now < *s.computed_at || now - *s.computed_at < kRecomputeInterval)) return s.rows;
  // Set before the walk, so further calls for the same snapshot state do not start another one.
  s.key = key;
  s.computed_at = now;
  if (snapshot.node_count() < inline_nodes || !handle) {
    s.rows = std::make_shared<const ExtensionRows>(extension_breakdown(snapshot, show_hidden));
    return s.rows;
  }
  s.running = true;
  try {
    worker_ = start_thread_([shared = shared_, handle, show_hidden] {
      std::shared_ptr<const ExtensionRows> rows;
      while (!shared->cancel.load()) {
        // Short timed attempts let the worker notice a cancel while a writer holds the snapshot.
        auto guard = handle.try_read_for(std::chrono::milliseconds(25));
        if (!guard) continue;
        if (!*guard) break;
        ExtensionRows walked = extension_breakdown(***guard, show_hidden, &shared->cancel);
        // A walk cut short by cancel is not published.
        if (!shared->cancel.load()) rows = std::make_shared<const ExtensionRows>(std::move(walked));
        break;
      }
      std::lock_guard done(shared->mutex);
      if (rows) shared->rows = std::move(rows);
      shared->running = false;
    });
  } catch (const std::system_error&) {
    // No worker: the rows stay as they were; a later frame tries again.
    s.running = false;
    s.key.reset();
  }
  return s.rows;
}

bool ExtensionCacheEntry::working() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

std::shared_ptr<const ExtensionRows> ExtensionCacheEntry::rows() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rows;
}

uint64_t ExtensionCacheEntry::estimated_bytes() const {
  auto rows = this->rows();
  uint64_t total = 0;
  if (rows)
    for (const ExtensionRow& r : *rows) total += 48 + r.extension.capacity();
  return total;
}

std::map<std::string, uint64_t> merge_extension_rows(const std::vector<std::shared_ptr<const ExtensionRows>>& sources) {
  std::map<std::string, uint64_t> totals;
  for (const auto& rows : sources) {
    if (!rows) continue;
    for (const ExtensionRow& r : *rows) {
      uint64_t& t = totals[r.extension];
      // Saturates instead of wrapping: with t at UINT64_MAX - 5, adding 10 gives UINT64_MAX
      // because 10 > 5.
      t = r.total_size > UINT64_MAX - t ? UINT64_MAX : t + r.total_size;
    }
  }
  return totals;
}

}  // namespace qv
