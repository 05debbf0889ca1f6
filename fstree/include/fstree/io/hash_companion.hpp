#pragma once
// The companion file of content hashes kept beside a snapshot file: the
// snapshot file's path with ".hashes" appended, a zip archive with the one
// member "hashes.bin". It holds the content evidence (BLAKE3-256 digests
// with the file stamps they were taken for) and the hashing rules of the
// saved nodes, keyed by file node id, behind the 16-byte identity that
// ties it to one written snapshot file (the metadata's hash_namespace).
//
// "hashes.bin", little-endian, no gaps (a stored format):
//   "FHA1", 16 identity bytes, "FCH2", schema 1, algorithm 1 (BLAKE3-256),
//   u32 record count, then the records back to back. A record is u32 node
//   id, u8 hashing rule, u8 observation kind (0 none, 1 observation, 2
//   observation with source identity), and with an observation: 32-byte
//   digest, u64 logical size, three timestamps (modified, changed,
//   observed; each a presence byte 0 or 1, then i64 seconds and u32
//   nanoseconds), u8 freshness (0 current, 1 stale) and for kind 2 the
//   32-byte source identity. Tables tagged "FCH1" read the same.
//
// Saving: write_fssz returns a HashCompanion; once the snapshot file is in
// place under its final path, write_hash_companion stores it beside the
// file (or removes a companion there when there is nothing to store).
// Loading: read_fssz reads it back when the metadata has an identity.

#include "fstree/content_observation.hpp"
#include "fstree/io/snapshot_metadata.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One written node that has a hashing rule of its own or content evidence.
struct ContentRecord {
  uint32_t node_id = 0;  // file node id: the node's position in the saved node stream
  HashingRule rule = HashingRule::Inherit;
  std::optional<ContentObservation> observation;

  bool operator==(const ContentRecord&) const = default;
};

struct HashCompanion {
  std::vector<ContentRecord> records;  // in node stream order
  SnapshotIdentity identity{};         // the hash_namespace written into the file's metadata
};

// Appended to a snapshot file's path to name its companion. Stored name.
inline constexpr std::string_view hash_companion_suffix = ".hashes";

std::string hash_companion_path(std::string_view snapshot_path);

// Stores `companion` beside the snapshot file at `snapshot_path`, which must
// already be in place: its metadata is read back first, and a file whose
// identity is not the companion's fails with "Hash companion belongs to a
// different snapshot" (nothing is written or deleted). Without records the
// companion file is deleted (a missing one is fine). Otherwise the archive
// is written to a ".tmp" file with six random letters and digits in the
// same folder (mode 0600 before the umask), synced and renamed over the
// companion in one step; on any failure the temporary file goes and a
// previous companion stays as it was. Errors: the snapshot file's opening
// and metadata errors unchanged; "Invalid content timestamp"; "hashes.bin
// would exceed 4 GiB"; system and zip errors of the steps. Runs on the
// save job's thread.
Status write_hash_companion(HashCompanion companion, std::string_view snapshot_path);

// What read_hash_companion found.
enum class HashCompanionState {
  applied,  // read and stored in the snapshot
  absent,   // no companion file: the snapshot has no saved content evidence
  foreign,  // the companion carries another identity; nothing was applied
};

// Reads the companion of the snapshot file at `snapshot_path` into a
// snapshot being loaded (node table, side tables and derived state in
// place): each observation through set_content_observation, each hashing
// rule through set_content_state. `identity` is the loaded file's
// hash_namespace.
//
// A companion with another identity, left by an earlier save of the same
// path after an interrupted save, or beside an older snapshot file put
// back, does not belong to this file: it is reported as `foreign` and
// nothing is applied, so an intact snapshot always loads.
//
// Errors (the load fails): opening errors other than a missing file; zip
// errors, a missing "hashes.bin" included; "Truncated hash companion",
// "Unsupported hash companion", "Unsupported content table schema,
// algorithm or representation", "Invalid content record count", "Unknown
// hashing rule", "Unknown observation kind", "Empty content record",
// "Unknown content timestamp kind", "Invalid content timestamp", "Unknown
// content freshness", "Invalid content node ID", "Duplicate content node
// ID", "Content observation belongs to a non-file", "Content size
// mismatch", "Trailing content table bytes". Records before a failing one
// are stored already; the failed load discards the snapshot.
Result<HashCompanionState> read_hash_companion(std::string_view snapshot_path, const SnapshotIdentity& identity,
                                               Snapshot& snapshot);

}  // namespace qv
