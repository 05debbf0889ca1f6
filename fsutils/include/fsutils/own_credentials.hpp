#pragma once
// Credentials of its own for one busy thread.
//
// Threads of a process share one credentials record in the kernel. Every
// file a thread opens takes a reference on it and every close drops one,
// and every path lookup reads it for the permission checks: with several
// threads opening files by the thousand, that one record's counter moves
// from processor to processor at each open and close, and the lookups of
// the other threads wait for it. A thread with a copy of its own counts on
// its copy alone.

namespace qv {

// Gives the calling thread its own copy of the process's credentials (the
// same users, groups and capabilities; nothing it may do changes). Returns
// whether it now has one; where the kernel refuses (a sandbox may forbid
// the call), the thread goes on sharing the process's record. Later
// changes of user or group through the C library still reach every thread.
bool use_own_credentials();

}  // namespace qv
