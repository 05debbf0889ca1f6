#pragma once
// The allocator's settings for the whole process. A scan's listing threads
// allocate the entries they send and the applying thread frees them, while
// the snapshot keeps its small blocks (children lists) for good. Left to its
// defaults the allocator holds about 14 MB of freed blocks at the end of a
// 1,000,000-entry scan:
// - with an arena per thread every listing thread keeps its own pool of
//   freed blocks; two arenas keep that small;
// - the large vectors of big folders' entries come from the heap once the
//   first such block is freed (the allocator raises its mapping threshold
//   to the largest block freed), and the holes they leave between the
//   snapshot's blocks are never given back; a fixed threshold maps and
//   unmaps every block above it instead (512 KiB: as small as 128 KiB on
//   that scan, with fewer fresh mappings for the interface's larger
//   temporaries).

namespace qv {

// Limits the allocator to two arenas and fixes its mapping threshold at
// 512 KiB, each unless set in the environment (MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_: the user's choice stands). Call at the start of
// main, before any thread starts.
void tune_malloc();

}  // namespace qv
