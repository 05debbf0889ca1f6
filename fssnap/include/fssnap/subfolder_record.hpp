#pragma once
// A folder that applying a batch asks to be listed next; the update thread
// turns each into a FolderWorkItem.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  // The path it is listed by: `own_path` when set, else a view of the text
  // of the batch the record was made from. Most subfolders are listed ahead
  // and never need a path of their own, so the copy is made only for a work
  // item (take_path); the record must not outlive its batch.
  std::string_view batch_path;
  std::string own_path;
  NodeId node = 0;
  uint8_t hidden = 0;
  bool full_listing = false;

  std::string_view path() const { return own_path.empty() ? batch_path : std::string_view(own_path); }
  std::string take_path() { return own_path.empty() ? std::string(batch_path) : std::move(own_path); }
};

}  // namespace qv
