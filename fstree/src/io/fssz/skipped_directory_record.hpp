#pragma once
// A skipped folder as snapshot files carry it: the folder's file node id
// with the reason and the optional target of its skipped-directory entry.

#include "fstree/skipped_directory.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

struct SkippedDirectoryRecord {
  uint32_t node_id = 0;  // file node id
  SkipReason reason = SkipReason::Link;
  std::optional<std::string> target;

  bool operator==(const SkippedDirectoryRecord&) const = default;
};

}  // namespace qv
