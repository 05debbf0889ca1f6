#pragma once
// (text, id) pairs for sorting lists by a text key: each text is built once
// per id, and the sort then compares pairs without touching the snapshot.

#include <cstdint>
#include <string_view>

#include "fstree/node.hpp"

namespace qv {

// A view of the lowercased name (or sort text) of one node, and the node.
// Trivial, 16 bytes: vectors of them are made without initialising.
struct NameSortEntry {
  const char* name_data;
  uint32_t name_size;
  NodeId id;

  std::string_view name() const { return {name_data, name_size}; }
};

}  // namespace qv
