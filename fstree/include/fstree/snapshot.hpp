#pragma once
// Snapshot: the in-memory tree of one scanned root.
//
// A table of 32-byte node records addressed by id (the root is node 0), the
// names, the children lists and side maps keyed by node id. Totals are kept
// incrementally: every insertion adds its contribution to all ancestors at
// once, so a folder's size, file count, folder count and newest time are
// readable from its own record and one map lookup.
//
// Thread rules: a Snapshot is shared through a SnapshotHandle. Every
// operation that changes anything needs the handle's write lock; queries
// need at least its read lock. The few members with locks of their own say
// so. Ids handed to queries must be below node_count(): other ids are caller
// errors (checked where cheap, fatal).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/archive_member_binding.hpp"
#include "fstree/child_list.hpp"
#include "fstree/child_slab.hpp"
#include "fstree/classification_state.hpp"
#include "fstree/content_coverage.hpp"
#include "fstree/content_observation.hpp"
#include "fstree/drive_info.hpp"
#include "fstree/extension_projection.hpp"
#include "fstree/hardlink_table.hpp"
#include "fstree/replaced_name.hpp"
#include "fstree/id_map.hpp"
#include "fstree/lowercased_pool.hpp"
#include "fstree/mutation_stamp.hpp"
#include "fstree/name_nodes.hpp"
#include "fstree/name_pool.hpp"
#include "fstree/node.hpp"
#include "fstree/node_stats.hpp"
#include "fstree/pod_vector.hpp"
#include "fstree/packed_evidence.hpp"
#include "fstree/prefaulting_allocator.hpp"
#include "fstree/skipped_directory.hpp"
#include "fstree/sort_key.hpp"
#include "fsutils/error.hpp"

namespace qv {

class ContentRuntimeHooks;
class SipHasher13;
class TermSequence;
struct ExportedNode;
struct TransferableSubtree;

struct MutationEntry {
  NodeId node = 0;
  bool whole_subtree = false;
  bool structural = false;
};

// Bookkeeping of one running scan; present from begin_scan to finish_scan_state.
struct ScanningState {
  std::vector<NodeId> listing_folders;   // folders that got LISTING
  IdMap<uint32_t> listing_below;         // folder -> children being listed or with LISTING_BELOW; keys carry LISTING_BELOW
  IdMap<uint64_t> pending_children;      // folder -> pending children
  uint32_t scope_counter = 0;            // queued folders whose final chunk is not applied yet
};

// Hashing rule of a node. Stored value (snapshot files).
enum class HashingRule : uint8_t { Inherit = 0, Include = 1, Exclude = 2 };

struct EffectiveHashingRule {
  enum Kind : uint32_t { Explicit = 0, ExcludedByBehavior = 1, Default = 2 };
  Kind kind = Default;
  NodeId node = 0;  // for Explicit: the node whose rule decides
  bool hashed = true;
};

// Everything a snapshot file gives to assemble a snapshot; the other side
// tables, caches and counters start as in a new snapshot.
struct SnapshotParts {
  std::string root_path;
  std::optional<DriveInfo> disk_info;
  NamePool names;
  PodVector<NodeRecord> nodes;
  ChildMap children;
  IdMap<std::string> errors;
  IdMap<uint64_t> allocated_sizes;
};

class Snapshot {
 public:
  // A snapshot holding only the root {size 0, modified 0, parent 0, FOLDER,
  // name 0, count 0}; the root's name is the root path as text.
  explicit Snapshot(std::string_view root_path);
  explicit Snapshot(SnapshotParts parts);
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot();

  // ---- Node table -------------------------------------------------------
  size_t node_count() const { return nodes_.size(); }
  bool contains(NodeId id) const { return id < nodes_.size(); }
  const NodeRecord& node(NodeId id) const { return nodes_[id]; }
  // Direct record access for the few writers that keep the invariants themselves
  // (scan application, snapshot loading). Needs the write lock.
  NodeRecord& node_mut(NodeId id) { return nodes_[id]; }
  std::span<const NodeRecord> nodes() const { return nodes_; }
  uint32_t flags(NodeId id) const { return nodes_[id].flags; }
  void set_flags(NodeId id, uint32_t flags) { nodes_[id].flags = flags; }

  const std::string& root_path() const { return root_path_; }

  // ---- Names --------------------------------------------------------------
  NamePool& names() { return names_; }
  const NamePool& names() const { return names_; }
  std::string_view name_bytes(NameId id) const { return names_.bytes(id); }
  std::string_view node_name_bytes(NodeId id) const { return names_.bytes(nodes_[id].name); }
  // The node's name as text; the root's name has invalid UTF-8 replaced.
  std::string node_name(NodeId id) const;
  // Lowercased names, extended to every current name first. Serialised by
  // an inner mutex: callable under the read lock; the result is read without locks.
  std::shared_ptr<const LowercasedPool> lowercased_pool() const;

  // ---- Children -----------------------------------------------------------
  // The node's children in list order (empty when it has no list).
  std::span<const NodeId> children(NodeId id) const;
  // The node's list, or null when the map holds none.
  const ChildList* children_of(NodeId id) const;
  const ChildMap& children_map() const { return children_; }
  // Folders whose children lists changed since they were last sorted by
  // name, marked one by one. A snapshot made from a root path marks none:
  // until its first sort every list counts as changed (a scan of a million
  // entries would mark a hundred thousand folders, 0.6 MiB of set).
  const IdSet& dirty_children() const { return dirty_children_; }
  // Whether the folder's list may be out of name order.
  bool children_unsorted(NodeId folder) const {
    return all_children_unsorted_ || dirty_children_.contains(folder);
  }
  // Whether any list may be out of name order.
  bool has_unsorted_children() const {
    return (all_children_unsorted_ && !children_.empty()) || !dirty_children_.empty();
  }

  // ---- Insertion and roll-ups ---------------------------------------------
  // Appends an empty folder below `parent` (flags stored with HARDLINK
  // cleared and FOLDER set) and adds one folder to every ancestor.
  NodeId add_folder_node(NameId name, NodeId parent, uint32_t flags);
  // Appends a chain of empty folders: the first below `parent`, each next
  // one below the one before, with names[i] and flags[i] (stored as
  // add_folder_node stores them). Their ids follow one another from the
  // returned first one. Folder counts grow in one pass: a chain of n
  // folders costs O(n + depth of parent), not one ancestor walk per folder.
  // At least one name; the spans have the same length.
  NodeId add_folder_chain(NodeId parent, std::span<const NameId> names, std::span<const uint32_t> flags);
  // Appends a file and adds its allocated share, count and time to every ancestor.
  NodeId add_file_node(NameId name, NodeId parent, uint64_t size, int64_t modified, uint32_t flags,
                       bool hardlink_candidate, uint64_t link_count, std::optional<uint64_t> allocated);
  // Appends a file without any roll-up (the scan recomputes totals once at its end).
  NodeId push_scanned_file(NameId name, NodeId parent, uint64_t size, int64_t modified, uint32_t flags,
                           bool hardlink_candidate, uint64_t link_count, uint64_t allocated);
  // One file of a listing, for push_scanned_files.
  struct ScannedFile {
    NameId name = 0;
    uint32_t flags = 0;
    uint64_t size = 0;
    int64_t modified = 0;
    uint64_t link_count = 1;  // 2 or more with hardlink_candidate: a group of its own
    uint64_t allocated = 0;
    bool hardlink_candidate = false;
  };
  // push_scanned_file of each file in order (ids follow one another from
  // the returned first one, which is the next id when `files` is empty);
  // the parent's children list is looked up and grown once for all of them.
  NodeId push_scanned_files(NodeId parent, std::span<const ScannedFile> files);
  // add_folder_node of each name in order with flags[i]: ids follow one
  // another from the returned first one; the children list is grown once,
  // and the ancestors' folder counts rise by all of them in one walk. The
  // spans have the same length.
  NodeId add_folder_nodes(NodeId parent, std::span<const NameId> names, std::span<const uint32_t> flags);
  // Appends an unreadable entry with its error text; counts it as a file or a folder.
  NodeId add_failed_node(NameId name, NodeId parent, std::string error, bool is_file, uint32_t flags);
  // Links an appended record to its parent: list, dirty set, child-kind bits,
  // inherited exclusion; drops the path-order cache.
  void add_child(NodeId parent, NodeId child);
  // Room for `more` further children of `parent`: exactly for a list's first
  // reservation, so a listing that knows its entry count leaves no growth
  // slack behind (a quarter of the children lists' memory after a scan),
  // taken from a slab of large blocks rather than a heap block per list;
  // geometric growth after that, so a folder listed in many chunks is not
  // copied once per chunk. A parent without a list gets none here: the
  // room is made by its first add_child, so a listing that ends up adding
  // nothing leaves no empty list behind.
  void reserve_children(NodeId parent, size_t more);

  uint32_t folder_count(NodeId id) const;
  const IdMap<uint32_t>& folder_counts() const { return folder_counts_; }
  // Direct access for snapshot loading, which recounts every folder at once.
  IdMap<uint32_t>& folder_counts_mut() { return folder_counts_; }
  void increment_folder_counts(NodeId id);
  // Adds n to the folder count of `id` and every ancestor (saturating).
  void increment_folder_counts(NodeId id, uint32_t n);
  void decrement_folder_counts(NodeId id, uint32_t n);

  // 4096 unless the disk information gives a value; 0 means no rounding.
  uint64_t block_size() const;
  uint64_t rounded_size(uint64_t size) const;
  // Allocated bytes of a node: a plain folder's size field, else its
  // override or its size rounded to the block size.
  uint64_t allocated_size(NodeId id) const;
  // What the node counts for in its ancestors. A hardlink member counts its
  // allocated size divided by the group's link count; the group's first
  // member also carries the remainder of that division, so that the shares
  // of all links add up to the allocated size exactly.
  uint64_t allocated_share(NodeId id) const;
  std::optional<uint64_t> allocation_override(NodeId id) const;
  void set_allocation_override(NodeId id, uint64_t allocated);
  void clear_allocation_override(NodeId id);
  const IdMap<uint64_t>& allocated_sizes() const { return allocated_sizes_; }
  // Recomputes the size of every live plain folder of the subtree from its children.
  void recompute_subtree_totals(NodeId start);

  const std::optional<DriveInfo>& disk_info() const { return disk_info_; }
  void set_disk_info(std::optional<DriveInfo> info) { disk_info_ = std::move(info); }

  // ---- Archive members -----------------------------------------------------
  void bind_archive_member(NodeId id, ArchiveMemberBinding binding);
  const ArchiveMemberBinding* archive_member_binding(NodeId id) const;
  const IdMap<ArchiveMemberBinding>& archive_member_bindings() const { return archive_bindings_; }
  const IdSet& archive_containers() const { return archive_containers_; }
  void set_compressed_size(NodeId id, uint64_t size) { compressed_sizes_[id] = size; }
  std::optional<uint64_t> compressed_size(NodeId id) const;

  // ---- Hardlinks -------------------------------------------------------------
  HardlinkTable& hardlinks() { return hardlinks_; }
  const HardlinkTable& hardlinks() const { return hardlinks_; }
  // Link count below 2 (or none): leaves its group. Otherwise joins or updates a group.
  void set_hardlink(NodeId id, std::optional<uint64_t> link_count);
  // Takes the node out of its hardlink group (if any) and clears HARDLINK.
  // When the node carried the group's remainder, the member that carries it
  // now adds it to its live ancestors, so their totals stay exact. Taking
  // the node's own share out of its ancestors is the caller's business.
  void leave_hardlink_group(NodeId id);
  // Link count of the node's group, when it is a member.
  std::optional<uint64_t> hardlink_group_of(NodeId id) const;
  // Merges a newly listed file into the group of its file identity (inode;
  // 0 = none) and gives all members the same record; returns the folders
  // whose totals changed.
  std::vector<NodeId> resolve_hardlink(NodeId id, uint64_t identity);

  // ---- Paths -----------------------------------------------------------------
  // Path relative to the root ("" for the root); names joined with "/".
  std::string relative_path(NodeId id) const;
  // Appends the relative path to `out` as append_path_component joins
  // names (a separator unless `out` is empty or ends with one); nothing
  // for the root.
  void append_relative_path(std::string& out, NodeId id) const;
  // Root path joined with the relative path; the root's own ends with "/".
  std::string full_path(NodeId id) const;
  // Lowercased text of the parent's full path ("" for the root).
  std::string parent_path_text(NodeId id) const;
  std::string root_display_name() const;
  // Resolves a root-relative path by NFC names over live, non-excluded
  // children; the cancel flag is checked before every child comparison.
  std::optional<NodeId> lookup_path(std::string_view path, const std::atomic<bool>* cancel = nullptr) const;
  // Resolves an absolute path at or below the root by exact name bytes; of
  // two children that read the same, the one literally named so (not a
  // replaced name, replaced_name.hpp) is taken.
  std::optional<NodeId> node_for_full_path(std::string_view path) const;
  // The node a skipped link folder points at, when it lies inside this
  // snapshot, with whether that node is live.
  std::optional<std::pair<NodeId, bool>> link_target_node(NodeId id) const;

  // ---- Change history (see MutationStamp) ----------------------------------------
  uint64_t epoch() const { return names_.identity(); }
  uint64_t mutation_count() const { return mutation_count_; }
  MutationStamp mutation_stamp() const { return {epoch(), mutation_count_}; }
  void record_mutation(NodeId id, bool whole_subtree = false);
  // Marks the entry just recorded as structural (it added, moved or removed nodes).
  void record_structural_mutation();
  // Whether the node may have been moved or removed since the stamp.
  bool affected_since(uint64_t epoch, uint64_t revision, NodeId id) const;
  // Whether anything recorded since the stamp may concern the node: false
  // for the current stamp; true for another epoch or a revision older than
  // the history holds; otherwise true when a change recorded after the
  // revision names the node, its parent, or (whole subtree) an ancestor.
  // Evidence read from the node at the stamp is still current when false.
  bool node_changed_since(uint64_t epoch, uint64_t revision, NodeId id) const;
  // The history entries recorded after the mutation count was `revision`,
  // oldest first; only those the history still holds (at most 4096).
  std::vector<MutationEntry> mutations_since(uint64_t revision) const;
  // Number of entries the history holds: it reaches back to mutation count
  // mutation_count() - history_length().
  size_t history_length() const { return history_.size(); }
  uint64_t last_structural_revision() const { return last_structural_revision_; }
  // Saved stamp; has its own mutex (callable under the read lock).
  void mark_saved() const;
  bool has_unsaved_changes() const;

  // ---- Scan state ---------------------------------------------------------------
  void begin_scan();
  void finish_scan_state();
  bool is_scanning() const { return scanning_; }
  uint64_t scan_count() const { return scan_count_; }
  ScanningState* scanning_state() { return scanning_state_.get(); }
  const ScanningState* scanning_state() const { return scanning_state_.get(); }

  // ---- Pending counts and listing times ----------------------------------------
  // Call after setting or clearing the node's own PENDING bits.
  void update_pending_counts(NodeId id, bool became_pending);
  std::optional<uint64_t> folder_scan_time_ms(NodeId id) const;
  std::optional<uint64_t> own_scan_time_ms(NodeId id) const;
  void set_folder_scan_time(NodeId id, uint64_t ms);
  void adjust_scan_time(NodeId id, uint64_t old_ms, uint64_t new_ms);
  const IdMap<uint64_t>& folder_scan_times() const { return folder_scan_time_ms_; }

  // ---- Errors and skipped folders -------------------------------------------------
  // A node whose name was replaced (see replaced_name.hpp) keeps that mark
  // in front of any error text set later ("<mark>; <text>"); clearing its
  // error leaves the mark, unless the node is removed. "User Ignored"
  // replaces the mark.
  void set_error(NodeId id, std::string text);
  void clear_error(NodeId id);
  bool has_real_error(NodeId id) const;
  const std::string* error_text(NodeId id) const;
  const IdMap<std::string>& errors() const { return errors_; }
  // Lowers stale ERROR_BELOW marks; does nothing unless an error went away.
  void refresh_error_marks();
  bool errors_changed() const { return errors_changed_; }
  void mark_skipped(NodeId id, SkippedDirectory record);
  const SkippedDirectory* skipped_directory(NodeId id) const;
  const IdMap<SkippedDirectory>& skipped_directories() const { return skipped_; }
  void remove_skipped(NodeId id) { skipped_.erase(id); }
  // Flags with INSIDE_COLLAPSED computed when the stored marks are stale.
  uint32_t display_flags(NodeId id) const;

  // ---- Names that differ from the disk (replaced_name.hpp) -----------------------
  // Marks or unmarks the node's name as replaced for display: the mark is
  // the error text kReplacedNameText, saved and loaded with the snapshot.
  void set_name_replaced(NodeId id, bool replaced);
  // Whether the node itself carries the mark.
  bool name_replaced(NodeId id) const;
  // Whether the node's full path names it on disk: false when the node or a
  // folder above it carries the mark (up to the root). Cost: one step per
  // ancestor.
  bool reachable_by_path(NodeId id) const;
  // The node's full path for an operation that touches the disk (copy,
  // move, trash, open, reveal, rescan, extract, reading contents). Error
  // "Not reachable by path: {full path}: a name on the way is shown with
  // replacement characters" when reachable_by_path is false.
  Result<std::string> disk_path(NodeId id) const;

  // ---- Subtree edits ---------------------------------------------------------------
  // Takes the node's totals out of its ancestors and removes its subtree.
  void detach_node(NodeId id);
  // Marks every node of the subtree removed and drops its side data.
  void remove_subtree(NodeId id);
  void remove_children(NodeId folder);
  void remove_node(NodeId id);
  void ignore_folder(NodeId folder);
  void invalidate_and_ignore_folder(NodeId folder);
  void revive_node(NodeId id);
  void refresh_child_kind_flags(NodeId folder, bool count_pending);
  void invalidate_classification(NodeId id, bool whole_subtree);
  // Reports a record change (`before` is the record as it was) to classification.
  void notify_classification(NodeId id, const NodeRecord& before);
  uint64_t folder_fingerprint(NodeId folder) const;
  void hash_node_record(SipHasher13& hasher, NodeId id) const;

  // ---- Classification state ------------------------------------------------------------
  ClassificationChanges& classification() { return classification_; }
  const ClassificationChanges& classification() const { return classification_; }
  IdMap<ClassificationObservation>& classification_observations() { return classification_observations_; }
  const IdMap<ClassificationObservation>& classification_observations() const {
    return classification_observations_;
  }
  // Removes the node's stored observation, then records a node-level change.
  void forget_classification_observation(NodeId id);
  const ClassificationContext& classification_context() const { return classification_context_; }
  void set_classification_context(ClassificationContext context);
  std::shared_ptr<ClassificationIndexView> try_classification_index() const;
  bool classification_index_is_current() const;
  // Replaces the installed index under the index slot's own mutex; read
  // access to the snapshot suffices.
  void install_classification_index(std::shared_ptr<ClassificationIndexView> index) const {
    classification_.install_index(std::move(index));
  }
  // The passes over the whole node table (rebuild_derived_state, and
  // sort_children_by_name on a table whose lists are all unsorted) use the
  // task pool only for a table of more nodes than this. Below it, starting
  // and waking the pool's threads costs more processor time than the pass
  // itself (after a scan of 70,000 entries: the pool's threads 20-28 ms,
  // the two passes on the calling thread 15-19 ms), and saves little time.
  static constexpr size_t kPoolPassNodes = size_t{1} << 17;
  void rebuild_derived_state();
  void update_derived_state_for(std::span<const NodeId> nodes);
  // update_derived_state_for([folder]) for a folder whose children came
  // from a listing that already asked `filtered_with` (a rule set) about
  // every child's name: only the children in `candidates` (the ones whose
  // names its admits_name let through, any order) are looked up. When
  // `filtered_with` is not the rule set in effect now, every child is.
  void update_derived_state_for_listing(NodeId folder, std::span<const NodeId> candidates,
                                        const ClassificationRulesView* filtered_with);
  bool collapse_marks_stale() const { return collapse_marks_stale_; }
  // Set once a classification pass has written the behaviour flags of its
  // index to the nodes. Those flags change collapse bits without updating
  // the inside-collapsed marks, so this also makes the marks stale.
  bool behavior_flags_applied() const { return behavior_flags_applied_; }
  void set_behavior_flags_applied() {
    behavior_flags_applied_ = true;
    collapse_marks_stale_ = true;
  }

  // ---- Hashing rules and content ------------------------------------------------------
  // Stores the node's rule (Inherit removes it); a real change raises
  // content_policy_revision and content_revision by 1. Write lock.
  void set_content_state(NodeId id, HashingRule rule);
  HashingRule hashing_rule(NodeId id) const;
  const IdMap<uint8_t>& hash_rules() const { return hash_rules_; }
  EffectiveHashingRule effective_content_state(NodeId id) const;
  bool is_content_source(NodeId id) const;

  // Counters that tell other code that content state changed; they only grow.
  // content_revision: +1 for every change to observations, hashing rules,
  // staleness or source bindings; part of the saved stamp. Atomic: it also
  // moves under read access.
  uint64_t content_revision() const { return content_revision_.load(std::memory_order_acquire); }
  // For the content runtime when it binds a source. Read access suffices.
  void bump_content_revision(uint64_t by = 1) const { content_revision_.fetch_add(by, std::memory_order_acq_rel); }
  // +1 whenever a hashing rule changes (write lock).
  uint64_t content_policy_revision() const { return content_policy_revision_; }
  // +1 each time refresh_content_state found nodes to invalidate (write lock).
  uint64_t content_generation() const { return content_generation_; }

  // Content observations (content_observation.hpp) sit behind a
  // reader/writer lock of their own and folder coverage behind a mutex, so
  // the calls below that say so need only read access to the snapshot and
  // may run on several threads at once. Lock order: coverage, then observations.

  // A copy of the node's observation, stale or not. Read access.
  std::optional<ContentObservation> content_observation(NodeId id) const;
  bool has_content_observation(NodeId id) const;
  size_t content_observation_count() const;
  // Calls `visit` for every stored observation, in no particular order,
  // under the observations' read lock: `visit` must not store observations.
  // Read access.
  void for_each_content_observation(const std::function<void(NodeId, const ContentObservation&)>& visit) const;
  // Stores the node's observation, replacing any earlier one, keeps folder
  // coverage consistent and raises content_revision (also for an equal
  // observation). Read access suffices.
  void set_content_observation(NodeId id, ContentObservation observation) const;
  // set_content_observation for each (node, observation) in order, with
  // each lock taken once for all of them: a content pass stores a batch
  // this way while its reader lanes wait for the mutation gate. Read access.
  void set_content_observations(std::span<const std::pair<NodeId, ContentObservation>> observations) const;
  // Copies of the nodes' observations (none where a node has none), in one
  // hold of the observations' lock. Read access.
  std::vector<std::optional<ContentObservation>> content_observations(std::span<const NodeId> ids) const;
  // Makes room for `more` observations beyond those stored, so that a pass
  // about to store them does not grow the map under its lock; newly
  // allocated storage is also mapped in here (PrefaultingAllocator). Read
  // access.
  void reserve_content_observations(size_t more) const;
  // Marks stale the evidence that a change at `id` may have invalidated:
  // the node with its hardlink partners and, for an archive, its members;
  // with `subtree`, every node at or below `id` with content state. Tells
  // the content runtime (reads in flight become outdated, bindings are
  // forgotten, maintenance is queued). Nothing at all happens when none of
  // those nodes has an observation, a read in flight or a source binding.
  // Write lock.
  void refresh_content_state(NodeId id, bool subtree);
  // At least one observation, or a runtime with a read in flight or a
  // source binding. Read access.
  bool has_content_state() const;
  // Drops the folder coverage cache; the next folder_coverage recomputes.
  // Call after rebuilding derived state and after EXCLUDE_HASH flags changed.
  void reset_content_coverage();
  // The folder's totals, bringing the cache up to date first (incrementally
  // from the change history where it reaches back, else a full pass over
  // the tree). None for a file or a removed folder. Read access.
  std::optional<FolderCoverage> folder_coverage(NodeId folder) const;
  // Nodes with a content read in flight; empty without a runtime. Read access.
  std::vector<NodeId> in_flight_read_nodes() const;
  // Whether the evidence recorded for the node still describes the file
  // that `fresh` (a source read by a rescan; null: none was read)
  // describes: the runtime's source binding when there is one, else the
  // observation's identity digest and stamp. Read access.
  bool content_evidence_matches(NodeId id, const NativeSource* fresh) const;

  // The content runtime cell: empty until content hashing attaches its
  // runtime. The pointer stays valid for the snapshot's life. Read access.
  ContentRuntimeHooks* content_runtime() const { return content_runtime_ptr_.load(std::memory_order_acquire); }
  std::shared_ptr<ContentRuntimeHooks> content_runtime_shared() const;
  // The runtime, created with `make` when the cell is empty (at most once
  // per snapshot, serialised by the cell's own mutex). Read access.
  ContentRuntimeHooks& content_runtime_or_create(const std::function<std::shared_ptr<ContentRuntimeHooks>()>& make) const;
  // Raised by 1 per content pass covering this snapshot while the pass lives.
  const std::shared_ptr<std::atomic<uint64_t>>& content_activity() const { return content_activity_; }

  // ---- Node ordering -------------------------------------------------------------------
  // Sorts `ids` in place by the key and direction (ties by ascending id, so
  // the result depends only on the set of ids). Read lock; callable from
  // several threads at once. Below 2 ids nothing moves; up to 20 insertion,
  // below 0x4000 a sequential sort on the calling thread; longer lists, and
  // every list under the path and folder keys, use the oneTBB pool and
  // return when done. The name key first builds or extends the lowercased
  // names; the path and folder keys build one text per id. Every id must be
  // below node_count() (fatal otherwise).
  void sort_ids(std::span<NodeId> ids, SortKey key, SortDirection direction) const;
  // The folder's children that pass the filter (files, folders, hidden nodes
  // with HIDDEN_NAME or HIDDEN_INHERITED only when shown), sorted. A new list;
  // the stored one is not changed. Read lock.
  std::vector<NodeId> sorted_children(NodeId folder, bool include_files, bool include_folders, bool show_hidden,
                                      SortKey key, SortDirection direction) const;
  // Every node that passes the same filter (the root never counts as
  // hidden), sorted. Path ascending is served from a cache of the path order
  // of all nodes, built once under its own mutex (others asking wait) and
  // reused until add_child() or drop_sorted_nodes_cache() drops it (a rename
  // must drop it too); every other order is sorted per call. Read lock.
  std::vector<NodeId> sorted_nodes(bool include_files, bool include_folders, bool show_hidden, SortKey key,
                                   SortDirection direction) const;
  // Puts the changed children lists (all lists when none is marked) in name
  // order; afterwards no list counts as unsorted. Write lock; calling thread only.
  void sort_children_by_name();
  void drop_sorted_nodes_cache();

  // ---- Name index and search ------------------------------------------------------------
  // Read access to the name-to-nodes index (name_nodes.hpp), built or
  // extended to every node and name first; extending is serialised by the
  // index's own lock and costs one pass over the new nodes. Read lock. None
  // when `cancel` was set while extending (what was linked stays).
  std::optional<NameNodesReader> name_nodes(const std::atomic<bool>* cancel = nullptr) const;
  // Renames the node to exactly these bytes (interned as given). Keeps the
  // name index current (constant time), drops the path-order cache, marks
  // the parent's children list unsorted, records a change of the parent in
  // the history (so that cached child indexes of it are rebuilt) and tells
  // classification (a folder with its whole subtree). Renaming a node to its
  // current name changes nothing. Fails with "Invalid node name" for a name
  // no path can hold (empty, ".", "..", containing "/" or NUL, not valid
  // UTF-8, a line feed, a trailing carriage return), with the pool's error
  // when no name id is left; nothing changes then. Ids outside the table
  // are ignored. Write lock.
  Status set_node_name(NodeId id, std::string_view name);
  // Replaces the root path: the root's name becomes the path as text
  // (invalid UTF-8 replaced), and every full path below follows it. Records
  // a structural change of the whole tree. The new name is appended without
  // the name index, so the cost does not grow with the snapshot. Fails with
  // the pool's error when no name id is left; nothing changes then. Write
  // lock.
  Status set_root_path(std::string_view path);
  // The path-mode walk of a search, depth-first from `id` in children-list
  // order. Hidden subtrees (unless `show_hidden`; the root never counts as
  // hidden) and removed subtrees are skipped whole. A node matches when its
  // name's byte in `name_table` is 1 and, with `path_terms`, its path-search
  // text (search_query.hpp) matches them too; a match marks itself when it
  // passes the kind and errors-only conditions and makes all its
  // descendants matches (`inherited`). Marking sets the node's byte in
  // `marks` (when within it). Checks `cancel` at every node and yields the
  // processor before every node whose id is a multiple of 1024; false when
  // cancelled (marks set so far stay). Read lock; one thread per call.
  bool search_subtree(NodeId id, bool inherited, std::span<uint8_t> marks, std::span<const uint8_t> name_table,
                      const TermSequence* path_terms, bool include_files, bool include_folders, bool show_hidden,
                      bool errors_only, const std::atomic<bool>& cancel) const;

  // ---- Extension grouping ----------------------------------------------------------------
  // The projection of one extension (extension_projection.hpp), from the
  // cache when it was built for the same text and epoch and nothing moved
  // since (mutation count, classification generation, node count) or, while
  // a scan runs, when it is younger than 500 ms; else built anew (one pass
  // over names and nodes, without holding the cache's mutex) and, when
  // retention is on, cached. Read lock.
  std::shared_ptr<const ExtensionProjection> extension_projection(std::string_view extension) const;
  // Retention on keeps newly built projections; off also drops the cached one.
  void set_extension_projection_retained(bool retained) const;

  // ---- Node texts -------------------------------------------------------------------------
  // The plain-text listing of the node's children and everything below them
  // (not the node's own line): one line per node, two spaces of indentation
  // per level, the name (quoted when it holds a space, "/" after a folder's
  // name), "  {size}" for files of non-zero size, "  @{time}" for a non-zero
  // time, then the words hidden, link, sparse, compressed and hardlink for
  // their flags. Every child in the children lists is written. Read lock.
  std::string subtree_text(NodeId id) const;
  // Appends the node's own line at `depth` and the lines of everything below it.
  void write_subtree_text(NodeId id, size_t depth, std::string& out) const;

  // ---- Export and paste of subtrees ---------------------------------------------------------
  // The subtree at `id` without its removed parts, names carried as bytes
  // (transferable_subtree.hpp); Nothing when `id` is removed. Read lock.
  TransferableSubtree export_subtree(NodeId id) const;
  // The same with names carried as name ids of this snapshot's pool.
  TransferableSubtree export_subtree_same_pool(NodeId id) const;
  // Inserts the list below `target` in list order (new ids) and answers the
  // new id of its first element; none for an empty list, or when a parent
  // or archive position does not point backwards (nodes inserted so far
  // stay: check the list first for all-or-nothing). Names are taken from
  // the bytes. Write lock.
  std::optional<NodeId> paste_nodes(NodeId target, std::span<const ExportedNode> nodes);
  // Pastes a same-pool subtree exported from this very pool (same epoch),
  // its name ids unchanged; none for any other form or epoch. Write lock.
  std::optional<NodeId> paste_nodes_same_snapshot(NodeId target, const TransferableSubtree& subtree);

  // ---- Room for edits -----------------------------------------------------------------------
  // Growing the node table or the tables keyed by folder (children lists,
  // folders whose children await ordering, folder counts) moves or rehashes
  // every entry: at 10,000,000 nodes a paste that crossed such a growth
  // point held the write lock for 130-210 ms. An editor that keeps its
  // write hold short asks beforehand, under the read lock, whether the edit
  // fits, and when it does not makes room in a hold of its own.
  static constexpr size_t kEditRoom = 65536;
  // Whether `nodes` more nodes, and `folders` more entries in each
  // folder-keyed table, fit without any of these tables growing. Read lock.
  bool has_edit_room(size_t nodes, size_t folders) const;
  // Grows the tables so that at least that much, and at least kEditRoom of
  // each, fits. Costs a rehash of every folder-keyed table. Write lock.
  void make_edit_room(size_t nodes, size_t folders);

  // ---- Memory report ------------------------------------------------------------------------
  // Estimated heap bytes per component: 28 (name, bytes) rows in a fixed
  // order, computed from capacities. Read lock; takes the components' own
  // locks one at a time. Walks every children list and error text.
  std::vector<std::pair<std::string, uint64_t>> memory_report() const;

  // ---- Checks ---------------------------------------------------------------------------
  // Recomputes every live folder's size, file count, folder count and time
  // from scratch and compares them with the stored ones. Returns the first
  // difference found, as text, or nothing when all agree. For tests and
  // debugging: costs a full pass over the tree.
  std::optional<std::string> verify_totals() const;

 private:
  struct SavedStamp {
    bool present = false;
    uint64_t epoch = 0, mutation_count = 0, content_revision = 0, classification_generation = 0;
  };

  void init_root();
  // update_derived_state_for(ids); with `candidates`, the children looked
  // up are those when `filtered_with` is the rule set in effect.
  void update_derived_state(std::span<const NodeId> ids, std::optional<std::span<const NodeId>> candidates,
                            const ClassificationRulesView* filtered_with);
  // The parent's children list, about to be appended to: a room reserved
  // for it is taken now, the list is marked for sorting and the cached node
  // orders are dropped.
  ChildList& children_for_append(NodeId parent);
  // add_child of the appended records first .. first + count - 1, in order.
  void add_children(NodeId parent, NodeId first, size_t count);
  void add_to_ancestors_size(NodeId from_parent, uint64_t contribution);
  // Moves a share difference of a live node up its ancestors (up to an
  // expanded archive); nothing when the node or an ancestor is removed.
  void shift_live_share(NodeId id, __int128 delta);
  void raise_ancestor_times(NodeId from_parent, int64_t modified);
  void clear_scan_bits_below();

  PodVector<NodeRecord> nodes_;
  NamePool names_;
  // Storage of the lists that listings make (reserve_children); declared
  // before the lists, which borrow from it.
  ChildSlab child_slab_;
  ChildMap children_;
  IdMap<std::string> errors_;
  IdMap<SkippedDirectory> skipped_;
  IdMap<uint32_t> folder_counts_;
  HardlinkTable hardlinks_;
  IdMap<ArchiveMemberBinding> archive_bindings_;
  IdSet archive_containers_;
  IdMap<uint8_t> hash_rules_;
  IdMap<uint64_t> allocated_sizes_;
  IdMap<uint64_t> compressed_sizes_;
  IdMap<uint64_t> folder_scan_time_ms_;
  std::string root_path_;
  std::optional<DriveInfo> disk_info_;

  mutable std::mutex lowercased_mutex_;
  mutable std::shared_ptr<const LowercasedPool> lowercased_;
  mutable std::mutex sorted_nodes_mutex_;
  mutable std::shared_ptr<const std::vector<NodeId>> sorted_nodes_;
  // Set whenever sorted_nodes_ is filled, so that insertions skip the mutex
  // while there is no cache to drop.
  mutable std::atomic<bool> has_sorted_nodes_{false};

  IdSet dirty_children_;
  NodeId dirty_memo_ = kNoNode;
  bool all_children_unsorted_ = false;
  // reserve_children() of a parent that had no list: its first add_child
  // makes the list with this room.
  NodeId reserved_for_ = kNoNode;
  size_t reserved_count_ = 0;

  // Change history: a ring of the last 4096 entries.
  static constexpr size_t kHistoryCapacity = 4096;
  std::vector<MutationEntry> history_;
  size_t history_start_ = 0;
  uint64_t mutation_count_ = 0;
  uint64_t last_structural_revision_ = 0;
  mutable std::mutex saved_mutex_;
  mutable SavedStamp saved_;

  std::unique_ptr<ScanningState> scanning_state_;
  bool scanning_ = false;
  uint64_t scan_count_ = 0;

  bool errors_changed_ = false;
  bool collapse_marks_stale_ = false;
  bool behavior_flags_applied_ = false;

  ClassificationChanges classification_;
  ClassificationContext classification_context_;
  IdMap<ClassificationObservation> classification_observations_;

  // Content state: observations, coverage, counters, runtime cell.
  mutable std::shared_mutex content_observations_mutex_;
  mutable CompactIdMap<PackedObservation> content_observations_;
  mutable std::mutex content_coverage_mutex_;
  mutable std::optional<ContentCoverage> content_coverage_;
  mutable std::atomic<uint64_t> content_revision_{0};
  uint64_t content_policy_revision_ = 0;
  uint64_t content_generation_ = 0;
  mutable std::mutex content_runtime_mutex_;
  mutable std::shared_ptr<ContentRuntimeHooks> content_runtime_;
  mutable std::atomic<ContentRuntimeHooks*> content_runtime_ptr_{nullptr};
  std::shared_ptr<std::atomic<uint64_t>> content_activity_ = std::make_shared<std::atomic<uint64_t>>(0);

  void mark_content_stale(NodeId id);
  // Adjusts folder totals after the node's observation changed from
  // counting (or not) to counting (or not); the coverage mutex held by the caller.
  void note_coverage_change(NodeId id, bool counted_before, bool counted_now) const;
  void update_content_coverage() const;

  TransferableSubtree export_nodes(NodeId id, bool same_pool) const;
  std::optional<NodeId> paste_list(NodeId target, std::span<const ExportedNode> nodes, bool same_pool);

  // Leaf locks: held only while the index is extended or the cache looked up.
  mutable std::shared_mutex name_nodes_mutex_;
  mutable std::unique_ptr<NameNodes> name_nodes_;
  mutable std::mutex extension_projection_mutex_;
  mutable ExtensionProjectionCache extension_projection_;
};

// True when `id` equals `ancestor` or `ancestor` lies on its parent chain.
bool is_same_or_descendant(std::span<const NodeRecord> nodes, NodeId ancestor, NodeId id);
// Removes from `ids` every id the set holds, keeping the others' order.
void retain_ids_not_in_set(std::vector<NodeId>& ids, const IdSet& set);
// Name order: lowercased name bytes, shorter first on a common prefix, then ascending id.
bool name_order_less(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a, NodeId b);
int compare_ids_by_lowercased_name(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a,
                                   NodeId b);
// Sorts 2 to 20 ids by insertion into name order.
void compare_children_by_name(std::span<NodeId> ids, std::span<const NodeRecord> nodes, const LowercasedPool& lower);
// Lexical normalisation: "." dropped, ".." removes the previous component.
std::string normalize_lexically(std::string_view path);
// Appends `piece` by the path append rule: an absolute piece replaces the
// buffer, otherwise a "/" goes between when needed. For joining link targets
// and root paths, never node names (see append_path_component).
void append_path(std::string& buffer, std::string_view piece);
// Appends one name as one component: never replaces the buffer.
void append_path_component(std::string& buffer, std::string_view name);
// The typed search text: trimmed, NFC, backslashes as slashes, lowercased;
// none when empty or only white space and "*".
std::optional<std::string> search_query_text(std::string_view typed);

}  // namespace qv
