#pragma once
// The sort kernels behind Snapshot::sort_ids, one instance per node order
// (key and direction) of node_order.hpp, each with its comparator compiled
// in. Snapshot::sort_ids picks among them by length; they are public so that
// callers holding a list of known length, and the tests, can use one
// directly. Every kernel sorts in place, reports nothing and allocates
// nothing; the result is the one order its comparator defines, whatever the
// input order.
//
// Instantiated for NameOrder, SizeOrder, FileCountOrder, FolderCountOrder,
// ModifiedOrder and ScanTimeOrder in both directions (parallel_sort_ids for
// the five numeric orders only).

#include <cstddef>
#include <cstdint>
#include <span>

#include "fstree/node_order.hpp"

namespace qv {

// Insertion kernel: the first `offset` ids are already in order; on return
// the whole list is. An offset of 0 or past the list's length is fatal.
// Quadratic: meant for lists of up to about 20 ids.
template <class Order>
void insertion_sort(std::span<NodeId> ids, size_t offset, const Order& order);

// Network kernel for at most 32 ids (more is fatal): sorting networks of 13
// and 9 inputs, insertion, and one bidirectional merge from 18 ids on.
// Branch-free compare-exchanges. Stops the program when the merge shows that
// the order is not total (the snapshot changed during the sort).
template <class Order>
void small_sort(std::span<NodeId> ids, const Order& order);

// Sequential kernel, on the calling thread: a list that is one ascending run
// is left alone, one strictly descending run is reversed, any other is
// quicksorted (sub-lists of at most 32 ids go to small_sort, bad partitions
// are bounded and fall back to heapsort). Serves 21 to 0x3FFF ids in
// Snapshot::sort_ids but sorts any length.
template <class Order>
void sort_ids_sequential(std::span<NodeId> ids, const Order& order);

// Parallel pattern-defeating quicksort on the process-wide oneTBB pool; the
// calling thread takes part and returns when the whole list is in order.
// `predecessor` (may be null) is an element outside the list that no element
// of it goes before; `budget` is the number of badly balanced partitions
// allowed before heapsort (Snapshot::sort_ids passes the bit length of the
// list's length). Sides above 2000 ids are forked. The pool's threads, while
// inside the sort, take no work from outside it, so a caller may hold a lock
// that other pool work waits for.
template <class Order>
void parallel_sort_ids(std::span<NodeId> ids, const Order& order, const NodeId* predecessor, uint32_t budget);

// A children list of any length into ascending name order (the order of
// compare_ids_by_lowercased_name); the kernel for lists of more than 20.
void sequential_sort_children_by_name(std::span<NodeId> ids, std::span<const NodeRecord> nodes,
                                      const LowercasedPool& lower);

}  // namespace qv
