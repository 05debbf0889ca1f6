#pragma once
// "skipped-directories.toml": the folders a scan recorded but did not enter
// (folder links, reparse points, mount points of other file systems), one
// TOML array-of-tables section per folder:
//
//   [[directories]]
//   node_id = 7                 # file node id of the folder
//   reason = "Link"             # "Link", "ReparsePoint" or "CrossFilesystemMount"
//   target = "../elsewhere"     # optional
//
// Sections are separated by one empty line. Key names, reason names and
// layout are a stored format: never change one.

#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"
#include "io/fssz/skipped_directory_record.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The document text for the records, in their order. write_fssz stores the
// member only when there is at least one record. Fails when a target is
// not valid UTF-8 (a TOML string must be text).
Result<std::string> write_skipped_directories(std::span<const SkippedDirectoryRecord> records);

// Parses the document. `directories` is required and must be an array of
// tables (empty is fine); in each, `node_id` (0 to 4294967295) and
// `reason` (one of the three names, exact case) are required, `target` is
// an optional string; other keys are skipped anywhere. Anything else fails
// with the reader's message ("skipped-directories.toml: ...").
Result<std::vector<SkippedDirectoryRecord>> read_skipped_directories(std::string_view text);

// Marks each record's folder skipped in a snapshot being loaded, in list
// order, after checking it: the node exists, is a folder without children
// and without an error text, and no earlier record named it. The first
// record that fails ends with "Invalid skipped directory record" (the
// records before it stay applied; the failed load discards the snapshot).
Status apply_skipped_directories(Snapshot& snapshot, std::vector<SkippedDirectoryRecord> records);

}  // namespace qv
