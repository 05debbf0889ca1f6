// Linked into every program of the thread-sanitizer build (see
// quorvan_program() in cmake/QuorvanLibrary.cmake), nowhere else.
//
// Debian's oneTBB is not built with ThreadSanitizer, so the hand-over of a
// parallel kernel's tasks to the pool's threads, and the caller's wait for
// them, are invisible to it: everything a task writes looks racy to the code
// that reads it after the kernel returns, and the reverse for what the caller
// wrote before. Limiting the pool to one thread runs every kernel on the
// thread that calls it, which is instrumented, so what the sanitizer reports
// are the races between the project's own threads (workers, channels, the
// gate, the snapshot locks), kernels included.
#include <oneapi/tbb/global_control.h>

namespace {

// Lives for the whole process: built before main, destroyed after it.
const oneapi::tbb::global_control serial_kernels(oneapi::tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
