#pragma once
// Runtime: the live, unsaved state of content hashing for one snapshot:
// the reads in flight (so that a change during a read is noticed), the
// source binding of each node (the NativeSource of the file version whose
// evidence the node holds), the maintenance index and the nodes invalidated
// since the last maintenance pass. Attached to the snapshot's runtime cell
// on first need and seen by the snapshot through ContentRuntimeHooks.
//
// Lives in memory only; a reloaded snapshot starts without one. Every
// operation takes only short locks of its own and is callable from any
// thread under at least the snapshot's read lock. Lock order: reads before
// bindings (only invalidate holds both), maintenance before dirty.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "fssnap/content/maintenance_index.hpp"
#include "fstree/content_runtime_hooks.hpp"
#include "fstree/id_map.hpp"
#include "fstree/packed_evidence.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

// The reads in flight of one snapshot. Shared: every read ticket keeps a
// reference and ends its registration when dropped, also after the
// snapshot is gone.
struct ContentReadTable {
  struct Entry {
    uint32_t count = 0;         // registered tickets; the entry exists while it is at least 1
    uint64_t invalidation = 0;  // the content_generation of an invalidation during the read
  };
  std::mutex mutex;
  IdMap<Entry> entries;
};

// One registered read; ends it (Runtime::end_read) when destroyed.
class ContentReadRegistration {
 public:
  ContentReadRegistration() = default;
  ContentReadRegistration(std::shared_ptr<ContentReadTable> table, NodeId node)
      : table_(std::move(table)), node_(node) {}
  ContentReadRegistration(ContentReadRegistration&& other) noexcept = default;
  ContentReadRegistration& operator=(ContentReadRegistration&& other) noexcept;
  ContentReadRegistration(const ContentReadRegistration&) = delete;
  ContentReadRegistration& operator=(const ContentReadRegistration&) = delete;
  ~ContentReadRegistration();

  NodeId node() const { return node_; }
  // Ends several registrations, the reads' lock taken once for each run of
  // them on the same table (a lane ends a whole batch of reads at once).
  // Ended ones are left empty.
  static void end_all(std::span<ContentReadRegistration* const> registrations);

 private:
  std::shared_ptr<ContentReadTable> table_;
  NodeId node_ = 0;
};

class Runtime final : public ContentRuntimeHooks {
 public:
  // The snapshot's runtime, created when its cell is empty. A cell holding
  // anything else is a programming error (fatal).
  static Runtime& of(const Snapshot& snapshot);
  // The runtime when one exists; never creates it.
  static Runtime* find(const Snapshot& snapshot);

  // A copy of the node's binding; none without a runtime (not created here).
  static std::optional<NativeSource> source_binding(const Snapshot& snapshot, NodeId node);
  // Records or replaces the node's binding, then raises the snapshot's
  // content_revision. Creates the runtime when needed.
  static void bind_source(const Snapshot& snapshot, NodeId node, NativeSource source);
  // bind_source for each (node, source) in order, in one hold of the
  // bindings' lock; content_revision rises by their number.
  static void bind_sources(const Snapshot& snapshot, std::span<const std::pair<NodeId, NativeSource>> sources);
  // Copies of the nodes' bindings (none where a node has none), in one hold
  // of the bindings' lock.
  std::vector<std::optional<NativeSource>> source_bindings(std::span<const NodeId> nodes) const;

  // Makes room for `more` bindings, so that a pass does not grow the map
  // under its lock; newly allocated storage is also mapped in here
  // (PrefaultingAllocator). `node_count`, when known, is the snapshot's.
  void reserve_bindings(size_t more, size_t node_count = 0);

  // Registers a read of the node; two live registrations of one node share
  // one entry with count 2.
  ContentReadRegistration begin_read(NodeId node);
  // begin_read for each node in one hold of the reads' lock, each with the
  // node's read_invalidation right after its registration.
  std::vector<std::pair<ContentReadRegistration, uint64_t>> begin_reads(std::span<const NodeId> nodes);
  // Ends one registration; ending a node without an entry is fatal.
  static void end_read(ContentReadTable& reads, NodeId node);

  // Puts nodes back among those to re-examine at the next maintenance pass
  // (only while an index exists: without one the pass rebuilds anyway).
  void requeue_for_maintenance(std::span<const NodeId> nodes);

  // ContentRuntimeHooks.
  std::vector<NodeId> in_flight_read_nodes() const override;
  std::vector<NodeId> tracked_nodes() const override;
  bool is_tracked(NodeId node) const override;
  bool is_idle() const override;
  uint64_t read_invalidation(NodeId node) const override;
  // read_invalidation of each node, in one hold of the reads' lock.
  std::vector<uint64_t> read_invalidations(std::span<const NodeId> nodes) const;
  std::optional<NativeSource> source_binding(NodeId node) const override;
  void invalidate(std::span<const NodeId> nodes, uint64_t generation) override;

  // For the maintenance pass (maintain_content_index): the index with its
  // mutex, and taking the dirty set (under its own mutex; call while
  // holding the maintenance mutex).
  std::mutex& maintenance_mutex() { return maintenance_mutex_; }
  std::optional<MaintenanceIndex>& maintenance_index() { return maintenance_; }
  IdSet take_dirty();

 private:
  mutable std::shared_mutex bindings_mutex_;
  CompactIdMap<PackedSource> bindings_;
  std::shared_ptr<ContentReadTable> reads_ = std::make_shared<ContentReadTable>();
  std::mutex maintenance_mutex_;
  std::optional<MaintenanceIndex> maintenance_;
  std::mutex dirty_mutex_;
  IdSet dirty_;
};

}  // namespace qv
