/*
 * Holds the content state that belongs to a snapshot: reads in flight, the sources bound to nodes,
 * the nodes waiting for maintenance and the maintenance index. A read is counted in a shared table
 * until its registration ends. Invalidating a node marks its running reads with a generation and
 * drops its binding, so that a reader can compare the number from its start with the current one.
 * The parts have separate mutexes; where reads and bindings are locked together, reads come first.
 */
#include "fssnap/content/runtime.hpp"

#include "fsutils/error.hpp"

namespace qv {

// The read held so far is ended first, or its count would stay in the table for good. The other
// registration is left without a table, so its destructor ends nothing.
ContentReadRegistration& ContentReadRegistration::operator=(ContentReadRegistration&& other) noexcept {
  if (this != &other) {
    if (table_) Runtime::end_read(*table_, node_);
    table_ = std::move(other.table_);
    node_ = other.node_;
  }
  return *this;
}

ContentReadRegistration::~ContentReadRegistration() {
  if (table_) Runtime::end_read(*table_, node_);
}

// Locks once for each run of neighbours that share a table, not once for each registration: tables
// in the order A, A, B take two locks, and A, B, A take three. Registrations without a table are
// skipped.
void ContentReadRegistration::end_all(std::span<ContentReadRegistration* const> registrations) {
  for (size_t i = 0; i < registrations.size();) {
    ContentReadTable* table = registrations[i]->table_.get();
    if (!table) {
      ++i;
      continue;
    }
    std::lock_guard lock(table->mutex);
    for (; i < registrations.size() && registrations[i]->table_.get() == table; ++i) {
      auto it = table->entries.find(registrations[i]->node_);
      if (it == table->entries.end()) fatal("a content read ended that was never registered");
      if (--it->second.count == 0) table->entries.erase(it);
    }
  }
  // Let go of the tables outside their locks.
  for (ContentReadRegistration* r : registrations) r->table_.reset();
}

Runtime& Runtime::of(const Snapshot& snapshot) {
  ContentRuntimeHooks& hooks = snapshot.content_runtime_or_create([] { return std::make_shared<Runtime>(); });
  auto* runtime = dynamic_cast<Runtime*>(&hooks);
  if (!runtime) fatal("the snapshot's content runtime is not a Runtime");
  return *runtime;
}

// Unlike of(), this creates nothing: a snapshot without a runtime gives null.
Runtime* Runtime::find(const Snapshot& snapshot) {
  ContentRuntimeHooks* hooks = snapshot.content_runtime();
  if (!hooks) return nullptr;
  auto* runtime = dynamic_cast<Runtime*>(hooks);
  if (!runtime) fatal("the snapshot's content runtime is not a Runtime");
  return runtime;
}

std::optional<NativeSource> Runtime::source_binding(const Snapshot& snapshot, NodeId node) {
  const Runtime* runtime = find(snapshot);
  return runtime ? runtime->source_binding(node) : std::nullopt;
}

void Runtime::bind_source(const Snapshot& snapshot, NodeId node, NativeSource source) {
  const std::pair<NodeId, NativeSource> one{node, std::move(source)};
  bind_sources(snapshot, {&one, 1});
}

// If a node appears more than once, its last source wins. An empty list returns early and leaves
// the content revision alone.
void Runtime::bind_sources(const Snapshot& snapshot, std::span<const std::pair<NodeId, NativeSource>> sources) {
  if (sources.empty()) return;
  Runtime& runtime = of(snapshot);
  {
    std::unique_lock lock(runtime.bindings_mutex_);
    for (const auto& [node, source] : sources) runtime.bindings_.insert_or_assign(node, PackedSource::of(source));
  }
  // Bumped after the lock is released and by the number of sources given, repeated nodes included.
  snapshot.bump_content_revision(sources.size());
}

// out[i] answers for nodes[i] and stays empty without a binding. One shared lock covers the batch,
// so the answers all come from the same state of the bindings.
std::vector<std::optional<NativeSource>> Runtime::source_bindings(std::span<const NodeId> nodes) const {
  std::vector<std::optional<NativeSource>> out(nodes.size());
  std::shared_lock lock(bindings_mutex_);
  if (bindings_.empty()) return out;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (const PackedSource* found = bindings_.find(nodes[i])) out[i] = found->unpack();
  return out;
}

void Runtime::reserve_bindings(size_t more, size_t node_count) {
  std::unique_lock lock(bindings_mutex_);
  bindings_.reserve(bindings_.size() + more, node_count);
}

// Reads of the same node share one entry: after two calls and one ended registration the count is
// 1 and the node is still in flight.
ContentReadRegistration Runtime::begin_read(NodeId node) {
  {
    std::lock_guard lock(reads_->mutex);
    ++reads_->entries[node].count;
  }
  return ContentReadRegistration(reads_, node);
}

// Each registration comes with the node's invalidation value at its start. Both are taken under
// one lock, so no invalidation can fall between them unnoticed.
std::vector<std::pair<ContentReadRegistration, uint64_t>> Runtime::begin_reads(std::span<const NodeId> nodes) {
  std::vector<std::pair<ContentReadRegistration, uint64_t>> out;
  out.reserve(nodes.size());
  std::lock_guard lock(reads_->mutex);
  for (NodeId node : nodes) {
    ContentReadTable::Entry& entry = reads_->entries[node];
    ++entry.count;
    out.emplace_back(ContentReadRegistration(reads_, node), entry.invalidation);
  }
  return out;
}

// The entry goes with its last read, and the invalidation value stored in it goes too. A reader
// that wants to compare the value must do so before its registration ends.
void Runtime::end_read(ContentReadTable& reads, NodeId node) {
  std::lock_guard lock(reads.mutex);
  auto it = reads.entries.find(node);
  if (it == reads.entries.end()) fatal("a content read ended that was never registered");
  if (--it->second.count == 0) reads.entries.erase(it);
}

// Without an index there is nothing to catch up, because the first maintenance run starts at the
// root. This waits for a run in progress, so it must not be called by a thread that holds the
// maintenance mutex.
void Runtime::requeue_for_maintenance(std::span<const NodeId> nodes) {
  bool indexed;
  {
    std::lock_guard lock(maintenance_mutex_);
    indexed = maintenance_.has_value();
  }
  if (!indexed) return;
  std::lock_guard lock(dirty_mutex_);
  dirty_.insert(nodes.begin(), nodes.end());
}

IdSet Runtime::take_dirty() {
  std::lock_guard lock(dirty_mutex_);
  IdSet taken;
  // The swap leaves the dirty set empty; nodes marked from here on wait for the next run.
  taken.swap(dirty_);
  return taken;
}

std::vector<NodeId> Runtime::in_flight_read_nodes() const {
  std::lock_guard lock(reads_->mutex);
  std::vector<NodeId> out;
  out.reserve(reads_->entries.size());
  for (const auto& [node, entry] : reads_->entries) out.push_back(node);
  return out;
}

// Nodes with reads come first, then the bound ones not listed yet, so a node that is both appears
// once.
std::vector<NodeId> Runtime::tracked_nodes() const {
  std::vector<NodeId> out = in_flight_read_nodes();
  IdSet seen(out.begin(), out.end());
  std::shared_lock lock(bindings_mutex_);
  for (const auto& [node, source] : bindings_)
    if (!seen.contains(node)) out.push_back(node);
  return out;
}

bool Runtime::is_tracked(NodeId node) const {
  {
    std::lock_guard lock(reads_->mutex);
    if (reads_->entries.contains(node)) return true;
  }
  std::shared_lock lock(bindings_mutex_);
  return bindings_.contains(node);
}

bool Runtime::is_idle() const {
  {
    std::lock_guard lock(reads_->mutex);
    if (!reads_->entries.empty()) return false;
  }
  std::shared_lock lock(bindings_mutex_);
  return bindings_.empty();
}

// A node without a read in flight gives 0.
uint64_t Runtime::read_invalidation(NodeId node) const {
  std::lock_guard lock(reads_->mutex);
  auto it = reads_->entries.find(node);
  return it == reads_->entries.end() ? 0 : it->second.invalidation;
}

std::vector<uint64_t> Runtime::read_invalidations(std::span<const NodeId> nodes) const {
  std::vector<uint64_t> out(nodes.size());
  std::lock_guard lock(reads_->mutex);
  for (size_t i = 0; i < nodes.size(); ++i)
    if (auto it = reads_->entries.find(nodes[i]); it != reads_->entries.end()) out[i] = it->second.invalidation;
  return out;
}

std::optional<NativeSource> Runtime::source_binding(NodeId node) const {
  std::shared_lock lock(bindings_mutex_);
  const PackedSource* found = bindings_.find(node);
  if (!found) return std::nullopt;
  return found->unpack();
}

// If begin_reads returned 3 for a node and this runs with generation 4, read_invalidation gives 4
// while the read lasts, and the reader can tell that its result is out of date.
void Runtime::invalidate(std::span<const NodeId> nodes, uint64_t generation) {
  // Done before the two locks below are taken, so that they are not held while this waits for a
  // maintenance run.
  requeue_for_maintenance(nodes);
  std::lock_guard reads(reads_->mutex);
  std::unique_lock bindings(bindings_mutex_);
  for (NodeId node : nodes) {
    // Looked up with find, as operator[] would add an entry with no read behind it, which no
    // ending read would remove.
    if (auto it = reads_->entries.find(node); it != reads_->entries.end()) it->second.invalidation = generation;
    bindings_.erase(node);
  }
}

}  // namespace qv
