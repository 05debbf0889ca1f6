#pragma once
// Growing a snapshot's name index ahead of a batch of write holds.
// Rehashing every name of a large pool would make one write hold last
// hundreds of milliseconds: the larger index is built under the read lock,
// while views keep reading, and only installed under the mutation gate and
// the write lock.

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

// Makes room in the name index for at least kNameIndexHeadroom more names;
// nothing happens when there is room already. Fails when a lock cannot be
// taken (a poisoned snapshot). Call from the thread that applies batches,
// holding no lock of the snapshot.
Status grow_name_index(const SnapshotHandle& handle);

}  // namespace qv
