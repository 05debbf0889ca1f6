// Writing a snapshot file: the members in their fixed order through one zip
// writer, into a temporary file that replaces the target only when whole.
#include "fstree/io/buffered_writer.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/snapshot_metadata.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fsutils/partial_file.hpp"
#include "fsutils/regular_file.hpp"
#include "fsutils/snapshot_storage.hpp"
#include "io/fssz/archive_tables.hpp"
#include "io/fssz/classifications_json.hpp"
#include "io/fssz/content_table.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/names_list.hpp"
#include "io/fssz/node_stream_v4.hpp"
#include "io/fssz/skipped_directory_list.hpp"

namespace qv {

namespace {

// Format versions written today. Stored values: 5 marks a file that may
// hold expanded archive containers, which older readers do not know.
constexpr uint32_t kFormatVersion = 4;
constexpr uint32_t kFormatVersionWithExpandedArchives = 5;

uint32_t format_version_of(const Snapshot& snapshot) {
  // Every record counts, removed ones included.
  for (const NodeRecord& r : snapshot.nodes())
    if ((r.flags & kPlainFolderMask) == kPlainFolderMask) return kFormatVersionWithExpandedArchives;
  return kFormatVersion;
}

Result<NodeStreamSideLists> write_node_stream(ZipWriter& zip, const Snapshot& snapshot,
                                              const NameTranslation& translation, std::string_view path) {
  if (auto st = zip.start_member(fssz_member::nodes, ZipMemberOptions::zstd(1)); !st)
    return fail(Error("Failed to write nodes.bin to FSSZ: " + std::string(path)).with_cause(std::move(st.error())));
  BufferedWriter out(zip);
  auto side = write_nodes_v4(out, snapshot, translation.file_name_ids);
  if (!side) return side;
  if (auto st = out.flush(); !st)
    return fail(Error("Failed to flush nodes.bin to FSSZ: " + std::string(path)).with_cause(std::move(st.error())));
  return side;
}

Result<HashCompanion> write_members(ZipWriter& zip, const Snapshot& snapshot, std::string_view path) {
  auto translation = build_name_translation(snapshot, path);
  if (!translation) return fail(std::move(translation.error()));
  auto metadata = build_snapshot_metadata(snapshot, format_version_of(snapshot), translation->written_nodes);
  if (!metadata) return fail(std::move(metadata.error()));
  if (auto st = write_fssz_metadata(zip, *metadata, path); !st) return fail(std::move(st.error()));
  if (auto st = write_names_txt(zip, snapshot, *translation, path); !st) return fail(std::move(st.error()));
  auto side = write_node_stream(zip, snapshot, *translation, path);
  if (!side) return fail(std::move(side.error()));
  // The companion is written only once this file is in place: whatever it
  // cannot store must fail the save now, before the file replaces another.
  if (hash_companion_member_size(side->content_records) > content_table::max_member_size)
    return fail("hashes.bin would exceed 4 GiB");
  if (auto st = check_content_times(side->content_records); !st) return fail(std::move(st.error()));
  if (!side->skipped_directories.empty()) {
    auto text = write_skipped_directories(side->skipped_directories);
    if (!text) return fail(std::move(text.error()));
    if (auto st = zip.start_member(fssz_member::skipped_directories, ZipMemberOptions::zstd(1)); !st)
      return fail(std::move(st.error()));
    if (auto st = zip.write(*text); !st) return fail(std::move(st.error()));
  }
  if (auto st = write_classifications_json(snapshot, zip, ZipMemberOptions::zstd(1)); !st)
    return fail(std::move(st.error()));
  if (auto st = write_archive_tables(zip, snapshot, side->archive_nodes); !st) return fail(std::move(st.error()));
  return HashCompanion{std::move(side->content_records), *metadata->hash_namespace};
}

}  // namespace

Result<HashCompanion> write_fssz_into(const Snapshot& snapshot, int fd, std::string_view path) {
  ZipWriter zip = ZipWriter::over_fd(fd);
  auto companion = write_members(zip, snapshot, path);
  if (!companion) return companion;
  if (auto st = zip.finish(); !st)
    return fail(Error("Failed to finalize FSSZ file: " + std::string(path)).with_cause(std::move(st.error())));
  return companion;
}

Result<HashCompanion> write_fssz(const Snapshot& snapshot, std::string_view path) {
  // A link is followed: the file it names is replaced, in its own folder.
  auto target = save_target(path);
  if (!target) {
    if (target.error().kind() != ErrorKind::io && target.error().kind() != ErrorKind::not_found)
      return fail(std::move(target.error()));
    return fail(Error("Failed to create FSSZ file: " + std::string(path)).with_cause(std::move(target.error())));
  }
  auto partial = PartialFile::create_beside(*target, snapshot_partial_prefix);
  if (!partial)
    return fail(Error("Failed to create FSSZ file: " + std::string(path)).with_cause(std::move(partial.error())));
  auto companion = write_fssz_into(snapshot, partial->fd(), path);
  if (!companion) return companion;  // the partial file goes with `partial`
  if (auto st = partial->commit(*target); !st) return fail(std::move(st.error()));
  return companion;
}

Result<std::filesystem::path> create_snapshot_file(const Snapshot& snapshot,
                                                   const std::optional<std::filesystem::path>& folder) {
  std::optional<std::string_view> volume_id;
  if (snapshot.disk_info() && snapshot.disk_info()->volume_id) volume_id = *snapshot.disk_info()->volume_id;
  std::string stem = snapshot_file_stem(snapshot.root_path(), volume_id);
  std::optional<HashCompanion> companion;
  const std::string shown = stem + ".fssz";  // the final name is chosen after writing
  auto placed = place_snapshot_file(folder, stem, [&](int fd) -> Status {
    auto written = write_fssz_into(snapshot, fd, shown);
    if (!written) return fail(std::move(written.error()));
    companion = std::move(*written);
    return {};
  });
  if (!placed) return placed;
  if (Status st = write_hash_companion(std::move(*companion), placed->string()); !st)
    return fail(std::move(st.error()));
  snapshot.mark_saved();
  return placed;
}

}  // namespace qv
