#pragma once
// All names of a snapshot, stored once per distinct spelling in one byte
// buffer. A node record holds only the 32-bit id of its name.
//
// Names keep their exact bytes as listed (Linux names are bytes: two files
// may differ only in Unicode normalisation). Comparison and lookup use the
// NFC form of a name; canonical_id() maps a name to the id under which its
// NFC spelling is stored.
//
// Not thread-safe: mutations run under the snapshot's write lock, reads
// under at least its read lock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"
#include "fstree/node.hpp"

namespace qv {

class NamePool {
 public:
  NamePool();
  ~NamePool();
  NamePool(NamePool&&) noexcept;
  NamePool& operator=(NamePool&&) noexcept;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;

  // The id of a name with exactly these bytes, appending it when new.
  // Fails with "snapshot name IDs exhausted" when a new id would not fit 32 bits.
  Result<NameId> intern(std::string_view bytes);
  // Appends without consulting or building the index (snapshot loading: a
  // file may hold the same bytes under several ids). Same limit as intern.
  Result<NameId> append(std::string_view bytes);
  // The id under which the NFC form of `id` is stored: `id` itself when the
  // name is already in NFC and unique, the later id when the pool holds the
  // same bytes twice, or the id of the NFC spelling when one is stored.
  NameId canonical_id(NameId id);

  std::string_view bytes(NameId id) const;
  // Number of names.
  size_t size() const { return offsets_.size() - 1; }
  uint64_t byte_count() const { return offsets_.back(); }
  // Process-unique identity of this pool (the snapshot's epoch).
  uint64_t identity() const { return identity_; }
  bool has_duplicates() const { return duplicates_; }
  // Heap bytes held (bytes, offsets, index), for the memory report.
  size_t heap_bytes() const;
  // Capacity hint before a bulk append.
  void reserve(size_t names, size_t bytes);

 private:
  struct Index;
  void build_index();
  void push(std::string_view bytes);

  std::unique_ptr<std::string> data_;  // on the heap so the index can point at it across moves
  std::vector<uint64_t> offsets_;
  std::unique_ptr<Index> index_;
  uint64_t k0_, k1_;
  uint64_t identity_;
  bool duplicates_ = false;
};

}  // namespace qv
