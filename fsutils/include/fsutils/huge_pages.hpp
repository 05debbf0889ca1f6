#pragma once
// Advice for large buffers filled in one pass (node tables, decoded
// baselines, whole documents read into memory): backed by 2 MiB pages they
// take a few hundred page faults instead of tens of thousands, which on a
// virtual machine costs more than filling them. Any thread.

#include <cstddef>
#include <vector>

namespace qv {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages. Only advice: the kernel may ignore it, and nothing
// changes for buffers under 8 MiB or for the bytes outside whole pages.
void prefer_huge_pages(void* data, size_t bytes);

// Takes the page faults of a fresh buffer of at least 64 MiB on several
// threads at once (joined before returning) by writing a zero byte into
// each of its pages; smaller buffers are left alone. The first touch of
// memory, zeroing included, is then shared out instead of paid page by
// page while the buffer is filled. `data` must be writable storage that
// holds nothing yet, such as a vector's reserved capacity.
void fault_in_parallel(void* data, size_t bytes);

// Maps every whole page inside [data, data + bytes) for writing in one
// call (MADV_POPULATE_WRITE), far cheaper than a fault per page; ignored by
// a kernel that cannot (the pages then fault in on first write). Any size.
void populate_pages(void* data, size_t bytes);

// Asks for huge pages for the whole 2 MiB pages inside [data, data + bytes)
// whatever its size (the advice above leaves buffers under 8 MiB alone),
// then maps every page for writing (populate_pages). For storage written
// at random places soon after, such as a reserved hash map: on a virtual
// machine the first write to each fresh 4 KiB page costs microseconds even
// after it was populated, a 2 MiB page costs that once.
void populate_huge_pages(void* data, size_t bytes);

// Reserves room for `n` elements, advised to huge pages (large buffers
// only); nothing is touched.
template <class T>
void reserve_huge(std::vector<T>& v, size_t n) {
  v.reserve(n);
  prefer_huge_pages(v.data(), n * sizeof(T));
}

// Sizes an empty vector to `n` value-initialised elements for a fill that
// follows: the storage is advised to huge pages and faulted in on several
// threads first (both only for large buffers, as above).
template <class T>
void resize_for_fill(std::vector<T>& v, size_t n) {
  reserve_huge(v, n);
  if (v.empty()) fault_in_parallel(v.data(), n * sizeof(T));
  v.resize(n);
}

}  // namespace qv
