#pragma once
// Growing a snapshot's name index ahead of a batch of write holds.
// Rehashing every name of a large pool would make one write hold last
// hundreds of milliseconds, and stop the thread that applies batches (and
// so hands out folders) for tens: the pool builds the larger index on a
// thread of its own, started well before the current one is full, while
// views keep reading and the update thread goes on applying; it is
// installed under the mutation gate and the write lock once built.

#include <cstddef>

#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Names the holds of one cycle may add before the name index has to grow.
inline constexpr size_t kNameIndexHeadroom = 65536;

// Builds the name index once, under the mutation gate and the write lock,
// before an update thread's first hold: interning under the write lock must
// never have to build the index of a large snapshot within one hold. Fails
// when a lock cannot be taken (a poisoned snapshot).
Status make_name_index_ready(const SnapshotHandle& handle);

// Keeps room in the name index for at least `names_due` more names (the
// names the next holds can add; at most kNameIndexHeadroom): starts or
// installs a larger index when due (NamePool::grow_index), waiting for one
// only when the current index cannot take `names_due` more. Fails when a lock cannot be
// taken (a poisoned snapshot). Call from the thread that applies batches,
// holding no lock of the snapshot.
Status grow_name_index(const SnapshotHandle& handle, size_t names_due = kNameIndexHeadroom);

}  // namespace qv
