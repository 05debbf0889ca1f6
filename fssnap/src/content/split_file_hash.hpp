#pragma once
// One large file hashed in 256 KiB pieces on the shared thread pool: each
// piece is a complete BLAKE3 subtree, so the pieces' chaining values
// combine into the digest the sequential hasher gives.

#include <atomic>
#include <cstdint>
#include <functional>

#include "fssnap/content/content_read_error.hpp"
#include "fstree/native_source.hpp"

namespace qv {

inline constexpr uint64_t kSplitPieceSize = 262144;

// Hashes bytes [0, size) of the open file `fd` (size at least two pieces)
// and checks that the file ends there. Unstable when it ends early or goes
// on; Io on a read failure; Interrupted once `attention` is seen between
// pieces. `report` gets every piece's byte count, from pool threads.
// `tail_buffer` (at least one piece) is used on the calling thread.
ContentResult<ContentDigest> hash_file_split(int fd, uint64_t size, const std::atomic<bool>& attention,
                                             const std::function<void(uint64_t)>& report, uint8_t* tail_buffer);

}  // namespace qv
