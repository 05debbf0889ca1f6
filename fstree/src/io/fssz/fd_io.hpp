#pragma once
// Positioned reads and writes that retry interrupted and partial transfers.
// They use explicit offsets, never the descriptor's file position, so several
// readers can share one descriptor.

#include "fsutils/error.hpp"

#include <cstddef>
#include <cstdint>

namespace qv::fd_io {

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
Result<size_t> pread_full(int fd, void* data, size_t size, uint64_t offset);
// Reads exactly `size` bytes at `offset`; a file that ends earlier fails
// with "Unexpected end of file".
Status pread_exact(int fd, void* data, size_t size, uint64_t offset);
// Writes all `size` bytes at `offset`.
Status pwrite_all(int fd, const void* data, size_t size, uint64_t offset);

}  // namespace qv::fd_io
