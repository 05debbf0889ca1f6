// Estimated heap bytes of a snapshot, component by component, for the
// memory window. Figures come from capacities, not from the allocator.
#include <unordered_set>

#include "fstree/snapshot.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {
namespace {

// A hash map's slots (its allocated capacity) times one entry (the stored
// pair and its control byte).
template <class Map>
uint64_t map_bytes(const Map& map) {
  return map.capacity() * (sizeof(typename Map::value_type) + 1);
}

// Heap bytes of a text: nothing while it fits the string's inline buffer.
uint64_t text_bytes(const std::string& text) {
  return text.capacity() > std::string().capacity() ? text.capacity() : 0;
}

// Only a text can add heap bytes here; a fact of another kind counts as 0.
uint64_t fact_bytes(const FactValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.value)) return text_bytes(*text);
  return 0;
}

}  // namespace

// Rows come in a fixed order, and a part that is absent still gets its row, with 0 bytes. Each
// mutex is held only while its own row is worked out, so the rows need not describe one single
// moment. Members read outside those scopes have no lock here, so nothing may change them during
// the call.
std::vector<std::pair<std::string, uint64_t>> Snapshot::memory_report() const {
  std::vector<std::pair<std::string, uint64_t>> rows;
  // One slot for each of the 28 rows below; a further row would still work, at the price of a
  // reallocation.
  rows.reserve(28);
  auto row = [&](const char* name, uint64_t bytes) { rows.emplace_back(name, bytes); };

  row("snapshot", sizeof(Snapshot));
  row("nodes", nodes_.capacity() * sizeof(NodeRecord));
  // Covers the name bytes, their offsets and the hash index. A larger index being built on the
  // side is counted only once its build has finished, because until then the builder is still
  // changing it.
  row("string_pool", names_.heap_bytes());

  // The slab is counted whole, and the loop then adds only the lists that own their array. Adding
  // a borrowing list's capacity too would charge it for memory that it does not own.
  uint64_t children = map_bytes(children_) + child_slab_.heap_bytes();
  for (const auto& [id, list] : children_)
    if (!list.borrows()) children += list.capacity() * sizeof(NodeId);
  row("children", children);

  uint64_t errors = map_bytes(errors_);
  for (const auto& [id, text] : errors_) errors += text_bytes(text);
  row("errors", errors);

  uint64_t skipped = map_bytes(skipped_);
  for (const auto& [id, record] : skipped_)
    if (record.target) skipped += text_bytes(*record.target);
  row("skipped_directories", skipped);

  row("folder_counts", map_bytes(folder_counts_));
  row("hardlinks", hardlinks_.heap_bytes());
  {
    std::lock_guard lock(content_coverage_mutex_);
    uint64_t coverage = 0;
    if (content_coverage_) coverage = map_bytes(content_coverage_->folders) + map_bytes(content_coverage_->dirty);
    row("content_coverage", coverage);
  }
  {
    std::shared_lock lock(content_observations_mutex_);
    row("content_observations", content_observations_.heap_bytes());
  }

  uint64_t bindings = map_bytes(archive_bindings_);
  for (const auto& [id, binding] : archive_bindings_) bindings += text_bytes(binding.member_path);
  row("archive_member_bindings", bindings);

  // For this map and the three after it only the slots are counted.
  row("hash_rules", map_bytes(hash_rules_));
  row("allocated_sizes", map_bytes(allocated_sizes_));
  row("compressed_sizes", map_bytes(compressed_sizes_));
  row("folder_scan_time_ms", map_bytes(folder_scan_time_ms_));
  row("root_path", text_bytes(root_path_));

  {
    std::lock_guard lock(extension_projection_mutex_);
    const ExtensionProjectionCache& c = extension_projection_;
    uint64_t bytes = 0;
    // Without both a projection and its extension the row stays 0.
    if (c.projection && c.extension) bytes = text_bytes(*c.extension) + map_bytes(*c.projection) + 48;
    row("extension_projection", bytes);
  }
  {
    std::lock_guard lock(lowercased_mutex_);
    // Chunks are counted in full, even those that an earlier pool still shares after an extend.
    row("lowercased_pool", lowercased_ ? 48 + lowercased_->heap_bytes() : 0);
  }
  {
    std::lock_guard lock(sorted_nodes_mutex_);
    row("sorted_nodes", sorted_nodes_ ? 40 + sorted_nodes_->capacity() * sizeof(NodeId) : 0);
  }
  {
    std::shared_lock lock(name_nodes_mutex_);
    row("name_nodes", name_nodes_ ? name_nodes_->heap_bytes() : 0);
  }
  // The same estimate as map_bytes makes: one id and one extra byte for each slot.
  row("dirty_children", dirty_children_.capacity() * (sizeof(NodeId) + 1));
  row("mutation_history", history_.capacity() * sizeof(MutationEntry));
  row("mutation_gate", sizeof(MutationGate));

  uint64_t disk = 0;
  if (disk_info_) {
    disk = text_bytes(disk_info_->path) + text_bytes(disk_info_->label);
    if (disk_info_->file_system) disk += text_bytes(*disk_info_->file_system);
    if (disk_info_->volume_id) disk += text_bytes(*disk_info_->volume_id);
  }
  row("disk_info", disk);

  uint64_t scanning = 0;
  if (scanning_state_) {
    scanning = scanning_state_->listing_folders.capacity() * sizeof(NodeId) +
               map_bytes(scanning_state_->listing_below) + map_bytes(scanning_state_->pending_children);
  }
  row("scanning_state", scanning);

  {
    std::lock_guard lock(classification_.index_mutex());
    const auto& index = classification_.index_locked();
    row("classification_index", index ? index->heap_bytes() : 0);
  }

  // Probe lists and bindings are shared between observations: each list is
  // counted once, however many observations point at it.
  uint64_t observations = map_bytes(classification_observations_);
  // Holds addresses, and one set serves both probe lists and bindings. Three observations pointing
  // at one list of 10 probes add 10 * 24 = 240 bytes plus the heap bytes of the probe texts once,
  // not 720 and three times the texts.
  std::unordered_set<const void*> counted;
  for (const auto& [id, o] : classification_observations_) {
    observations += o.probes.capacity();
    // The flat 48 bytes are added for each fact whatever its kind, so a fact with a short key and
    // no text still counts.
    for (const auto& [key, value] : o.facts) observations += text_bytes(key) + fact_bytes(value) + 48;
    if (o.probe_keys && counted.insert(o.probe_keys.get()).second) {
      for (const std::string& probe : *o.probe_keys) observations += 24 + text_bytes(probe);
    }
    if (o.binding && counted.insert(o.binding.get()).second) observations += o.binding->capacity() * sizeof(uint32_t);
  }
  row("classification_observations", observations);
  row("classification_changes", map_bytes(classification_.changes()));
  return rows;
}

}  // namespace qv
