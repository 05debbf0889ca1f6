#include "fssnap/archive_worker.hpp"

#include <absl/container/flat_hash_map.h>

#include <deque>
#include <string_view>
#include <vector>

#include "fssnap/archive_folder_key.hpp"
#include "fssnap/archive_member_path.hpp"
#include "fssnap/archive_reader.hpp"
#include "fssnap/scan_timing.hpp"

namespace qv {
namespace {

Error cancelled() { return Error("Scan cancelled", ErrorKind::cancelled); }

// The member paths that are folders, held as a tree of prefixes: each
// folder prefix gets an id (0 is the archive itself) under (parent prefix
// id, component).
class FolderPrefixes {
 public:
  // Adds the paths made of the first 1 … count components.
  void add(const std::vector<std::string>& components, size_t count) {
    uint32_t id = 0;
    for (size_t k = 0; k < count; ++k) {
      auto it = ids_.find(ArchiveFolderKeyView{id, components[k]});
      if (it == ids_.end())
        it = ids_.emplace(ArchiveFolderKey{id, components[k]}, static_cast<uint32_t>(ids_.size() + 1)).first;
      id = it->second;
    }
  }
  // Whether the whole path was added as a folder path.
  bool contains(const std::vector<std::string>& components) const {
    uint32_t id = 0;
    for (const std::string& c : components) {
      auto it = ids_.find(ArchiveFolderKeyView{id, c});
      if (it == ids_.end()) return false;
      id = it->second;
    }
    return !components.empty();
  }

 private:
  ArchiveFolderMap<uint32_t> ids_;
};

}  // namespace

Status archive_worker(ArchiveWorkerContext context) {
  TaskLogSinkScope sink(std::move(context.log_sink));
  Sender<ArchiveBatch> sender = std::move(context.batches);
  const std::atomic<bool>& cancel = *context.cancel;

  auto reader = ArchiveReader::open(context.archive_path, {context.password, true, &cancel});
  if (!reader) return fail(std::move(reader.error()));
  const bool single_file = is_single_file_format(reader->format());

  // First pass: the whole entry list. A deque grows without copying and
  // hands its memory back as the third pass takes entries from its front.
  std::deque<ArchiveEntry> entries;
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return fail(cancelled());
    auto next = reader->next();
    if (!next) {
      if (next.error().kind() == ErrorKind::cancelled) return fail(std::move(next.error()));
      return fail(Error("Failed to read archive entry metadata").with_cause(std::move(next.error())));
    }
    if (!*next) break;
    entries.push_back(std::move(**next));
  }
  const size_t count = entries.size();

  // Second pass: every path that some entry uses as a folder, and each
  // accepted entry's occurrence. Member paths are not kept: normalising
  // again in the third pass costs less than holding every entry's
  // components while the snapshot grows.
  FolderPrefixes folders;
  std::vector<uint64_t> occurrence(count, 0);
  {
    absl::flat_hash_map<std::string_view, uint64_t> seen;
    seen.reserve(count);
    std::vector<uint32_t> replaced;
    for (size_t i = 0; i < count; ++i) {
      const ArchiveEntry& e = entries[i];
      const auto components = normalize_member_path(e.name, replaced);
      if (!components) continue;
      occurrence[i] = seen[std::string_view(e.name)]++;
      const size_t n = is_folder_entry_name(e.name) ? components->size() : components->size() - 1;
      folders.add(*components, n);
    }
  }

  // Third pass: the records, in batches.
  ArchiveBatch batch;
  std::vector<uint32_t> replaced;
  for (size_t i = 0; i < count; ++i) {
    if (cancel.load(std::memory_order_relaxed)) return fail(cancelled());
    PhaseGuard phase = context.timing->start_phase("archive_entry");
    ArchiveEntry e = std::move(entries.front());
    entries.pop_front();
    auto components = normalize_member_path(e.name, replaced);
    if (!components && is_archive_root_entry(e.name)) continue;
    if (!components) {
      InvalidArchiveEntry invalid;
      invalid.error_text = refused_member_error_text(e.name);
      invalid.is_file = !is_folder_entry_name(e.name);
      invalid.raw_name = std::move(e.name);
      batch.invalid.push_back(std::move(invalid));
    } else {
      ArchiveMemberRecord record;
      record.is_folder = is_folder_entry_name(e.name);
      // A file whose path other entries use as a folder keeps its bytes
      // beside that folder instead of vanishing into it.
      record.file_beside_folder = !record.is_folder && folders.contains(*components);
      record.replaced_components = replaced;
      record.components = std::move(*components);
      record.raw_name = std::move(e.name);
      record.entry_index = i;
      record.occurrence = occurrence[i];
      record.size = e.size;
      record.compressed_size = e.compressed_size;
      record.modified = e.dos_time ? dos_time_to_unix(*e.dos_time) : e.unix_time.value_or(0);
      record.single_file_archive = single_file;
      batch.members.push_back(std::move(record));
    }
    if (batch.members.size() == kArchiveBatchMembers) {
      if (!sender.send(std::move(batch))) return fail("Archive batch receiver disconnected");
      batch = ArchiveBatch();
    }
    phase.finish();
  }
  if (!batch.members.empty() || !batch.invalid.empty()) {
    if (!sender.send(std::move(batch))) return fail("Archive batch receiver disconnected");
  }
  return {};
}

}  // namespace qv
