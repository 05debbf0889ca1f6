#pragma once
// A folder that applying a batch asks to be listed next; the update thread
// turns each into a FolderWorkItem.

#include <cstdint>
#include <optional>
#include <string>

#include "fstree/node.hpp"

namespace qv {

// The hidden byte of the work item of a subfolder: bit 0 when the
// subfolder's own name is hidden (`record_flags`, its listing flags) or the
// listed folder's item had bit 0.
inline uint8_t subfolder_hidden(uint32_t record_flags, uint8_t folder_hidden) {
  return static_cast<uint8_t>(((record_flags & flag::HIDDEN_NAME) != 0) | (folder_hidden & 1));
}

struct SubfolderRecord {
  std::optional<uint64_t> folder_device;  // handed on from the batch
  std::string full_path;
  NodeId node = 0;
  uint8_t hidden = 0;
  bool full_listing = false;
};

}  // namespace qv
