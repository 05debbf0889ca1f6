#pragma once
// One folder for a listing worker to list: the unit of work of a folder
// scan's work queue. Made by the scan driver for the requested folders and
// by the update thread for every subfolder it learns about; the listing only
// reads it. Plain value, moved through the queue.

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fstree/name_pool.hpp"
#include "fstree/node.hpp"

namespace qv {

// Entry names (raw bytes as the directory gives them).
using NameSet = absl::flat_hash_set<std::string>;

struct FolderWorkItem {
  // Device (st_dev) of the folder when its maker knows it; subfolders on
  // another device are recorded as skipped mounts instead of listed.
  std::optional<uint64_t> folder_device;
  std::string path;  // full path of the folder
  // The folder reference, copied into every batch of the folder so that the
  // update thread finds the folder and rejects batches of a replaced snapshot.
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  NodeId node = 0;
  bool has_children = false;  // the folder had children when the item was made
  // Named refresh only: known subfolders that need no new listing.
  NameSet passthrough_names;
  // Present for a named refresh: only these names are examined.
  std::optional<NameSet> refresh_names;
  // Bit 0: the folder or an ancestor is hidden; its entries get HIDDEN_INHERITED.
  uint8_t hidden = 0;
  // The listing must cover the folder completely.
  bool full_listing = false;
  // The snapshot's name hash keys when the item was made: the listing
  // hashes the entry names with them (see ScanBatch::name_keys).
  NameHashKeys name_keys;
};

}  // namespace qv
