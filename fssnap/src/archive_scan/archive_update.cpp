#include "fssnap/archive_update.hpp"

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

constexpr std::string_view kInvalidEntryText = "Invalid archive entry path";

bool starts_with_dot(std::string_view name) { return !name.empty() && name.front() == '.'; }

// A reused member's newer time reaches its ancestors as a new one would.
void raise_times(Snapshot& s, NodeId from, int64_t modified) {
  if (modified <= 0) return;
  for (NodeId n = from; n < s.node_count();) {
    NodeRecord& r = s.node_mut(n);
    if (r.modified >= modified) return;
    r.modified = modified;
    if (r.parent == n) return;
    n = r.parent;
  }
}

}  // namespace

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
        context.folders.insert_or_assign(ArchiveFolderKey{folder, std::string(s.node_name_bytes(c))},
                                         std::make_pair(c, (flags & kHiddenMask) != 0));
        stack.push_back(c);
      } else if (const ArchiveMemberBinding* binding = s.archive_member_binding(c);
                 binding && binding->container == archive) {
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

Status apply_archive_batch(Snapshot& s, NodeId archive, const ArchiveBatch& batch, ArchiveUpdateContext& context) {
  const bool hidden = s.contains(archive) && (s.flags(archive) & kHiddenMask);
  s.invalidate_classification(archive, true);
  s.record_structural_mutation();

  for (const ArchiveMemberRecord& record : batch.members) {
    NodeId parent = archive;
    bool inherited = hidden;
    const size_t n = record.components.size();
    for (size_t j = 0; j < n; ++j) {
      const std::string& component = record.components[j];
      const bool folder_level = j + 1 < n || record.is_folder;
      if (folder_level) {
        if (auto it = context.folders.find(ArchiveFolderKeyView{parent, component}); it != context.folders.end()) {
          context.stale.erase(it->second.first);
          parent = it->second.first;
          inherited = it->second.second;
          continue;
        }
        auto name = s.names().intern(component);
        if (!name) return fail(std::move(name.error()));
        uint32_t flags = flag::FOLDER;
        if (starts_with_dot(component)) flags |= flag::HIDDEN_NAME;
        if (inherited) flags |= flag::HIDDEN_INHERITED;
        const NodeId folder = s.add_folder_node(*name, parent, flags);
        inherited = inherited || starts_with_dot(component);
        context.folders.emplace(ArchiveFolderKey{parent, component}, std::make_pair(folder, inherited));
        parent = folder;
        continue;
      }
      uint32_t flags = 0;
      if (starts_with_dot(component)) flags |= flag::HIDDEN_NAME;
      if (inherited) flags |= flag::HIDDEN_INHERITED;
      if (default_browse_archive(component)) flags |= flag::EXPANDED_ARCHIVE;
      if (record.single_file_archive) flags |= flag::SINGLE_FILE_MEMBER;
      NodeId node;
      auto known = context.members.find(MemberKeyView{record.raw_name, record.occurrence});
      if (known != context.members.end()) {
        node = known->second;
        context.members.erase(known);
        context.stale.erase(node);
        const NodeRecord before = s.node(node);
        NodeRecord& r = s.node_mut(node);
        r.size = record.size;
        r.modified = record.modified;
        r.flags = flags;
        s.notify_classification(node, before);
        s.clear_error(node);
        raise_times(s, r.parent, record.modified);
      } else {
        auto name = s.names().intern(component);
        if (!name) return fail(std::move(name.error()));
        node = s.add_file_node(*name, parent, record.size, record.modified, flags & ~flag::HARDLINK, false, 1,
                               std::nullopt);
      }
      s.set_compressed_size(node, record.compressed_size);
      s.bind_archive_member(node, ArchiveMemberBinding{record.raw_name, record.entry_index, record.occurrence, archive});
    }
  }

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
  return {};
}

namespace {

class ArchivePipeline {
 public:
  ArchivePipeline(const SnapshotHandle& handle, Receiver<ArchiveBatch>& batches, const ScanPipelineConfig& config,
                  NodeId archive, ArchiveUpdateContext& context)
      : handle_(handle), batches_(batches), config_(config), archive_(archive), context_(context) {}

  Status run() {
    if (Status ready = make_name_index_ready(handle_); !ready) return ready;
    for (;;) {
      gather();
      if (fifo_.empty()) {
        if (disconnected_) return {};
        continue;
      }
      if (Status applied = apply_cycle(); !applied) return applied;
    }
  }

 private:
  void gather() {
    gather_batches(batches_, fifo_, config_.max_batches_per_cycle, config_.receive_deadline, disconnected_);
  }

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
          Status applied = apply_archive_batch(**guard, archive_, fifo_.front(), context_);
          consumed.push_back(std::move(fifo_.front()));
          fifo_.pop_front();
          if (!applied) return applied;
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

Result<IdSet> run_archive_update_thread(ArchiveUpdateThreadContext c) {
  TaskLogSinkScope sink(std::move(c.log_sink));
  ArchiveUpdateThreadContext context = std::move(c);
  ArchiveUpdateContext update;
  {
    auto guard = context.handle.read();
    if (!guard) return fail(guard.error());
    update = ArchiveUpdateContext::build(**guard, context.archive);
  }
  Status ran = run_archive_pipeline(context.handle, context.batches, *context.timing, archive_pipeline_config(),
                                    context.archive, update);
  context.batches.close();
  context.handle = SnapshotHandle();
  if (!ran) return fail(std::move(ran.error()));
  return std::move(update.stale);
}

}  // namespace qv
