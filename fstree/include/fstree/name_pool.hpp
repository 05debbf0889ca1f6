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
// under at least its read lock. One thread of the pool's own may run beside
// them: the builder of a larger index (see grow_index), which reads only
// names that no writer changes and writes only to the index it builds.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"
#include "fstree/node.hpp"
#include "fstree/pod_vector.hpp"

namespace qv {

// The keys a pool's index hashes names with, and the identity of that pool:
// a thread that prepares names for a pool (a listing worker) hashes them
// with these, so the writer only probes. Zero identity: no pool's keys.
struct NameHashKeys {
  uint64_t identity = 0;
  uint64_t k0 = 0, k1 = 0;
  // The index hash of a name under these keys. Any thread.
  uint64_t hash(std::string_view bytes) const;
};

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
  // intern() of every name in order, ids[i] for names[i] (ids must be at
  // least as long). Faster than one call per name on a large pool: the
  // names are hashed first, and each step of the lookups (index, offsets,
  // bytes) is fetched for several names at once, so that their cache
  // misses overlap; pass a whole batch of names. Returns how many leading names
  // were interned: all of them unless the ids ran out, when intern() of the
  // next name gives the failure.
  size_t intern_all(std::span<const std::string_view> names, std::span<NameId> ids);
  // intern_all() with every name's hash given: hashes[i] is
  // hash_keys().hash(names[i]), computed elsewhere (by whoever prepared the
  // names), so the pool only probes. hashes must be as long as names.
  size_t intern_all(std::span<const std::string_view> names, std::span<const uint64_t> hashes, std::span<NameId> ids);
  // intern() of a name whose hash under hash_keys() is known.
  Result<NameId> intern(std::string_view bytes, uint64_t hash);
  // Appends without consulting or building the index (snapshot loading: a
  // file may hold the same bytes under several ids). Same limit as intern.
  Result<NameId> append(std::string_view bytes);
  // The id under which the NFC form of `id` is stored: `id` itself when the
  // name is already in NFC and unique, the later id when the pool holds the
  // same bytes twice, or the id of the NFC spelling when one is stored.
  NameId canonical_id(NameId id);

  std::string_view bytes(NameId id) const {
    uint64_t begin = offset(id), end = offset(id + 1);
    return std::string_view(data_->data() + begin, end - begin);
  }
  // Asks the processor to start fetching where name `id`'s bytes begin and
  // end, for a pass about to read many names whose ids lie far apart.
  void prefetch_offsets(NameId id) const { __builtin_prefetch(offsets_.data() + id); }
  // Number of names.
  size_t size() const { return offsets_.size() - 1; }
  uint64_t byte_count() const { return data_->size(); }
  // Process-unique identity of this pool (the snapshot's epoch).
  uint64_t identity() const { return identity_; }
  // The index's hash keys with this pool's identity; fixed for the pool's life.
  NameHashKeys hash_keys() const { return NameHashKeys{identity_, k0_, k1_}; }
  bool has_duplicates() const { return duplicates_; }
  // Heap bytes held (bytes, offsets, index), for the memory report.
  size_t heap_bytes() const;
  // Capacity hint before a bulk append.
  void reserve(size_t names, size_t bytes);

  // Growing the index rehashes every name. A writer that keeps its write
  // holds short builds the larger index beforehand with read access only
  // and installs it in a later write hold.
  //
  // A writer that must not stop for that rehash at all lets the pool
  // build the larger index on a thread of its own, while the writer goes
  // on interning with the current index:
  //  - the writer (the thread that holds write access) calls grow_index()
  //    between its holds' batches of interning. It starts a build well
  //    before the current index is full (`headroom` names plus a share of
  //    the index ahead), installs the built index (adding the names
  //    interned meanwhile) once the builder is done, and waits for the
  //    builder only when fewer than `needed` names (at most `headroom`:
  //    those the next holds can add) still fit;
  //  - the builder reads names through a fixed view of the storage (its
  //    address and the wrap points as they were at the start), each name
  //    only once the writer has published it, and fills only the new
  //    index. It never touches the pool object itself;
  //  - so the storage must stay put: the start of a build reserves room for
  //    the names expected meanwhile, and an append that would still move
  //    the storage (or add a wrap point) waits for the builder first;
  //  - moving the pool carries the build along (the storage does not
  //    move); destroying it, assigning to it or installing a prepared
  //    index abandons the build and waits for its thread to stop.
  // Whether grow_index(headroom, needed) has something to do: a build to
  // start, to install or to wait for. Read access.
  bool index_growth_due(size_t headroom, size_t needed) const;
  bool index_growth_due(size_t headroom) const { return index_growth_due(headroom, headroom); }
  // See above. Write access. Throws std::bad_alloc when the larger index
  // could not be allocated.
  void grow_index(size_t headroom, size_t needed);
  void grow_index(size_t headroom) { grow_index(headroom, headroom); }
  // Waits for a build that is running and installs it (with one that is
  // done, only installs it); nothing without a build. Write access.
  void finish_index_growth();

  struct Index;
  struct IndexDeleter {
    void operator()(Index* index) const;
  };
  using PreparedIndex = std::unique_ptr<Index, IndexDeleter>;
  // Whether the index exists and fewer than `headroom` new names fit in it
  // before it must grow.
  bool index_needs_growth(size_t headroom) const;
  // A new index of every current name with room for `capacity` names; null
  // while the pool has no index. Read access: callable under the read lock.
  PreparedIndex prepare_index(size_t capacity) const;
  // Installs an index prepared from this pool, adding the names appended
  // since. Write access.
  void install_index(PreparedIndex index);

 private:
  struct Build;
  void build_index();
  void push(std::string_view bytes);
  // Names that still fit in the index before it grows by itself.
  size_t index_room() const;
  // The names a build is started this many names before the index is full:
  // enough for the builder to finish while the writer goes on.
  size_t build_lead(size_t headroom) const;
  void start_build(size_t headroom);
  // Waits for the builder's thread; the built index then reads names
  // through this pool, like the installed one.
  void join_build();
  // Installs the joined build's index; rethrows the builder's failure.
  void install_build();
  // Stops a build, waiting for its thread, and drops it.
  void abandon_build();
  // Waits for a running build before an append of `names` names and
  // `bytes` bytes that would move the storage or add a wrap point.
  void keep_storage_for_build(size_t names, size_t bytes);
  // intern() with the name's index hash already computed; needs the index.
  Result<NameId> intern_hashed(std::string_view bytes, size_t hash);

  // End offsets are kept as their low 32 bits; `wraps_` lists the first
  // offset index of each further 4 GiB of name bytes, so an offset costs 4
  // bytes instead of 8. Offsets only grow, so the high part of offset i is
  // the number of wrap points at or below i.
  uint64_t offset(size_t i) const {
    uint64_t high = 0;
    for (uint64_t w : wraps_) high += (i >= w);
    return (high << 32) | offsets_[i];
  }

  std::unique_ptr<PodVector<char>> data_;  // on the heap so the index can point at it across moves
  PodVector<uint32_t> offsets_;
  std::vector<uint64_t> wraps_;
  std::unique_ptr<Index> index_;
  std::unique_ptr<Build> build_;  // a larger index being built; null when none
  uint64_t k0_, k1_;
  uint64_t identity_;
  bool duplicates_ = false;
};

}  // namespace qv
