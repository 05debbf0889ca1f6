/*
 * Merges batches of archive member records into the part of a snapshot below one archive node,
 * reusing nodes from an earlier scan where they match. A context is built first from the existing
 * subtree: a set of ids presumed stale, plus lookup tables for folders and members. Applying a
 * batch takes each confirmed node out of the stale set and creates what is missing, so the ids
 * left at the end are those no entry confirmed. Batches queue in a fifo and are applied under the
 * write lock in short holds, with a cursor in the context marking where an interrupted batch
 * resumes. Files that share a path with a folder get their final names once the sender has
 * disconnected.
 */
#include "fssnap/archive_update.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "fsclassify/default_browse_archive.hpp"
#include "fssnap/archive_member_path.hpp"
#include "fssnap/scan_timing.hpp"
#include "fsutils/format.hpp"
#include "scan_pipeline/batch_gathering.hpp"
#include "scan_pipeline/name_index_growth.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Has to stay a prefix of the error text stored on refused entries, because build recognises those
// nodes by it alone.
constexpr std::string_view kInvalidEntryText = "Invalid archive entry path";

bool starts_with_dot(std::string_view name) { return !name.empty() && name.front() == '.'; }

// A reused member's newer time reaches its ancestors as a new one would.
void raise_times(Snapshot& s, NodeId from, int64_t modified) {
  // Zero or less means the entry carries no usable time. The climb ends at the first ancestor that
  // is already as new, which relies on the folders above it being at least that new too.
  if (modified <= 0) return;
  for (NodeId n = from; n < s.node_count();) {
    NodeRecord& r = s.node_mut(n);
    if (r.modified >= modified) return;
    r.modified = modified;
    // The root is its own parent, so this ends the climb there.
    if (r.parent == n) return;
    n = r.parent;
  }
}

}  // namespace

// Walks the subtree with its own stack, so deeply nested folders cannot exhaust the call stack.
// Everything found and not removed starts out stale; an unknown archive id gives an empty context.
ArchiveUpdateContext ArchiveUpdateContext::build(const Snapshot& s, NodeId archive) {
  ArchiveUpdateContext context;
  if (!s.contains(archive)) return context;
  std::vector<NodeId> stack{archive};
  while (!stack.empty()) {
    const NodeId folder = stack.back();
    stack.pop_back();
    for (NodeId c : s.children(folder)) {
      const uint32_t flags = s.flags(c);
      if (is_removed(flags)) continue;
      context.stale.insert(c);
      if (flags & flag::FOLDER) {
        // A failed node (a refused entry) is never confirmed by a member
        // that happens to use its display name as a folder: it stays stale.
        if (const std::string* error = s.error_text(c); error && error->starts_with(kInvalidEntryText)) continue;
        // Keyed by parent id and name bytes. If two siblings share a name, the later one takes the
        // key and the other can no longer be confirmed, so it stays stale.
        context.folders.insert_or_assign(ArchiveFolderKey{folder, std::string(s.node_name_bytes(c))},
                                         std::make_pair(c, (flags & kHiddenMask) != 0));
        stack.push_back(c);
      } else if (const ArchiveMemberBinding* binding = s.archive_member_binding(c);
                 binding && binding->container == archive) {
        // Only files bound to this very archive can be matched again; other files stay in the
        // stale set without a key.
        context.members[MemberKey{binding->member_path, binding->occurrence}] = c;
      }
    }
  }
  return context;
}

ScanPipelineConfig archive_pipeline_config() {
  ScanPipelineConfig config;
  config.label = "[archive_scan]";
  config.max_batches_per_cycle = 200;
  config.receive_deadline = std::chrono::milliseconds(100);
  config.lock_warning_threshold = std::chrono::milliseconds(100);
  return config;
}

namespace {

// Folder components created in one piece at most, between two looks at
// the clock.
constexpr size_t kChainPiece = 1024;

// The error of a file entry whose path other entries use as a folder. A
// stored text.
constexpr std::string_view kFileBesideFolderText = "Archive member file shares its path with a folder";

// A name for a file beside a folder of its own name: one harmless
// component that no sibling of `parent` but `self` carries.
std::string beside_folder_name(const Snapshot& s, NodeId parent, std::string_view component, NodeId self) {
  // Removed siblings do not block a name, and neither does the file being named.
  auto taken = [&](std::string_view name) {
    for (NodeId c : s.children(parent))
      if (c != self && !is_removed(s.flags(c)) && s.node_name_bytes(c) == name) return true;
    return false;
  };
  // For "a" the candidates are "a (file)", then "a (file 2)", "a (file 3)" and so on until one is
  // free.
  std::string name = std::string(component) + " (file)";
  for (uint32_t k = 2; taken(name); ++k) name = std::string(component) + " (file " + std::to_string(k) + ")";
  return name;
}

// The binary search needs the replaced component indices in ascending order.
bool is_replaced(const ArchiveMemberRecord& record, size_t component) {
  return !record.replaced_components.empty() &&
         std::binary_search(record.replaced_components.begin(), record.replaced_components.end(),
                            static_cast<uint32_t>(component));
}

}  // namespace

// Returns true once the whole batch is in, or false when the deadline passed first. After false
// the caller must pass the same batch again with the same context, since the cursor indexes into
// it. Some work is done before the clock is first read, so repeated calls make progress even with
// a deadline already past. A failure leaves the changes made so far in the snapshot.
Result<bool> apply_archive_batch_until(Snapshot& s, NodeId archive, const ArchiveBatch& batch,
                                       ArchiveUpdateContext& context, Clock::time_point deadline) {
  ArchiveApplyCursor& cur = context.cursor;
  const bool hidden = s.contains(archive) && (s.flags(archive) & kHiddenMask);
  s.invalidate_classification(archive, true);
  s.record_structural_mutation();

  std::vector<NameId> names;
  std::vector<uint32_t> chain_flags;
  // The loop step also runs on continue and resets the path position for the next member. A return
  // from inside the folder loops skips it, which keeps the position for the next call.
  for (; cur.member < batch.members.size(); ++cur.member, cur.component = 0, cur.parent = kNoNode) {
    const ArchiveMemberRecord& record = batch.members[cur.member];
    // No parent means this member has not been started. Otherwise the call resumes partway down
    // its path and must keep the folder already reached.
    if (cur.parent == kNoNode) {
      cur.parent = archive;
      cur.inherited = hidden;
    }
    const size_t n = record.components.size();
    // A file "a/b/c.txt" has three components and two folder levels; a folder entry "a/b/" has two
    // of each. A file record needs at least one component, as the subtraction is unsigned.
    const size_t folder_levels = record.is_folder ? n : n - 1;
    // The folders the member path passes through that exist already.
    while (cur.component < folder_levels) {
      const std::string& component = record.components[cur.component];
      auto it = context.folders.find(ArchiveFolderKeyView{cur.parent, component});
      if (it == context.folders.end()) break;
      context.stale.erase(it->second.first);
      cur.parent = it->second.first;
      cur.inherited = it->second.second;
      if (is_replaced(record, cur.component)) s.set_name_replaced(cur.parent, true);
      ++cur.component;
      // The mask works because kChainPiece is a power of two: the clock is read after every 1024th
      // component.
      if ((cur.component & (kChainPiece - 1)) == 0 && Clock::now() >= deadline) return false;
    }
    // The rest are new: made as one chain, a piece at a time.
    while (cur.component < folder_levels) {
      // With 2500 new levels the pieces are 1024, 1024 and 452.
      const size_t piece = std::min(kChainPiece, folder_levels - cur.component);
      names.clear();
      chain_flags.clear();
      bool inherited = cur.inherited;
      // Hiding passes downwards: in "a/.b/c", "a" gets no hidden flag, ".b" gets HIDDEN_NAME and
      // "c" gets HIDDEN_INHERITED.
      for (size_t k = 0; k < piece; ++k) {
        const std::string& component = record.components[cur.component + k];
        auto name = s.names().intern(component);
        if (!name) return fail(std::move(name.error()));
        names.push_back(*name);
        uint32_t flags = flag::FOLDER;
        if (starts_with_dot(component)) flags |= flag::HIDDEN_NAME;
        if (inherited) flags |= flag::HIDDEN_INHERITED;
        chain_flags.push_back(flags);
        inherited = inherited || starts_with_dot(component);
      }
      const NodeId first = s.add_folder_chain(cur.parent, names, chain_flags);
      for (size_t k = 0; k < piece; ++k) {
        // Relies on add_folder_chain giving the chain consecutive ids, outermost folder first.
        const NodeId folder = first + static_cast<NodeId>(k);
        const bool folder_hidden = (chain_flags[k] & kHiddenMask) != 0;
        // Registered so that later members reuse the folder. The key needs the parent of this
        // level, so cur.parent may move on only afterwards.
        context.folders.emplace(ArchiveFolderKey{cur.parent, record.components[cur.component]},
                                std::make_pair(folder, folder_hidden));
        if (is_replaced(record, cur.component)) s.set_name_replaced(folder, true);
        cur.parent = folder;
        cur.inherited = folder_hidden;
        ++cur.component;
      }
      if (cur.component < folder_levels && Clock::now() >= deadline) return false;
    }
    // The folder itself was found or made as the last level above; nothing further from the record
    // is stored for it.
    if (record.is_folder) continue;

    const std::string& component = record.components[n - 1];
    const NodeId parent = cur.parent;
    uint32_t flags = 0;
    if (starts_with_dot(component)) flags |= flag::HIDDEN_NAME;
    if (cur.inherited) flags |= flag::HIDDEN_INHERITED;
    if (default_browse_archive(component)) flags |= flag::EXPANDED_ARCHIVE;
    if (record.single_file_archive) flags |= flag::SINGLE_FILE_MEMBER;
    NodeId node;
    // The occurrence number keeps entries with an identical raw name apart: the first is 0, the
    // second 1, and each finds its own earlier node.
    auto known = context.members.find(MemberKeyView{record.raw_name, record.occurrence});
    if (known != context.members.end()) {
      node = known->second;
      context.members.erase(known);
      context.stale.erase(node);
      // Copied before the edits, because the classification update is given the old record to
      // compare with the new state.
      const NodeRecord before = s.node(node);
      NodeRecord& r = s.node_mut(node);
      r.size = record.size;
      r.modified = record.modified;
      // Replaces all flags instead of merging, so marks from the earlier scan do not linger. The
      // old error is cleared below for the same reason and set again if the file still shares its
      // path with a folder.
      r.flags = flags;
      s.notify_classification(node, before);
      s.clear_error(node);
      raise_times(s, r.parent, record.modified);
    } else {
      auto name = s.names().intern(record.file_beside_folder ? beside_folder_name(s, parent, component, kNoNode)
                                                             : component);
      if (!name) return fail(std::move(name.error()));
      node = s.add_file_node(*name, parent, record.size, record.modified, flags & ~flag::HARDLINK, false, 1,
                             std::nullopt);
      // Remembered for settle_beside_files, since a later member may still claim the chosen name.
      if (record.file_beside_folder) context.beside_files.push_back(node);
    }
    if (record.file_beside_folder) s.set_error(node, std::string(kFileBesideFolderText));
    s.set_name_replaced(node, is_replaced(record, n - 1));
    s.set_compressed_size(node, record.compressed_size);
    // The raw name and occurrence stored here are what build uses as the key when the archive is
    // scanned again.
    s.bind_archive_member(node, ArchiveMemberBinding{record.raw_name, record.entry_index, record.occurrence, archive});
    // The cursor is advanced by hand because returning skips the loop step. The last member never
    // stops here, so the refused entries and the cursor reset below still run.
    if (Clock::now() >= deadline && cur.member + 1 < batch.members.size()) {
      ++cur.member;
      cur.component = 0;
      cur.parent = kNoNode;
      return false;
    }
  }

  // Reached only in the call that finishes the members, so an interrupted batch does not add these
  // twice. They are always new nodes directly under the archive; those of an earlier scan stay
  // stale.
  for (const InvalidArchiveEntry& entry : batch.invalid) {
    // Shown under a harmless one-component name; the stored text is in the error.
    const std::string display = refused_member_display_name(entry.raw_name);
    auto name = s.names().intern(display);
    if (!name) return fail(std::move(name.error()));
    uint32_t flags = entry.is_file ? 0 : flag::FOLDER;
    if (starts_with_dot(display)) flags |= flag::HIDDEN_NAME;
    if (hidden) flags |= flag::HIDDEN_INHERITED;
    if (entry.is_file && default_browse_archive(display)) flags |= flag::EXPANDED_ARCHIVE;
    s.add_failed_node(*name, archive, entry.error_text, entry.is_file, flags);
  }
  cur = ArchiveApplyCursor();
  return true;
}

// With the latest possible deadline the batch is never interrupted, so success means it was
// applied whole.
Status apply_archive_batch(Snapshot& s, NodeId archive, const ArchiveBatch& batch, ArchiveUpdateContext& context) {
  auto done = apply_archive_batch_until(s, archive, batch, context, Clock::time_point::max());
  if (!done) return fail(std::move(done.error()));
  return {};
}

namespace {

class ArchivePipeline {
 public:
  ArchivePipeline(const SnapshotHandle& handle, Receiver<ArchiveBatch>& batches, const ScanPipelineConfig& config,
                  NodeId archive, ArchiveUpdateContext& context)
      : handle_(handle), batches_(batches), config_(config), archive_(archive), context_(context) {}

  // A disconnect counts only once the fifo is empty, so batches received before it are still
  // applied. An empty fifo without a disconnect just means the wait ran out.
  Status run() {
    if (Status ready = make_name_index_ready(handle_); !ready) return ready;
    for (;;) {
      gather();
      if (fifo_.empty()) {
        if (disconnected_) return settle_beside_files();
        continue;
      }
      if (Status applied = apply_cycle(); !applied) return applied;
    }
  }

  // A member that came after a kept file may have taken its name: the file
  // moves on to the next free one.
  Status settle_beside_files() {
    if (context_.beside_files.empty()) return {};
    // Takes the gate before the write lock, the same order as apply_cycle; mixing the orders could
    // deadlock.
    auto gate = MutationGate::lock(handle_.mutation_gate());
    if (!gate) return fail(gate.error());
    auto guard = handle_.write();
    if (!guard) return fail(guard.error());
    Snapshot& s = **guard;
    for (NodeId node : context_.beside_files) {
      if (!s.contains(node) || is_removed(s.flags(node))) continue;
      const NodeId parent = s.node(node).parent;
      const std::string current(s.node_name_bytes(node));
      const ArchiveMemberBinding* binding = s.archive_member_binding(node);
      if (!binding) continue;
      std::vector<uint32_t> replaced;
      auto components = normalize_member_path(binding->member_path, replaced);
      // Starts from the member path, not the current name, so "a (file)" does not grow into "a
      // (file) (file)".
      const std::string base = components ? components->back() : current;
      const std::string wanted = beside_folder_name(s, parent, base, node);
      if (wanted != current)
        if (Status renamed = s.set_node_name(node, wanted); !renamed) return renamed;
    }
    return {};
  }

 private:
  void gather() {
    gather_batches(batches_, fifo_, config_.max_batches_per_cycle, config_.receive_deadline, disconnected_);
  }

  // Each round of the outer loop is one hold of the gate and write lock. Both are released between
  // rounds, so others can get in while a long queue is applied.
  Status apply_cycle() {
    if (Status grown = grow_name_index(handle_); !grown) return grown;
    while (!fifo_.empty()) {
      // Applied batches are destroyed after the hold: freeing them is no
      // work for the write lock.
      std::vector<ArchiveBatch> consumed;
      Clock::duration held{};
      {
        auto gate = MutationGate::lock(handle_.mutation_gate());
        if (!gate) return fail(gate.error());
        auto guard = handle_.write();
        if (!guard) return fail(guard.error());
        const Clock::time_point began = Clock::now();
        while (!fifo_.empty()) {
          auto done = apply_archive_batch_until(**guard, archive_, fifo_.front(), context_, began + kApplyHoldBudget);
          if (!done) return fail(std::move(done.error()));
          if (!*done) break;  // the same batch goes on in the next hold
          consumed.push_back(std::move(fifo_.front()));
          fifo_.pop_front();
          // Needed besides the deadline inside the call, which can report a batch as finished
          // although the time is already up.
          if (Clock::now() - began >= kApplyHoldBudget) break;
        }
        held = Clock::now() - began;
      }
      if (held >= config_.lock_warning_threshold)
        emit_task_log(task_log_level::warning, std::nullopt,
                      "{} WARNING: Snapshot write lock held for {} across {} application steps ({} batches consumed)",
                      config_.label, format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(held)),
                      consumed.size(), consumed.size());
    }
    return {};
  }

  // The references are not owned, so their targets must outlive the run; a config passed as a
  // temporary lasts until the full call expression ends.
  const SnapshotHandle& handle_;
  Receiver<ArchiveBatch>& batches_;
  const ScanPipelineConfig& config_;
  NodeId archive_;
  ArchiveUpdateContext& context_;
  std::deque<ArchiveBatch> fifo_;
  bool disconnected_ = false;
};

}  // namespace

Status run_archive_pipeline(const SnapshotHandle& handle, Receiver<ArchiveBatch>& batches, ScanTiming& /*timing*/,
                            const ScanPipelineConfig& config, NodeId archive, ArchiveUpdateContext& context) {
  return ArchivePipeline(handle, batches, config, archive, context).run();
}

// Returns the ids no entry confirmed and leaves their removal to the caller. After a failure no
// set is returned, as unread members would wrongly count as gone.
Result<IdSet> run_archive_update_thread(ArchiveUpdateThreadContext c) {
  TaskLogSinkScope sink(std::move(c.log_sink));
  ArchiveUpdateThreadContext context = std::move(c);
  ArchiveUpdateContext update;
  {
    // The read guard must end with this block, before the pipeline asks for the write lock.
    auto guard = context.handle.read();
    if (!guard) return fail(guard.error());
    update = ArchiveUpdateContext::build(**guard, context.archive);
  }
  Status ran = run_archive_pipeline(context.handle, context.batches, *context.timing, archive_pipeline_config(),
                                    context.archive, update);
  // Closed on failure too, so that a worker still sending sees its send fail and stops.
  context.batches.close();
  context.handle = SnapshotHandle();
  if (!ran) return fail(std::move(ran.error()));
  // The explicit move is needed: a member of a local object is not moved implicitly on return.
  return std::move(update.stale);
}

}  // namespace qv
