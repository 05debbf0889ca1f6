#pragma once
// Builds the texts by which the path and folder keys order nodes (see
// sort_key_string), for many nodes of one snapshot in a row.
//
// A node's text is its parent folder's text, a "/" unless that text is
// empty or ends with one, and the node's own name, lossily decoded and
// lowercased: lowercasing works character by character without context and
// a "/" ends every ill-formed sequence, so this equals lowercasing the whole
// joined path. The builder remembers the texts of the folders it has passed
// through (up to a bound), so each ancestor is built once rather than once
// per descendant.
//
// One builder per thread; it reads the snapshot, which must not change while
// the builder is in use (its remembered texts would go stale).

#include <string>
#include <vector>

#include "fstree/id_map.hpp"
#include "fstree/node.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

class Snapshot;

class SortTextBuilder {
 public:
  explicit SortTextBuilder(const Snapshot& snapshot) : snapshot_(snapshot) {}

  // Appends the text of node `id` for the path key (any key but `folder`) or
  // the folder key (the parent's text; nothing for the root). An id at or
  // past the node count stops the program.
  void append(std::string& out, SortKey key, NodeId id);

 private:
  // The text of a folder, built from its nearest remembered ancestor.
  const std::string& folder_text(NodeId folder);
  void append_name(std::string& out, NodeId id) const;

  static constexpr size_t kMaxRemembered = 1 << 16;

  const Snapshot& snapshot_;
  IdMap<std::string> folder_texts_;
  std::vector<NodeId> chain_;
  std::string root_text_;
  bool has_root_text_ = false;
};

}  // namespace qv
