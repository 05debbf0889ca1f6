// Loading a snapshot file: metadata, names, node table, assembly of a new
// snapshot, then the recomputation of everything the file does not store.
#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/hash_companion.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/snapshot_metadata.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"
#include "io/fssz/archive_tables.hpp"
#include "io/fssz/classifications_json.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/loaded_node_table.hpp"
#include "io/fssz/member_bytes.hpp"
#include "io/fssz/names_list.hpp"
#include "io/fssz/node_message_table.hpp"
#include "io/fssz/node_stream_v4.hpp"
#include "io/fssz/node_table_v2.hpp"
#include "io/fssz/node_table_v3.hpp"
#include "io/fssz/skipped_directory_list.hpp"
#include "io/snapshot_io/rebuild_after_load.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;

// Error texts that files written before the skipped-folder list used for
// skipped folders. Stored texts.
constexpr std::string_view kSkippedReparsePoint = "Skipped: reparse point";
constexpr std::string_view kSkippedMount = "Skipped: cross-filesystem mount";

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Versions before 4 stored no check of their name ids. In every version,
// name 0 is the root path: another node may carry it only when it is a
// name a folder can hold (a record that left its name out, or a hostile
// one, would otherwise get "/" into a name).
Status check_name_ids(const LoadedNodeTable& table, uint64_t name_count, std::string_view root_name,
                      const char* error) {
  const char* root_problem = loaded_name_problem(root_name);
  const std::span<const NodeRecord> nodes = table.nodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].name >= name_count) return fail(error);
    if (nodes[i].name == 0 && i != 0 && root_problem)
      return fail(Error(error).with_cause(fmt::format("node {} takes the root's name: {}", i, root_problem)));
  }
  return {};
}

// The texts of nodes.bin v3 and v2.
struct LegacyNodesBin {
  const char* missing_block_size;
  const char* missing_node_count;
  const char* bad_name_id;
  const char* failed;
};
constexpr LegacyNodesBin kNodesBinV3{"v3 FSSZ metadata missing allocation_block_size",
                                     "v3 FSSZ metadata missing node_count", "Invalid v3 name ID",
                                     "Failed to read nodes.bin v3"};
constexpr LegacyNodesBin kNodesBinV2{"v2 FSSZ metadata missing allocation_block_size",
                                     "v2 FSSZ metadata missing node_count", "Invalid v2 name ID",
                                     "Failed to deserialize nodes.bin v2"};

// How long each part of reading the node table and the names took, and
// the load's progress cell.
struct PartTimes {
  double names_ms = 0;
  double nodes_ms = 0;
  LoadProgress& progress;
};

// Measures the time `work` takes into `ms`.
template <class Work>
auto timed(double& ms, Work work) {
  const Clock::time_point start = Clock::now();
  auto result = work();
  ms += ms_between(start, Clock::now());
  return result;
}

struct NodesAndNames {
  LoadedNodeTable table;
  NamePool names;
};

Result<NamePool> read_names(const ZipReader& archive, const SnapshotMetadata& metadata, NamesBudget budget,
                            std::string_view path, PartTimes& times) {
  auto names = timed(times.names_ms, [&] { return read_names_txt(archive, metadata.root_path, budget, path); });
  if (names) times.progress.store(20);
  return names;
}

// The names list of an older version, read once its node table is known.
// Its writers may have listed names that no record uses: past one name per
// record, names are taken only while the pool stays within half of what
// the file's size justifies up front.
Result<NamePool> read_legacy_names(const ZipReader& archive, const SnapshotMetadata& metadata,
                                   const LoadedNodeTable& table, std::string_view path, PartTimes& times) {
  const NamesBudget budget{std::min<uint64_t>(table.nodes.size(), std::numeric_limits<uint32_t>::max()),
                           load_bounds::reservation_limit(archive.file_size()) / 2};
  return read_names(archive, metadata, budget, path, times);
}

Result<NodesAndNames> read_nodes_bin_legacy(const ZipReader& archive, const SnapshotMetadata& metadata,
                                            std::string_view path, PartTimes& times) {
  const bool v3 = metadata.format_version == 3;
  const LegacyNodesBin& texts = v3 ? kNodesBinV3 : kNodesBinV2;
  if (!metadata.allocation_block_size) return fail(texts.missing_block_size);
  if (!metadata.node_count) return fail(texts.missing_node_count);
  auto member = archive.open_member(fssz_member::nodes);
  if (!member)
    return fail(Error(fmt::format("Failed to find {} in FSSZ: {}", fssz_member::nodes, path))
                    .with_cause(std::move(member.error())));
  auto table = timed(times.nodes_ms, [&] {
    BufferedReader source(*member);
    const uint64_t block_size = *metadata.allocation_block_size;
    return v3 ? read_nodes_v3(source, member->size(), block_size, *metadata.node_count)
              : read_nodes_v2(source, member->size(), block_size, *metadata.node_count);
  });
  if (!table) return fail(std::move(table.error()).context(texts.failed));
  auto names = read_legacy_names(archive, metadata, *table, path, times);
  if (!names) return fail(std::move(names.error()));
  if (auto st = check_name_ids(*table, names->size(), metadata.root_path, texts.bad_name_id); !st)
    return fail(std::move(st.error()).context(texts.failed));
  return NodesAndNames{std::move(*table), std::move(*names)};
}

// The node table of the file's version and its names list. The names list
// is read once the node member has shown how many records it holds: a list
// never needs more names than there are records, whatever the metadata
// claims.
Result<NodesAndNames> read_nodes_and_names(const ZipReader& archive, const SnapshotMetadata& metadata,
                                           std::string_view path, PartTimes& times) {
  const uint32_t version = metadata.format_version;
  if (version < 1 || version > 5) return fail("Unsupported FSSZ version");
  if (version == 1) {
    auto table = timed(times.nodes_ms, [&] { return read_nodes_dat(archive, path); });
    if (!table) return fail(std::move(table.error()));
    auto names = read_legacy_names(archive, metadata, *table, path, times);
    if (!names) return fail(std::move(names.error()));
    if (auto st = check_name_ids(*table, names->size(), metadata.root_path, "Invalid nodes.dat name ID"); !st)
      return fail(std::move(st.error()));
    return NodesAndNames{std::move(*table), std::move(*names)};
  }
  if (version < 4) return read_nodes_bin_legacy(archive, metadata, path, times);
  if (!metadata.node_count) return fail("v4 FSSZ metadata missing node_count");
  const uint64_t node_count = *metadata.node_count;
  auto member = archive.open_member(fssz_member::nodes);
  if (!member) return fail(std::move(member.error()));
  // The smallest record is 29 bytes and magic plus group count take 8, so
  // this bounds the node reservation by what the member declares.
  constexpr uint64_t kMinRecord = node_stream_v4::fixed_record_size;
  if (node_count > (std::numeric_limits<uint64_t>::max() - 8) / kMinRecord ||
      node_count * kMinRecord + 8 > member->size())
    return fail("v4 node count exceeds nodes.bin size");
  if (member->size() > max_nodes_v4_size(node_count)) return fail("v4 nodes.bin is larger than its node count allows");
  auto build = [&](ZipMemberReader& stream, uint64_t name_count) {
    return timed(times.nodes_ms, [&] {
      BufferedReader source(stream);
      return read_nodes_v4(source, node_count, name_count, archive.file_size());
    });
  };
  // The node count is proven before the names list is read, which then may
  // hold a name per node. A table that fits what the file's size justifies
  // is simply built first, its name ids checked once the names are there.
  // A larger one is first read through without being kept: a member that
  // decodes to millions of records from a few kilobytes is then refused at
  // the cost of reading it, and a sound one is read a second time.
  std::optional<LoadedNodeTable> table;
  std::optional<uint32_t> max_name;
  const uint64_t table_bytes = load_bounds::bound(node_count, sizeof(NodeRecord) + sizeof(NodeId));
  if (table_bytes <= load_bounds::reservation_limit(archive.file_size())) {
    auto built = build(*member, std::numeric_limits<uint64_t>::max());
    if (!built) return fail(std::move(built.error()));
    table = std::move(*built);
  } else {
    auto proved = timed(times.nodes_ms, [&] {
      BufferedReader source(*member);
      return check_nodes_v4(source, node_count);
    });
    if (!proved) return fail(std::move(proved.error()));
    max_name = proved->max_name;
  }
  auto names = read_names(archive, metadata, NamesBudget{node_count}, path, times);
  if (!names) return fail(std::move(names.error()));
  if (!table) {
    if (*max_name >= names->size()) return fail("Invalid v4 name ID");
    auto again = archive.open_member(fssz_member::nodes);
    if (!again) return fail(std::move(again.error()));
    auto built = build(*again, names->size());
    if (!built) return fail(std::move(built.error()));
    table = std::move(*built);
  }
  if (auto st = check_name_ids(*table, names->size(), metadata.root_path, "Invalid v4 name ID"); !st)
    return fail(std::move(st.error()));
  return NodesAndNames{std::move(*table), std::move(*names)};
}

// Files without the skipped-folder list marked skipped folders by error text.
void apply_legacy_skipped_directories(Snapshot& snapshot) {
  std::vector<std::pair<NodeId, SkipReason>> found;
  for (const auto& [id, text] : snapshot.errors()) {
    if (!is_folder(snapshot.node(id).flags)) continue;
    if (text == kSkippedReparsePoint)
      found.emplace_back(id, SkipReason::ReparsePoint);
    else if (text == kSkippedMount)
      found.emplace_back(id, SkipReason::CrossFilesystemMount);
  }
  for (const auto& [id, reason] : found) snapshot.mark_skipped(id, SkippedDirectory{reason, std::nullopt});
}

Status read_skipped_directories_member(const ZipReader& archive, Snapshot& snapshot) {
  const ZipEntry* entry = archive.find(fssz_member::skipped_directories);
  if (!entry) {
    apply_legacy_skipped_directories(snapshot);
    return {};
  }
  auto member = archive.open_member(*entry);
  if (!member) return fail(std::move(member.error()));
  // A record per node at most: its id, reason and link target (a path,
  // escaped) fit in 32 KiB.
  if (member->size() > load_bounds::bound(snapshot.node_count(), 32768, 1048576))
    return fail("skipped-directories.toml is larger than its node count allows");
  auto text = read_member_bytes(*member);
  if (!text) return fail(std::move(text.error()));
  if (!unicode::is_valid_utf8(*text)) return fail("skipped-directories.toml is not valid UTF-8");
  auto records = read_skipped_directories(*text);
  if (!records) return fail(std::move(records.error()));
  return apply_skipped_directories(snapshot, std::move(*records));
}

Result<std::unique_ptr<Snapshot>> load_fssz(std::string_view path, LoadProgress& progress) {
  const Clock::time_point start = Clock::now();
  progress.store(0);

  auto archive = open_fssz_archive(path);
  if (!archive) return fail(std::move(archive.error()));
  auto metadata = read_fssz_metadata(*archive, path);
  if (!metadata) return fail(std::move(metadata.error()));
  const Clock::time_point after_metadata = Clock::now();
  progress.store(5);

  PartTimes times{.progress = progress};
  auto read = read_nodes_and_names(*archive, *metadata, path, times);
  if (!read) return fail(std::move(read.error()));
  LoadedNodeTable* table = &read->table;
  const Clock::time_point after_nodes = Clock::now();
  progress.store(70);

  SnapshotParts parts;
  parts.root_path = metadata->root_path;
  parts.disk_info = metadata->disk_info;
  parts.names = std::move(read->names);
  parts.nodes = std::move(table->nodes);
  parts.children = std::move(table->children);
  parts.errors = std::move(table->errors);
  parts.allocated_sizes = std::move(table->allocated_sizes);
  auto snapshot = std::make_unique<Snapshot>(std::move(parts));

  for (NodeId id = 0; id < snapshot->node_count(); ++id) snapshot->node_mut(id).flags &= ~flag::HARDLINK;
  // Older files stored a link count for folders too; a folder is never a
  // hardlink member, or its parent would count only a share of it.
  for (const auto& [id, links] : table->link_counts)
    if (!is_folder(snapshot->node(id).flags)) snapshot->set_hardlink(id, links);
  for (const auto& [id, ms] : table->scan_times) snapshot->adjust_scan_time(id, 0, ms);
  if (auto st = read_archive_tables(*archive, *snapshot); !st) return fail(std::move(st.error()));
  const Clock::time_point after_setup = Clock::now();

  // Without the skipped-folder list, the older error texts stand for
  // skipped folders.
  if (auto st = read_skipped_directories_member(*archive, *snapshot); !st) return fail(std::move(st.error()));
  if (table->hardlinks) {
    snapshot->hardlinks() = std::move(*table->hardlinks);
    const HardlinkTable& links = snapshot->hardlinks();
    for (uint32_t g = 0; g < links.slot_count(); ++g)
      for (NodeId id : links.members_of(g)) snapshot->node_mut(id).flags |= flag::HARDLINK;
  }
  const Clock::time_point after_extensions = Clock::now();
  progress.store(75);

  rebuild_indexes_after_load(*snapshot);
  if (metadata->hash_namespace) {
    auto companion = read_hash_companion(path, *metadata->hash_namespace, *snapshot);
    if (!companion) return fail(std::move(companion.error()));
    // A companion left from another save of this path never costs the
    // snapshot its load; only its hashes are missing.
    if (*companion == HashCompanionState::foreign)
      emit_task_log(task_log_level::warning, path, "Ignored hash companion {}: Hash companion belongs to a different snapshot",
                    hash_companion_path(path));
  }
  if (auto st = read_classifications_json(*snapshot, *archive); !st) return fail(std::move(st.error()));

  const Clock::time_point end = Clock::now();
  progress.store(100);
  emit_task_log(task_log_level::info, path,
                "FSSZ load: {} nodes, {} names; {:.1f} ms total\n  metadata: {:.1f} ms\n  names "
                "(read/decompress/import): {:.1f} ms\n  nodes (read/decompress/build): {:.1f} ms\n  snapshot setup: "
                "{:.1f} ms\n  extensions: {:.1f} ms\n  recompute: {:.1f} ms (breakdown reported separately)",
                snapshot->node_count(), snapshot->names().size(), ms_between(start, end),
                ms_between(start, after_metadata), times.names_ms, times.nodes_ms, ms_between(after_nodes, after_setup),
                ms_between(after_setup, after_extensions), ms_between(after_extensions, end));
  snapshot->mark_saved();
  // Read-only: a failing close loses nothing, so it is not reported.
  (void)archive->close();
  return snapshot;
}

}  // namespace

Result<std::unique_ptr<Snapshot>> read_fssz(std::string_view path, LoadProgress& progress) {
  // A sound file can still need more memory than there is; that fails the
  // load like any other fault, and what was built is given back on the way.
  const auto out_of_memory = [&] { return fail(Error(fmt::format("Not enough memory to load FSSZ file: {}", path))); };
  try {
    return load_fssz(path, progress);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const std::length_error&) {
    return out_of_memory();
  } catch (const std::exception& e) {
    // Such as a thread of the parallel work that could not get its stack.
    return fail(Error(fmt::format("Failed to load FSSZ file: {}", path)).with_cause(e.what()));
  }
}

}  // namespace qv
