/*
 * Puts threads to sleep on a 32-bit atomic and wakes them through the Linux futex call. A waiter
 * passes the value it last saw, and the kernel lets it sleep only if the word still holds that
 * value. A waker therefore changes the word first and wakes afterwards.
 */
#include "fsutils/wake_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace qv {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex is a plain 32-bit word");

namespace {

uint32_t* address_of(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

}  // namespace

bool wait_on_word(std::atomic<uint32_t>& word, uint32_t seen, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the clock
  // of steady_clock.
  timespec at{};
  const timespec* timeout = nullptr;
  if (deadline != steady_clock::time_point::max()) {
    const auto since_epoch = duration_cast<nanoseconds>(deadline.time_since_epoch());
    if (since_epoch.count() <= 0) return false;
    // 2'500'000'000 ns becomes 2 s and 500'000'000 ns.
    at.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
    timeout = &at;
  }
  long r = ::syscall(SYS_futex, address_of(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, timeout, nullptr,
                     FUTEX_BITSET_MATCH_ANY);
  // Only a timeout gives false. A changed word or a signal also gives true, so callers must check
  // their condition again.
  return r == 0 || errno != ETIMEDOUT;
}

void wake_on_word(std::atomic<uint32_t>& word, int count) {
  ::syscall(SYS_futex, address_of(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count < 0 ? INT_MAX : count, nullptr,
            nullptr, 0);
}

}  // namespace qv
