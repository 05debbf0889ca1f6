#pragma once
// The data loop of a file copy (copy_entry.cpp).

#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "fsutils/error.hpp"
#include "fsutils/transfer_event.hpp"

namespace qv {

// Copies the rest of `source_fd` to `destination_fd` in chunks of
// kCopyChunkBytes, each written in full and reported as BytesCopied (added
// to `file_bytes` and the context's bytes), then copies the permission bits
// and the access and modification times of `source`. Reads and writes
// interrupted by a signal are retried; only the stop flag interrupts.
Status copy_file_contents(std::vector<uint8_t>& buffer, int source_fd, int destination_fd, uint64_t& file_bytes,
                          CopyContext& context, const struct stat& source);

}  // namespace qv
