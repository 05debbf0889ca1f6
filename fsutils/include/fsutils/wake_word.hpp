#pragma once
// A 32-bit word that threads sleep on until another thread wakes a given
// number of them: the kernel's futex, for waits that must wake exactly as
// many threads as there is work for in one system call (a condition
// variable wakes one or all).
//
// The word carries no meaning of its own. A sleeper reads it, checks its
// condition, and sleeps only while the word still holds what it read; a
// waker changes the condition, then the word, then wakes. So a wake-up
// between the check and the sleep is never lost: the sleep returns at once.
// Both sides usually guard the condition with one mutex (the sleeper lets it
// go just before wait_on_word).

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qv {

// Sleeps while `word` holds `seen`, until woken or until `deadline` (a
// steady-clock instant; time_point::max() for none). May return early
// without cause: the caller checks its condition again. False only when
// the deadline passed.
bool wait_on_word(std::atomic<uint32_t>& word, uint32_t seen, std::chrono::steady_clock::time_point deadline);

// Wakes up to `count` threads sleeping on `word` (all for a negative
// count). Costs a system call; call it only when someone may sleep there.
void wake_on_word(std::atomic<uint32_t>& word, int count);

}  // namespace qv
