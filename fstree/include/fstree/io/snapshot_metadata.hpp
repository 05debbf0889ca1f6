#pragma once
// The metadata document of a snapshot file: member "metadata.toml", a small
// TOML document describing the snapshot as a whole. It is the first member
// read whenever a snapshot file is opened, and the only one the snapshot
// listing reads.

#include "fstree/drive_info.hpp"
#include "fstree/io/zip_reader.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fsutils/error.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The 16 random bytes drawn for every written snapshot file; the companion
// hash file carries the same bytes to prove it belongs to this very file.
using SnapshotIdentity = std::array<uint8_t, 16>;

struct SnapshotMetadata {
  std::string root_path;  // UTF-8 text; may differ from the real path (see build_snapshot_metadata)
  uint32_t format_version = 0;
  int64_t creation_timestamp = 0;  // whole seconds since 1970-01-01 00:00:00 UTC
  std::optional<SnapshotIdentity> hash_namespace;
  std::optional<DriveInfo> disk_info;
  // The next three are always written and optional when read: which format
  // versions need them is decided by the reader of the node table.
  std::optional<uint64_t> allocation_block_size;
  std::optional<uint64_t> node_count;
  std::optional<uint64_t> total_size;  // size field of the root node

  bool operator==(const SnapshotMetadata&) const = default;
};

// Largest "metadata.toml" the reader accepts, and so the writer produces.
// Real documents are well under 64 KiB (the root path dominates).
inline constexpr uint64_t max_snapshot_metadata_size = 1024 * 1024;

// The metadata of a snapshot being written: the root path bytes as text
// (each ill-formed UTF-8 sequence replaced by U+FFFD), the clock now, 16
// fresh random bytes as hash_namespace, a copy of the drive record, the
// allocation block size of the drive record when it has one (0 included),
// else 4096, and the given version, node count and root size. Fails only
// when the random source fails, with the source's own error.
Result<SnapshotMetadata> build_snapshot_metadata(std::string_view root_path_bytes,
                                                 const std::optional<DriveInfo>& disk_info, uint64_t root_size,
                                                 uint32_t format_version, uint64_t node_count);

class Snapshot;
// The same for the snapshot being saved: its root path, drive record and
// root size.
Result<SnapshotMetadata> build_snapshot_metadata(const Snapshot& snapshot, uint32_t format_version,
                                                 uint64_t node_count);

// The document text: top-level keys in a fixed order, then the [disk_info]
// table. Fails with "Failed to serialize metadata to TOML" when a text field
// is not valid UTF-8 (in practice the drive's path), a count does not fit a
// TOML integer (above 2^63 - 1) or the text would exceed
// max_snapshot_metadata_size; the cause names the field.
Result<std::string> snapshot_metadata_to_toml(const SnapshotMetadata& metadata);

// Parses document text. Unknown keys are skipped; a missing required key, a
// duplicate key, a wrong type or an out-of-range value fails with "Failed to
// parse metadata.toml", the reason being the cause. Judges nothing else
// (the version and the counts are the caller's business).
Result<SnapshotMetadata> parse_snapshot_metadata(std::string_view text);

// Renders the metadata and stores it as the stored member "metadata.toml" of
// `zip`. `path` (the output file) serves only in messages: "Failed to
// write metadata.toml to FSSZ: {path}" with the zip error as the cause, or
// the rendering error above.
Status write_fssz_metadata(ZipWriter& zip, const SnapshotMetadata& metadata, std::string_view path);

// Reads "metadata.toml" from an open snapshot archive; `path` serves only in
// messages. Errors: "Failed to find metadata.toml in FSSZ: {path}" (absent
// or not openable), "Failed to read metadata.toml from FSSZ: {path}" (read
// error, CRC-32 mismatch, larger than max_snapshot_metadata_size, not
// UTF-8), each with the cause, or the errors of parse_snapshot_metadata.
Result<SnapshotMetadata> read_fssz_metadata(const ZipReader& archive, std::string_view path);

// The listing's entry point: checks that the file name's extension is
// "fssz" in any ASCII case ("Unsupported snapshot file format" otherwise),
// opens the file ("Failed to open FSSZ file: {path}") and the archive
// ("Failed to read FSSZ zip archive: {path}"), reads the metadata and closes
// the file. Reads no node data. Any thread.
Result<SnapshotMetadata> open_fssz_metadata(std::string_view path);

}  // namespace qv
