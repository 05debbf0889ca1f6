#pragma once
// ContentRuntimeHooks: the live, unsaved state of content hashing for one
// snapshot as the snapshot itself sees it. Content hashing implements it
// (fssnap's content Runtime) and attaches one per snapshot
// (Snapshot::content_runtime_or_create); a snapshot without one answers as
// an idle runtime.
//
// Every call may come from any thread and takes only the runtime's own
// short locks; answers describe one moment and may be outdated when used.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fstree/native_source.hpp"
#include "fstree/node.hpp"

namespace qv {

class ContentRuntimeHooks {
 public:
  virtual ~ContentRuntimeHooks() = default;

  // Nodes with a content read in flight, each once.
  virtual std::vector<NodeId> in_flight_read_nodes() const = 0;
  // Nodes with a read in flight or a source binding, each once.
  virtual std::vector<NodeId> tracked_nodes() const = 0;
  virtual bool is_tracked(NodeId node) const = 0;
  // No read in flight and no source binding.
  virtual bool is_idle() const = 0;
  // The invalidation value of the node's read entry; 0 without one.
  virtual uint64_t read_invalidation(NodeId node) const = 0;
  // The NativeSource of the file version whose evidence the node holds.
  virtual std::optional<NativeSource> source_binding(NodeId node) const = 0;
  // After the nodes' evidence was marked stale: records `generation` for
  // their reads in flight (so their results are recognised as outdated),
  // forgets their source bindings and queues them for content maintenance.
  // Called by Snapshot::refresh_content_state under the snapshot's write lock.
  virtual void invalidate(std::span<const NodeId> nodes, uint64_t generation) = 0;
};

}  // namespace qv
