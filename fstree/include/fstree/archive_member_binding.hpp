#pragma once
#include <cstdint>
#include <string>

#include "fstree/node.hpp"

namespace qv {

// Where an archive member node is read from: its path inside the archive and
// its position among the archive's entries.
struct ArchiveMemberBinding {
  std::string member_path;
  uint64_t entry_index = 0;  // position in the archive's entry list
  uint64_t occurrence = 0;   // number of earlier entries with the same raw name
  NodeId container = 0;      // the archive node the member belongs to

  bool operator==(const ArchiveMemberBinding&) const = default;
};

}  // namespace qv
