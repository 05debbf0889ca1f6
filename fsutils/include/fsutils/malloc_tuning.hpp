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
// Fixing the mapping threshold also fixes the trim threshold at its 128 KiB
// default: the heap's top then shrinks and grows again some fifty times in
// that scan, each regrowth faulting its pages in anew on the listing
// threads. 1 MiB keeps the top through that churn for a few hundred KiB
// more at the scan's peak; the scan trims the heap once at its end.

namespace qv {

// Limits the allocator to two arenas, fixes its mapping threshold at
// 512 KiB and its trim threshold at 1 MiB, each unless set in the
// environment (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_,
// MALLOC_TRIM_THRESHOLD_: the user's choice stands). Call at the start of
// main, before any thread starts.
void tune_malloc();

}  // namespace qv
