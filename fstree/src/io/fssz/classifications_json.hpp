#pragma once
// "classifications.json": what classification learnt about the contents of
// file nodes (content probe results and facts, with the size and time the
// node had when they were taken) and the classification context of the
// snapshot (platform and location roots).
//
// Written as compact JSON, version 3:
//   {"version":3,
//    "context":{"platform":"linux"|"windows"|"macos"|null,
//               "locations":{"<name>":["<path>",...],...}},
//    "probe_keys":["<64 hex digits>",...],
//    "observations":[[<file node id>,{"size":<u64>,"modified":<i64>,
//                      "outcomes":[[<probe index>,<bool>],...],
//                      "facts":{"<key>":<bool|i64|string>,...}}],...]}
// Entries in ascending file node id; locations and facts in ascending byte
// order of their keys. Versions 1 and 2 (read only) instead named a rule
// set by "fingerprint" and stored each result by its position in that rule
// set's probe list ("probes": ["False"|"Unknown"|"True", ...]).
// Key names, version numbers and texts are a stored format.

#include "fstree/io/zip_reader.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Limits of the reader, which the writer keeps too. Stored values.
namespace classification_limits {
inline constexpr size_t max_location_names = 128;
inline constexpr size_t max_location_paths = 128;
inline constexpr size_t max_location_path_bytes = 32768;
inline constexpr size_t max_facts = 128;
inline constexpr size_t max_probe_keys = 1000000;
inline constexpr size_t probe_key_length = 64;
}  // namespace classification_limits

// Writes the member, with `options`, from the snapshot's context and stored
// observations. An observation is saved only for a live file node (none of
// the flags 0x1, 0x2, 0x400, not below a removed node) whose size and
// modification time are still those it was taken for. Refuses what the
// reader would refuse: a context over its limits, a saved observation with
// more than 128 facts, a probe key that is not 64 hexadecimal digits,
// more than 1000000 probe keys, a text that is not valid UTF-8
// ("Cannot save classifications", the reason as its cause). Zip errors come
// back unchanged.
Status write_classifications_json(const Snapshot& snapshot, ZipWriter& zip, ZipMemberOptions options);

// Reads the member, when present, into a snapshot being loaded whose node
// table and derived state are in place and whose observation store is
// empty: sets the classification context, stores the observations and
// binds them to the active rule set's probe keys. Version 1 and 2
// documents of another rule set than the active one give only their
// context; a document of another version changes nothing. Errors: the
// archive's error when the member cannot be opened; "classification
// extension is too large"; the JSON reader's error (syntax, a missing or
// repeated field, a wrong type); "invalid classification locations",
// "invalid classification probe keys", "invalid classification content
// record", "invalid classification probe count", "invalid classification
// outcomes".
Status read_classifications_json(Snapshot& snapshot, const ZipReader& archive);

}  // namespace qv
