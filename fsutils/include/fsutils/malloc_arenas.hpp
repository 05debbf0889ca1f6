#pragma once
// The allocator's arena count for the whole process. A scan's listing
// threads allocate the entries they send and the applying thread frees
// them: with an arena per thread every listing thread keeps its own pool
// of freed blocks, about 10 MB of a 1,000,000-entry scan that the process
// holds and never uses again. Two arenas keep that small.

namespace qv {

// Limits the allocator to two arenas unless MALLOC_ARENA_MAX is set in the
// environment (the user's choice stands). Call at the start of main,
// before any thread starts.
void limit_malloc_arenas();

}  // namespace qv
