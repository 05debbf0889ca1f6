#pragma once
// A folder that applying a batch asks to be listed next; the update thread
// turns each into a FolderWorkItem.

#include <cstdint>
#include <optional>
#include <string>

#include "fstree/node.hpp"

namespace qv {

struct SubfolderRecord {
  std::optional<uint64_t> folder_device;  // handed on from the batch
  std::string full_path;
  NodeId node = 0;
  uint8_t hidden = 0;
  bool full_listing = false;
};

}  // namespace qv
