#pragma once
// One folder for a listing worker to list: the unit of work of a folder
// scan's work queue. Made by the scan driver for the requested folders and
// by the update thread for every subfolder it learns about; the listing only
// reads it. Plain value, moved through the queue.

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fstree/name_pool.hpp"
#include "fstree/node.hpp"

namespace qv {

// Entry names (raw bytes as the directory gives them).
using NameSet = absl::flat_hash_set<std::string>;

// The name sets of a named refresh of one folder.
struct NamedRefresh {
  // Known subfolders that need no new listing.
  NameSet passthrough_names;
  // Present for a named refresh: only these names are examined.
  std::optional<NameSet> refresh_names;
};

struct FolderWorkItem {
  // Device (st_dev) of the folder when its maker knows it; subfolders on
  // another device are recorded as skipped mounts instead of listed.
  std::optional<uint64_t> folder_device;
  std::string path;  // full path of the folder
  // The folder reference, copied into every batch of the folder so that the
  // update thread finds the folder and rejects batches of a replaced snapshot.
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  // The snapshot's name hash keys when the item was made: the listing
  // hashes the entry names with them (see ScanBatch::name_keys).
  NameHashKeys name_keys;
  NodeId node = 0;
  bool has_children = false;  // the folder had children when the item was made
  // Bit 0: the folder or an ancestor is hidden; its entries get HIDDEN_INHERITED.
  uint8_t hidden = 0;
  // The listing must cover the folder completely.
  bool full_listing = false;
  // Not zero for a folder a worker took from its parent's listing, before
  // the update thread had made its node: `node` is then unknown, and the
  // update thread learns it under this ticket when it applies the parent's
  // listing (ScanBatch::ahead_child_ticket).
  uint64_t ahead_ticket = 0;
  // The name sets, only when one was given: the items a scan makes for its
  // subfolders have none, and thousands of them may wait at a time.
  std::unique_ptr<NamedRefresh> named;

  const NameSet& passthrough_names() const { return named ? named->passthrough_names : kNoNames; }
  const std::optional<NameSet>& refresh_names() const { return named ? named->refresh_names : kNoRefresh; }
  NamedRefresh& named_mut() {
    if (!named) named = std::make_unique<NamedRefresh>();
    return *named;
  }

 private:
  static inline const NameSet kNoNames;
  static inline const std::optional<NameSet> kNoRefresh;
};

}  // namespace qv
