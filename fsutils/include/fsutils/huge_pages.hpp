#pragma once
// Advice for large buffers filled in one pass (node tables, decoded
// baselines, whole documents read into memory): backed by 2 MiB pages they
// take a few hundred page faults instead of tens of thousands, which on a
// virtual machine costs more than filling them. Any thread.

#include <cstddef>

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

}  // namespace qv
