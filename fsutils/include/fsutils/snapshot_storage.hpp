#pragma once
// Where saved snapshots live and how a new snapshot file reaches its place.
//
// A new file is written under a temporary name (".fssz-partial-" and six
// random letters or digits) in the target folder, synced, and then renamed,
// without ever replacing anything, to "{stem}_{stamp}.fssz", or "{stem}_{stamp}-{n}.fssz"
// (n = 1, 2, …) when that name is taken. So a snapshot file is never visible
// under its final name before it is complete, and concurrent saves into one
// folder each claim their own name.
//
// The snapshot file library builds its create_snapshot_file on
// place_snapshot_file: its writer fills the open file, and after placement it
// adds the content-hash member and marks the snapshot saved.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"
#include "fsutils/partial_file.hpp"  // snapshot_partial_prefix: listings skip such names

namespace qv {

// The default snapshot folder: $XDG_DATA_HOME (taken as it is, even empty or
// relative) or else $HOME/.local/share, joined with "Quorvan/snapshots".
// None when neither variable is set. Reads the environment on every call.
std::optional<std::filesystem::path> default_snapshot_dir();

// The folder new snapshot files go to: `folder` when given (portable mode
// passes its "snapshots" folder), else default_snapshot_dir(). Fails with
// "Failed to locate snapshot storage directory" when there is neither.
Result<std::filesystem::path> snapshot_storage_dir(const std::optional<std::filesystem::path>& folder);

// The file-name stem of a snapshot of `root_path` (bytes as the system gives
// them): every character that is not an ASCII letter or digit becomes one
// "_" (ill-formed bytes count as one character each run), "root" when empty,
// only the last 40 characters when longer. A volume id is appended after
// "_" unchanged, except that "/" and NUL become "_" and a leading "." becomes
// "_", so that it can never lead the name out of the folder or cut it short.
// Examples: "/home/me/Photos" → "_home_me_Photos"; "/data/Ünïcode" →
// "_data__n_code"; "" → "root".
std::string snapshot_file_stem(std::string_view root_path, std::optional<std::string_view> volume_id);

// Fills the open temporary file (a descriptor open for reading and writing,
// positioned at 0). It must not close the descriptor.
using SnapshotFileWriter = std::function<Status(int fd)>;

// Creates the storage folder (snapshot_storage_dir(folder)) with its missing
// parents, writes a new file there with `write` and renames it to its final
// name, stamped with the current Unix time in seconds (0 before 1970).
// Returns the absolute path of the placed file (a relative folder is taken
// from the working folder).
// Errors: the storage-folder error above; "too many temporary files exist"
// (with the folder as cause) after 65 536 taken temporary names; the writer's
// error; else the system's error of the step that failed. The temporary file
// is removed on every failure after its creation.
// Blocking file-system work: call it on a job thread, never on the interface
// thread.
Result<std::filesystem::path> place_snapshot_file(const std::optional<std::filesystem::path>& folder,
                                                  std::string_view stem, const SnapshotFileWriter& write);

}  // namespace qv
