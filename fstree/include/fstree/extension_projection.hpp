#pragma once
// ExtensionProjection: the nodes of one file extension in a snapshot with
// their totals: an entry for every file whose extension equals the filter
// text and for every folder with at least one such file below it. Immutable
// once built and shared by reference count, so views and searches keep
// using one while the snapshot caches a newer one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fstree/id_map.hpp"

namespace qv {

struct ExtensionGroupStats {
  uint64_t allocated = 0;  // a file's allocated size; a folder's sum over its matching files
  uint64_t logical = 0;    // a file's size field; a folder's sum over its matching files
  uint32_t files = 0;      // 1 for a file; matching files below a folder
  uint32_t folders = 0;    // 0 for a file; folders with entries below a folder

  bool operator==(const ExtensionGroupStats&) const = default;
};

using ExtensionProjection = IdMap<ExtensionGroupStats>;

// The extension of a name for grouping and colouring: the bytes after the
// last ".", ASCII letters lowercased, other bytes unchanged. Empty when
// there is no dot, or the dot is the first or the last byte (".profile",
// "name."). "archive.TAR.GZ" gives "gz".
std::string extension_of(std::string_view name);

// The snapshot's cache of the last projection built while retention is on,
// with the state it was built for. Lives inside the Snapshot behind its own
// mutex (see Snapshot::extension_projection).
struct ExtensionProjectionCache {
  std::optional<std::string> extension;  // none: nothing cached
  std::chrono::steady_clock::time_point built{};
  std::shared_ptr<const ExtensionProjection> projection;
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  uint64_t classification_generation = 0;
  uint64_t node_count = 0;
  bool retained = false;  // whether newly built projections are kept
};

}  // namespace qv
