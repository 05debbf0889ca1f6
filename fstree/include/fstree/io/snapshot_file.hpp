#pragma once
// Snapshot files (".fssz"): a zip archive whose members hold the metadata
// document ("metadata.toml", stored), the names list ("names.txt") and the
// node stream ("nodes.bin"), both Zstandard level 1, in this order.
//
// Inside the file nodes are named by their position in the node stream
// (root 0, then depth-first pre-order over the live tree; removed nodes and
// everything below them are left out). On loading that position becomes the
// node's id, so a loaded snapshot has no removed nodes and its children
// lists keep the saved order.
//
// Both directions run on a job thread and take no snapshot lock of their
// own: the caller of a write holds the snapshot's read lock and its mutation
// gate; a loaded snapshot is private until it is returned.

#include "fstree/io/hash_companion.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace qv {

// Percentage of a load done, written by the loading thread (0, 5, 20, 70,
// 75, 100) and read by the interface. A failed load leaves the last value.
using LoadProgress = std::atomic<uint32_t>;

// Saves `snapshot` to `path` safely: the archive is written to a
// ".fssz-partial-" file in the same folder, synced and renamed onto `path`
// only when complete, so a failed save leaves a previous file at `path`
// untouched and removes its temporary file. Does not mark the snapshot saved.
//
// Refuses, before anything replaces the old file, a snapshot that its own
// reader would refuse or read back differently: a node name that is not
// valid UTF-8, holds a line break, ends in a carriage return, is empty, "."
// or "..", or holds "/" or NUL; an error text that is not valid UTF-8 or is
// longer than 4 GiB; a file node with children; an inconsistent hardlink
// group. Errors name the file; the writing errors are those of
// write_fssz_into, the placing errors those of PartialFile.
Result<HashCompanion> write_fssz(const Snapshot& snapshot, std::string_view path);

// Writes the archive into `fd`, an empty regular file open for writing
// (the storage folder's placement and write_fssz give it a temporary file),
// neither syncing nor closing it. `path` serves only in messages. On failure
// the file holds a partial archive that the caller discards.
Result<HashCompanion> write_fssz_into(const Snapshot& snapshot, int fd, std::string_view path);

// Saves `snapshot` as a new file in the snapshot folder (`folder`, else
// the default one; see fsutils/snapshot_storage.hpp): written into a
// temporary file there and renamed, never replacing anything, to
// "{stem}_{unix seconds}.fssz" or "{stem}_{seconds}-{n}.fssz", then its
// hash companion is stored beside it and the snapshot is marked saved.
// Returns the absolute path of the placed file. Errors: those of the folder,
// the writer and the placement (nothing is left behind), or the companion's
// (the placed file stays, complete but without its hashes, and the snapshot
// is not marked saved). The caller holds the read lock and the mutation
// gate. Blocking: a job thread's work.
Result<std::filesystem::path> create_snapshot_file(const Snapshot& snapshot,
                                                   const std::optional<std::filesystem::path>& folder);

// Loads a snapshot file of any format version, 1 to 5, into a new snapshot,
// recomputes what the file does not store (folder totals, derived flags,
// browse-archive defaults) and marks the snapshot saved. Any path is tried
// as a zip archive. Writes its timing lines to the calling thread's task
// log. Files are hostile input: every count is checked before it is used
// to allocate or loop, a damaged file fails with an error naming what is
// wrong, and memory goes only to what the file holds: the names list is
// read after the node table has proven its node count, and a node table
// larger than the file's size justifies is read through once without
// being kept before it is built (so a sound one is read twice). A file
// too large for the memory at hand fails with "Not enough memory to load
// FSSZ file: {path}"; a thread of the work that cannot start, with
// "Failed to load FSSZ file: {path}" and the cause. On failure nothing of
// the half-built snapshot survives.
Result<std::unique_ptr<Snapshot>> read_fssz(std::string_view path, LoadProgress& progress);

}  // namespace qv
