#include "fssnap/apply_scan_batch.hpp"

#include <absl/strings/string_view.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "fssnap/content_evidence.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/scan_timing.hpp"

namespace qv {
namespace {

// Folders that cannot take a listing: removed ones and expanded archives.
constexpr uint32_t kUnlistableMask = flag::REMOVED | flag::EXPANDED_ARCHIVE;
// What a known file keeps of its old flags (classification behaviours,
// error marks, child-kind and scan-state bits) ...
constexpr uint32_t kKnownFileKeptFlags = 0xffe74c00u;
// ... and what it takes from the listing (kind, hidden, sparse, hardlink,
// reserved bits, inherited hidden, error).
constexpr uint32_t kKnownFileListedFlags = 0x18033fu;
constexpr uint32_t kKnownFolderListedFlags = 0xffff4f3fu;
constexpr uint32_t kKnownFolderKeptFlags = 0xffd74800u;
constexpr uint32_t kSkippedKeptFlags = 0xff010000u;

// Name sets and source maps hash names as absl's string views.
absl::string_view key_of(std::string_view name) { return absl::string_view(name.data(), name.size()); }

bool is_user_ignored(const Snapshot& s, NodeId id) {
  const std::string* text = s.error_text(id);
  return text && *text == kUserIgnored;
}

Result<NameId> intern(Snapshot& s, std::string_view name) { return s.names().intern(name); }

// Whether the listing hashed the batch's names with this snapshot's pool keys.
bool names_hashed_for(const Snapshot& s, const ScanBatch& b) {
  return b.name_keys.identity != 0 && b.name_keys.identity == s.names().identity();
}

// intern() of a record's name, with the hash the listing computed when it fits.
template <class Record>
Result<NameId> intern_record(Snapshot& s, const ScanBatch& b, const Record& rec) {
  if (names_hashed_for(s, b)) return s.names().intern(rec.name, rec.name_hash);
  return s.names().intern(rec.name);
}

// The key an existing child is indexed under: the id a listing of the same
// bytes interns to. Only a pool read from a file can hold equal bytes under
// two ids; interning then gives the later one.
NameId child_key(Snapshot& s, NameId name) {
  NamePool& pool = s.names();
  if (!pool.has_duplicates()) return name;
  std::string bytes(pool.bytes(name));
  auto id = pool.intern(bytes);
  return id ? *id : name;
}

const std::optional<NativeSource>* native_source_of(const ScanBatch& b, std::string_view name) {
  auto it = b.native_sources.find(key_of(name));
  return it == b.native_sources.end() ? nullptr : &it->second;
}

// The allocation override that makes the node's allocated size `allocated`.
void set_allocated(Snapshot& s, NodeId id, uint64_t size, uint64_t allocated) {
  if (allocated == s.rounded_size(size))
    s.clear_allocation_override(id);
  else
    s.set_allocation_override(id, allocated);
}

void reset_record(Snapshot& s, NodeId id, uint32_t count, uint32_t flags) {
  NodeRecord before = s.node(id);
  NodeRecord& r = s.node_mut(id);
  r.size = 0;
  r.modified = 0;
  r.count = count;
  r.flags = flags;
  s.notify_classification(id, before);
}

SubfolderRecord subfolder_of(const ScanBatch& b, const FolderRecord& rec, NodeId id) {
  return SubfolderRecord{b.folder_device, rec.full_path, {}, id, subfolder_hidden(rec.flags, b.hidden), true};
}

void resolve_hardlinks(Snapshot& s, const std::vector<std::pair<NodeId, uint64_t>>& links, PendingFolder& pf) {
  for (auto [id, inode] : links)
    if (!s.resolve_hardlink(id, inode).empty()) pf.content_changed = true;
}

// What apply_full works with, kept by the thread between batches: the
// update thread applies one batch per folder, and allocating these anew
// for every folder cost it more than the work they hold.
// Records appended per step.
constexpr size_t kAppendSlice = 256;

struct FullApplyScratch {
  std::vector<std::pair<NodeId, uint64_t>> links;
  std::vector<std::string_view> names;
  std::vector<uint64_t> hashes;
  std::vector<NameId> ids;
  std::vector<Snapshot::ScannedFile> files;
  std::vector<uint32_t> folder_flags;
};

// Notes the children whose names the rules' name filter lets through
// (ids first, first + 1, ... for the records), while the names are at hand:
// the derived state of the folder then looks up only these.
template <class Records>
void note_name_candidates(const ClassificationRulesView* rules, const Records& records, size_t count, NodeId first,
                          PendingFolder& pf) {
  if (!rules) return;
  for (size_t i = 0; i < count; ++i)
    if (rules->admits_name(records[i].name)) pf.name_candidates.push_back(static_cast<NodeId>(first + i));
}

// Appends every record of a chunk of a folder that had no children.
Status apply_full(Snapshot& s, const ScanBatch& b, PendingFolder& pf, std::vector<SubfolderRecord>& out) {
  const NodeId folder = b.node;
  // Every chunk of the folder must be filtered by the same rules.
  std::shared_ptr<const ClassificationRulesView> rules = s.classification().effective_rules();
  if (!pf.names_filter_begun) {
    pf.names_filter_begun = true;
    pf.names_filtered_with = rules;
  } else if (pf.names_filtered_with != rules) {
    pf.names_filtered_with.reset();
  }
  const ClassificationRulesView* filter = pf.names_filtered_with.get();
  s.reserve_children(folder, b.record_count());
  uint64_t shares = 0;
  int64_t newest = 0;
  for (const FileRecord& f : b.files) newest = std::max(newest, f.time);
  thread_local FullApplyScratch scratch;
  auto& [links, names, hashes, ids, files, folder_flags] = scratch;
  links.clear();
  // The names of files and folders are interned together (in that order,
  // which is the order their nodes are made in): the pool overlaps the
  // cache misses of a whole batch's lookups.
  names.clear();
  hashes.clear();
  const bool hashed = names_hashed_for(s, b);
  auto gather = [&](const auto& records) {
    for (const auto& rec : records) {
      names.emplace_back(rec.name);
      if (hashed) hashes.push_back(rec.name_hash);
    }
  };
  gather(b.files);
  gather(b.folders);
  ids.resize(names.size());
  const size_t interned = hashed ? s.names().intern_all(names, hashes, ids) : s.names().intern_all(names, ids);
  // The nodes of a batch go in together: the folder's children list is
  // looked up and grown once, not once per entry.
  // Slice by slice, so that the thread's scratch stays small: it is kept
  // for the whole scan, and a chunk holds up to 16384 entries.
  const size_t file_count = std::min(interned, b.files.size());
  const NodeId first_file = static_cast<NodeId>(s.node_count());
  for (size_t at = 0; at < file_count; at += kAppendSlice) {
    files.clear();
    for (size_t i = at; i < std::min(file_count, at + kAppendSlice); ++i) {
      const FileRecord& f = b.files[i];
      files.push_back(Snapshot::ScannedFile{ids[i], f.flags, f.size, f.time, f.link_count.value_or(1), f.allocated,
                                            f.link_count.has_value()});
    }
    s.push_scanned_files(folder, files);
  }
  note_name_candidates(filter, b.files, file_count, first_file, pf);
  for (size_t i = 0; i < file_count; ++i) {
    const FileRecord& f = b.files[i];
    const NodeId id = static_cast<NodeId>(first_file + i);
    // A hardlink member alone in its new group carries the division's remainder.
    shares += f.link_count ? s.allocated_share(id) : f.allocated;
    if (f.inode) links.emplace_back(id, *f.inode);
    if (f.replaced_name) s.set_name_replaced(id, true);
  }
  if (file_count < b.files.size()) return std::unexpected(intern(s, b.files[file_count].name).error());
  if (!b.files.empty()) roll_up_entry_totals(s, folder, shares, static_cast<uint32_t>(b.files.size()), newest);
  resolve_hardlinks(s, links, pf);

  const size_t folder_count = interned - file_count;
  const NodeId first_folder = static_cast<NodeId>(s.node_count());
  for (size_t at = 0; at < folder_count; at += kAppendSlice) {
    const size_t n = std::min(folder_count - at, kAppendSlice);
    folder_flags.clear();
    for (size_t i = at; i < at + n; ++i) folder_flags.push_back(b.folders[i].flags);
    s.add_folder_nodes(folder, std::span<const NameId>(ids).subspan(file_count + at, n), folder_flags);
  }
  note_name_candidates(filter, b.folders, folder_count, first_folder, pf);
  out.reserve(out.size() + b.folders.size());
  for (size_t i = 0; i < folder_count; ++i) {
    const FolderRecord& rec = b.folders[i];
    const NodeId id = static_cast<NodeId>(first_folder + i);
    if (rec.replaced_name) s.set_name_replaced(id, true);
    out.push_back(subfolder_of(b, rec, id));
  }
  if (folder_count < b.folders.size()) return std::unexpected(intern(s, b.folders[folder_count].name).error());
  for (const EntryErrorRecord& rec : b.entry_errors) {
    auto name = intern(s, rec.name);
    if (!name) return std::unexpected(name.error());
    NodeId id;
    if (rec.error == kUserIgnored && !rec.is_file) {
      id = s.add_folder_node(*name, folder, rec.flags);
      s.ignore_folder(id);
    } else {
      id = s.add_failed_node(*name, folder, rec.error, rec.is_file, rec.flags);
      if (rec.replaced_name) s.set_name_replaced(id, true);
    }
    if (filter && filter->admits_name(rec.name)) pf.name_candidates.push_back(id);
  }
  for (const SkippedFolderRecord& rec : b.skipped_folders) {
    auto name = intern(s, rec.name);
    if (!name) return std::unexpected(name.error());
    NodeId id = s.add_folder_node(*name, folder, rec.flags);
    if (filter && filter->admits_name(rec.name)) pf.name_candidates.push_back(id);
    s.mark_skipped(id, SkippedDirectory{rec.skip_reason, rec.skip_target});
    if (rec.replaced_name) s.set_name_replaced(id, true);
  }
  return {};
}

Error missing_node(NodeId id) { return Error(fmt::format("Missing node for id {}", id)); }

// Reconciles a chunk with the folder's existing children.
Status apply_partial(Snapshot& s, const ScanBatch& b, PendingFolder& pf, std::vector<SubfolderRecord>& out) {
  const NodeId folder = b.node;
  ExistingChildIndex& index = *pf.existing_children;
  std::vector<NodeId> in_flight_list = s.in_flight_read_nodes();
  IdSet in_flight(in_flight_list.begin(), in_flight_list.end());

  __int128 delta = 0;
  uint32_t new_files = 0;
  std::optional<int64_t> newest;
  std::vector<std::pair<NodeId, uint64_t>> links;

  for (const FileRecord& f : b.files) {
    auto name = intern_record(s, b, f);
    if (!name) return std::unexpected(name.error());
    newest = std::max(newest.value_or(f.time), f.time);
    const std::optional<NativeSource>* source = native_source_of(b, f.name);

    if (std::optional<NodeId> known = index.take_any(*name, false)) {
      const NodeId id = *known;
      if (id >= s.node_count()) return std::unexpected(missing_node(id));
      if (!content_evidence_matches(s, id, source) && (has_content_observation(s, id) || in_flight.contains(id)))
        s.refresh_content_state(id, false);
      s.revive_node(id);
      uint64_t old_share = s.allocated_share(id);
      s.leave_hardlink_group(id);
      // Listed normally again: an error it had is gone, text and flag together.
      if (s.error_text(id)) s.clear_error(id);
      NodeRecord before = s.node(id);
      NodeRecord& r = s.node_mut(id);
      r.size = f.size;
      r.modified = f.time;
      r.count = 1;
      r.flags = (before.flags & kKnownFileKeptFlags) | (f.flags & kKnownFileListedFlags);
      s.notify_classification(id, before);
      s.set_hardlink(id, f.link_count);
      set_allocated(s, id, f.size, f.allocated);
      delta += static_cast<__int128>(s.allocated_share(id)) - static_cast<__int128>(old_share);
      if (f.inode) links.emplace_back(id, *f.inode);
      s.set_name_replaced(id, f.replaced_name);
      continue;
    }

    // A file listed where an expanded archive stands: only its size changes;
    // its members stay.
    std::optional<NodeId> archive;
    std::span<const NodeId> folders = index.ids(*name, true);
    for (size_t pos = 0; pos < folders.size(); ++pos) {
      if (folders[pos] >= s.node_count()) return std::unexpected(missing_node(folders[pos]));
      if ((s.flags(folders[pos]) & kUnlistableMask) == flag::EXPANDED_ARCHIVE) {
        archive = index.take(*name, true, pos);
        break;
      }
    }
    if (archive) {
      const NodeId id = *archive;
      if (!content_evidence_matches(s, id, source)) s.refresh_content_state(id, true);
      s.clear_error(id);
      uint64_t old_share = s.allocated_share(id);
      NodeRecord before = s.node(id);
      s.node_mut(id).size = f.size;
      s.notify_classification(id, before);
      set_allocated(s, id, f.size, f.allocated);
      delta += static_cast<__int128>(s.allocated_share(id)) - static_cast<__int128>(old_share);
      s.set_name_replaced(id, f.replaced_name);
      continue;
    }

    NodeId id = s.push_scanned_file(*name, folder, f.size, f.time, f.flags | flag::NEWLY_ADDED,
                                    f.link_count.has_value(), f.link_count.value_or(1), f.allocated);
    if (f.inode) links.emplace_back(id, *f.inode);
    if (f.replaced_name) s.set_name_replaced(id, true);
    delta += s.allocated_share(id);
    ++new_files;
  }

  if (delta < 0) {
    const uint64_t less = static_cast<uint64_t>(-delta);
    for (NodeId n = folder; n < s.node_count();) {
      NodeRecord& r = s.node_mut(n);
      if (r.flags & flag::EXPANDED_ARCHIVE) break;
      r.size = r.size > less ? r.size - less : 0;
      if (r.parent == n) break;
      n = r.parent;
    }
  }
  if (newest || new_files > 0 || delta > 0)
    roll_up_entry_totals(s, folder, delta > 0 ? static_cast<uint64_t>(delta) : 0, new_files, newest.value_or(0));
  resolve_hardlinks(s, links, pf);

  for (const FolderRecord& rec : b.folders) {
    auto name = intern_record(s, b, rec);
    if (!name) return std::unexpected(name.error());
    std::optional<NodeId> known;
    std::span<const NodeId> ids = index.ids(*name, true);
    for (size_t pos = ids.size(); pos-- > 0;) {
      if (ids[pos] >= s.node_count()) return std::unexpected(missing_node(ids[pos]));
      if (!(s.flags(ids[pos]) & flag::EXPANDED_ARCHIVE)) {
        known = index.take(*name, true, pos);
        break;
      }
    }
    if (!known) {
      NodeId id = s.add_folder_node(*name, folder, rec.flags | flag::NEWLY_ADDED);
      if (rec.replaced_name) s.set_name_replaced(id, true);
      out.push_back(subfolder_of(b, rec, id));
      continue;
    }
    const NodeId id = *known;
    s.set_name_replaced(id, rec.replaced_name);
    bool was_skipped = s.skipped_directory(id) != nullptr;
    s.remove_skipped(id);
    bool needs_listing = true;
    bool passes_through = !b.refresh_names || (b.passthrough_names.contains(rec.name) && !s.error_text(id));
    if (!was_skipped && !b.full_listing && passes_through) {
      uint32_t old = s.flags(id);
      if (!is_removed(old)) {
        bool was_hidden = (old & kHiddenMask) != 0;
        bool now_hidden = (b.hidden & 1) || (rec.flags & flag::HIDDEN_NAME);
        needs_listing = was_hidden != now_hidden;
      }
    }
    s.revive_node(id);
    if (needs_listing && is_user_ignored(s, id)) {
      s.increment_folder_counts(folder);
      s.clear_error(id);
    }
    NodeRecord before = s.node(id);
    uint32_t flags = (rec.flags & kKnownFolderListedFlags) | (before.flags & kKnownFolderKeptFlags);
    if (flags != before.flags) {
      s.node_mut(id).flags = flags;
      s.notify_classification(id, before);
    }
    if (needs_listing) out.push_back(subfolder_of(b, rec, id));
  }

  for (const EntryErrorRecord& rec : b.entry_errors) {
    auto name = intern(s, rec.name);
    if (!name) return std::unexpected(name.error());
    if (rec.error == kUserIgnored && !rec.is_file) {
      std::optional<NodeId> id = index.take_any(*name, true);
      if (id) {
        if (*id >= s.node_count()) return std::unexpected(missing_node(*id));
        s.revive_node(*id);
        s.invalidate_classification(*id, true);
      } else {
        id = s.add_folder_node(*name, folder, rec.flags | flag::NEWLY_ADDED);
      }
      s.ignore_folder(*id);
      continue;
    }
    std::optional<NodeId> known = index.take_any(*name, !rec.is_file);
    if (!known) known = index.take_any(*name, rec.is_file);
    if (!known) {
      NodeId id =
          s.add_failed_node(*name, folder, rec.error, rec.is_file, rec.flags | flag::NEWLY_ADDED | flag::HAS_ERROR);
      if (rec.replaced_name) s.set_name_replaced(id, true);
      continue;
    }
    const NodeId id = *known;
    if (id >= s.node_count()) return std::unexpected(missing_node(id));
    s.refresh_content_state(id, true);
    if (rec.error.starts_with("Skipped:")) {
      s.remove_children(id);
      reset_record(s, id, rec.is_file ? 1 : 0, rec.flags);
    }
    s.set_error(id, rec.error);
    s.set_name_replaced(id, rec.replaced_name);
  }

  for (const SkippedFolderRecord& rec : b.skipped_folders) {
    auto name = intern(s, rec.name);
    if (!name) return std::unexpected(name.error());
    std::optional<NodeId> id = index.take_any(*name, true);
    if (id) {
      if (*id >= s.node_count()) return std::unexpected(missing_node(*id));
      s.revive_node(*id);
      s.clear_error(*id);
      s.invalidate_classification(*id, true);
      s.remove_children(*id);
      reset_record(s, *id, 0, (s.flags(*id) & kSkippedKeptFlags) | rec.flags);
    } else {
      id = s.add_folder_node(*name, folder, rec.flags | flag::NEWLY_ADDED);
    }
    s.mark_skipped(*id, SkippedDirectory{rec.skip_reason, rec.skip_target});
    s.set_name_replaced(*id, rec.replaced_name);
  }
  return {};
}

// The first node on the way from `folder` to the root that can take a new
// listing: the parent of the topmost node that cannot (a folder whose path
// is made of display names cannot: it is listed again through its parent).
// None when the root itself cannot.
std::optional<NodeId> relisting_candidate(const Snapshot& s, NodeId folder) {
  auto unsuitable = [&](NodeId n) {
    uint32_t f = s.flags(n);
    return !(f & flag::FOLDER) || s.skipped_directory(n) || (f & kUnlistableMask) || is_user_ignored(s, n) ||
           s.name_replaced(n);
  };
  NodeId candidate = folder;
  NodeId n = folder;
  for (size_t steps = 0; steps <= s.node_count() && n < s.node_count(); ++steps) {
    NodeId parent = s.node(n).parent;
    if (unsuitable(n)) {
      if (parent == n) return std::nullopt;
      candidate = parent;
    }
    if (parent == n) break;
    n = parent;
  }
  return candidate;
}

// Whether a named refresh cannot be trusted to match names one to one: a
// named child is an expanded archive, or two named children share a name.
bool named_refresh_aborted(Snapshot& s, const ScanBatch& b) {
  IdSet seen;
  for (NodeId c : s.children(b.node)) {
    const NodeRecord& r = s.node(c);
    if (is_removed(r.flags) || !b.refresh_names->contains(key_of(s.name_bytes(r.name)))) continue;
    if ((r.flags & (flag::FOLDER | flag::EXPANDED_ARCHIVE)) == (flag::FOLDER | flag::EXPANDED_ARCHIVE)) return true;
    if (!seen.insert(child_key(s, r.name)).second) return true;
  }
  return false;
}

void build_existing_index(Snapshot& s, const ScanBatch& b, PendingFolder& pf) {
  // Builds the pool's name index first, so that child_key knows about duplicates.
  s.names().canonical_id(0);
  ExistingChildIndex& index = pf.existing_children.emplace();
  for (NodeId c : s.children(b.node)) {
    const NodeRecord& r = s.node(c);
    if (b.refresh_names && !b.refresh_names->contains(key_of(s.name_bytes(r.name)))) continue;
    index.insert(child_key(s, r.name), (r.flags & flag::FOLDER) != 0, c);
  }
}

}  // namespace

void roll_up_entry_totals(Snapshot& s, NodeId folder, uint64_t bytes, uint32_t files, int64_t newest) {
  if (files == 0 && bytes == 0 && newest <= 0) return;
  for (NodeId n = folder; n < s.node_count();) {
    NodeRecord& r = s.node_mut(n);
    if (r.flags & flag::EXPANDED_ARCHIVE) bytes = 0;
    if (files == 0 && bytes == 0 && r.modified >= newest) return;
    r.size += bytes;
    r.count += files;
    if (newest > 0 && newest > r.modified) r.modified = newest;
    if (r.parent == n) break;
    n = r.parent;
  }
}

Result<ApplyOutcome> apply_scan_batch(bool is_rescan, Snapshot& s, const ScanBatch& b, PendingFolder& pf,
                                      ScanTiming& timing, const IgnoredPaths* ignored) {
  const NodeId folder = b.node;
  const bool partial = is_rescan || b.has_children;
  const bool same_epoch = b.epoch == s.epoch();

  bool aborted = false;
  if (b.refresh_names && same_epoch && s.contains(folder)) aborted = named_refresh_aborted(s, b);

  bool rejected = pf.failed || !same_epoch || s.affected_since(b.epoch, b.mutation_count, folder) ||
                  !s.contains(folder) || !(s.flags(folder) & flag::FOLDER) || s.skipped_directory(folder) ||
                  (s.flags(folder) & kUnlistableMask) || aborted || b.cancelled;
  if (rejected) {
    pf.failed = true;
    ApplyOutcome outcome;
    if (!b.final_chunk || b.cancelled || !same_epoch || !s.contains(folder)) return outcome;
    if (std::optional<NodeId> candidate = relisting_candidate(s, folder)) {
      bool full = (b.refresh_names.has_value() || b.full_listing) && *candidate == folder;
      outcome.subfolders.push_back(SubfolderRecord{std::nullopt, {}, s.full_path(*candidate), *candidate,
                                                   static_cast<uint8_t>((s.flags(*candidate) & kHiddenMask) != 0),
                                                   full});
    }
    return outcome;
  }

  s.record_mutation(folder);
  ApplyOutcome outcome;
  outcome.applied = true;

  if (!pf.in_progress) {
    if (b.final_chunk && !b.refresh_names) {
      if (b.listing_error)
        s.set_error(folder, *b.listing_error);
      else if (!is_user_ignored(s, folder))
        s.clear_error(folder);
    }
    if (partial && !pf.existing_children) build_existing_index(s, b, pf);
    {
      PhaseGuard phase = timing.start_phase(partial ? "apply_batch_partial" : "apply_batch_full");
      Status entries = partial ? apply_partial(s, b, pf, outcome.subfolders) : apply_full(s, b, pf, outcome.subfolders);
      if (!entries) return std::unexpected(entries.error());
    }
    // The scheduled set is read only after a final chunk with a listing
    // error (the coverage check): a final chunk without one, the whole
    // listing of nearly every folder, need not fill it.
    const bool note_scheduled = !b.final_chunk || b.listing_error;
    for (const SubfolderRecord& rec : outcome.subfolders) {
      NodeRecord& r = s.node_mut(rec.node);
      bool was_pending = r.flags & kPendingMask;
      r.flags |= flag::PENDING;
      if (!was_pending && !is_removed(r.flags)) s.update_pending_counts(rec.node, true);
      if (note_scheduled) pf.scheduled.insert(rec.node);
    }
    if (!b.final_chunk) return outcome;

    pf.in_progress = true;
    // A listing that could not read the whole folder proves nothing about
    // the children it did not mention: they stay.
    if (pf.existing_children) {
      if (!b.listing_incomplete) pf.existing_children->drain_into(pf.to_remove);
      pf.existing_children.reset();
    }
  }

  size_t removals = std::min(pf.to_remove.size(), kRemovalsPerStep);
  for (size_t i = 0; i < removals; ++i) {
    NodeId id = pf.to_remove.back();
    pf.to_remove.pop_back();
    if (id >= s.node_count()) return std::unexpected(missing_node(id));
    if (s.flags(id) & flag::FOLDER) s.invalidate_classification(id, true);
    s.detach_node(id);
  }
  if (!pf.to_remove.empty()) {
    outcome.done = false;
    return outcome;
  }

  if (!partial) {
    s.update_derived_state_for_listing(folder, pf.name_candidates, pf.names_filtered_with.get());
  } else if (ignored && !ignored->empty() && s.reachable_by_path(folder) &&
             ignored->contains_folder(s.full_path(folder), s.root_path())) {
    s.invalidate_and_ignore_folder(folder);
  } else if (is_user_ignored(s, folder)) {
    s.clear_error(folder);
    if (s.node(folder).parent != folder) s.increment_folder_counts(s.node(folder).parent);
  }
  if (!b.refresh_names && b.listing_ms) s.set_folder_scan_time(folder, *b.listing_ms);
  s.refresh_child_kind_flags(folder, true);
  return outcome;
}

}  // namespace qv
