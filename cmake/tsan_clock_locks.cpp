// Linked into every program of the thread-sanitizer build (see
// quorvan_program() in cmake/QuorvanLibrary.cmake), nowhere else.
//
// libstdc++ takes a read-write lock with a timeout (shared_timed_mutex's
// try_lock_for, the snapshot handle's try_read_for and try_write_for)
// through pthread_rwlock_clockrdlock and _clockwrlock, which g++ 12's
// ThreadSanitizer does not intercept: such a lock is invisible to it, and
// everything done under it is reported as racing with the lock's other
// holders. These definitions take the program's calls instead and wait
// through the intercepted pthread_rwlock_timedrdlock and _timedwrlock, with
// the deadline moved onto the realtime clock.
#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

int64_t nanos(const timespec& t) { return int64_t{t.tv_sec} * kNanosPerSecond + t.tv_nsec; }

// The same instant on CLOCK_REALTIME (a deadline already past stays past).
timespec on_realtime(clockid_t clock, const timespec& deadline) {
  if (clock == CLOCK_REALTIME) return deadline;
  timespec now{};
  timespec realtime_now{};
  clock_gettime(clock, &now);
  clock_gettime(CLOCK_REALTIME, &realtime_now);
  int64_t left = nanos(deadline) - nanos(now);
  if (left < 0) left = 0;
  const int64_t at = nanos(realtime_now) + left;
  return timespec{static_cast<time_t>(at / kNanosPerSecond), static_cast<long>(at % kNanosPerSecond)};
}

}  // namespace

extern "C" int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* deadline) noexcept {
  const timespec at = on_realtime(clock, *deadline);
  return pthread_rwlock_timedrdlock(lock, &at);
}

extern "C" int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* deadline) noexcept {
  const timespec at = on_realtime(clock, *deadline);
  return pthread_rwlock_timedwrlock(lock, &at);
}
