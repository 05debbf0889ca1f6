#pragma once
// A descriptor table for one busy thread.
//
// While threads share the process's descriptor table, the kernel takes the
// table's lock for every open and close, and counts a reference on the file
// for every call on a descriptor. Threads that open, read and close files
// by the thousand (the listing workers, the content reader lanes) queue on
// that lock; with a table of its own a thread does neither.

namespace qv {

// Gives the calling thread a copy of the process's descriptor table, then
// closes every copied descriptor except the standard streams (the task log
// writes to standard error), so that a file another thread closes is not
// held open by the copy. Descriptors the thread opens afterwards are its
// own, and those it leaves open are closed when it ends. It must not hand
// them to another thread (a thread pool included): there the same number
// names another file or none. Returns
// whether the thread now has a table of its own; on a kernel that refuses,
// and in thread sanitizer builds, it goes on sharing the process's table. Call at the start of a thread the
// caller started itself.
bool use_own_descriptor_table();
// Whether use_own_descriptor_table gave the calling thread a table of its
// own: then every descriptor from 3 on is one the thread opened itself.
bool has_own_descriptor_table();

}  // namespace qv
