// One instance of every kernel per node order, each with its comparator
// compiled in.
#include "fstree/sort_kernels.hpp"

#include "order/quicksort.hpp"

namespace qv {

// The template bodies live in this source file, so other files can link only against the
// instantiations listed at the bottom; a new order needs a line there.
template <class Order>
void insertion_sort(std::span<NodeId> ids, size_t offset, const Order& order) {
  order::insertion_sort_from(ids.data(), ids.size(), offset, order);
}

template <class Order>
void small_sort(std::span<NodeId> ids, const Order& order) {
  order::small_sort(ids.data(), ids.size(), order);
}

template <class Order>
void sort_ids_sequential(std::span<NodeId> ids, const Order& order) {
  order::sequential_sort(ids.data(), ids.size(), order);
}

// The predecessor may be null, as sort_by_text passes it; its budget there is the bit width of the
// length, 10 for 1000 entries.
template <class Order>
void parallel_sort_ids(std::span<NodeId> ids, const Order& order, const NodeId* predecessor, uint32_t budget) {
  order::parallel_sort(ids.data(), ids.size(), order, predecessor, budget);
}

void sequential_sort_children_by_name(std::span<NodeId> ids, std::span<const NodeRecord> nodes,
                                      const LowercasedPool& lower) {
  sort_ids_sequential(ids, NameOrder<SortDirection::ascending>(nodes, lower));
}

#define QV_SEQUENTIAL_KERNELS(ORDER)                                     \
  template void insertion_sort(std::span<NodeId>, size_t, const ORDER&); \
  template void small_sort(std::span<NodeId>, const ORDER&);             \
  template void sort_ids_sequential(std::span<NodeId>, const ORDER&);
// Includes the sequential kernels, so an order goes through one of the two macros, not both:
// instantiating a kernel twice explicitly is an error.
#define QV_ALL_KERNELS(ORDER)  \
  QV_SEQUENTIAL_KERNELS(ORDER) \
  template void parallel_sort_ids(std::span<NodeId>, const ORDER&, const NodeId*, uint32_t);
// Each order takes a single template argument; a comma between two would split it into separate
// macro arguments.
#define QV_BOTH_DIRECTIONS(MACRO, ORDER) \
  MACRO(ORDER<SortDirection::ascending>) \
  MACRO(ORDER<SortDirection::descending>)

// NameOrder gets no parallel_sort_ids, so calling that with it from another file fails to link.
QV_BOTH_DIRECTIONS(QV_SEQUENTIAL_KERNELS, NameOrder)
QV_BOTH_DIRECTIONS(QV_ALL_KERNELS, SizeOrder)
QV_BOTH_DIRECTIONS(QV_ALL_KERNELS, FileCountOrder)
QV_BOTH_DIRECTIONS(QV_ALL_KERNELS, FolderCountOrder)
QV_BOTH_DIRECTIONS(QV_ALL_KERNELS, ModifiedOrder)
QV_BOTH_DIRECTIONS(QV_ALL_KERNELS, ScanTimeOrder)

}  // namespace qv
