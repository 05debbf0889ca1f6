#pragma once
// ChildNameIndex: the children of one folder by name, so that a live update
// finds the child a disk path names without scanning the folder's list.
//
// Entries are child ids keyed by their name; the names themselves stay in
// the snapshot's pool, so every call takes the snapshot (under at least its
// read lock) to read them. Names keep their exact bytes in a snapshot, but
// a path from a file operation may spell a name in another Unicode
// normalisation: keys are the NFC form of a name, and a lookup prefers the
// child with exactly the asked bytes, else one whose name has the same NFC
// form. Letter case always matters. At most one child is held per exact
// name.
//
// Keys hash with SipHash-1-3 under keys drawn for each index. Not
// thread-safe: an index belongs to the ChildIndexCache of one job.

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "fstree/node.hpp"

namespace qv {

class Snapshot;

class ChildNameIndex {
 public:
  ChildNameIndex();

  // The child named `name`: the one with exactly these bytes, else one
  // whose name is the same text in another normalisation; none when absent.
  std::optional<NodeId> find(const Snapshot& snapshot, std::string_view name) const;
  // The child named exactly `name`, byte for byte. For names taken from
  // disk paths: on Linux two spellings of one text are two entries, so a
  // child of another spelling is not the entry the path names.
  std::optional<NodeId> find_exact(const Snapshot& snapshot, std::string_view name) const;
  // Adds the child under its current name; a child held under exactly the
  // same name bytes is replaced. Returns `child`.
  NodeId insert(const Snapshot& snapshot, NodeId child);
  // Removes the entry of the child's name, but only when it holds this very
  // child (a later child of the same name stays).
  void remove(const Snapshot& snapshot, NodeId child);

  size_t size() const { return size_; }

 private:
  uint64_t key_of(std::string_view name) const;

  uint64_t k0_, k1_;
  absl::flat_hash_map<uint64_t, absl::InlinedVector<NodeId, 1>> buckets_;
  size_t size_ = 0;
};

}  // namespace qv
