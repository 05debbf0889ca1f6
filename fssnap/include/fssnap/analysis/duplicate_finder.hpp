#pragma once
// The duplicate finder: turns the open snapshots that the duplicates view
// shows into duplicate groups.
//
// find_duplicates runs one request to its end on the calling thread (the
// view runs it on a worker it joins at close) and sends exactly one
// DuplicateResult on the request's channel: the groups with their display
// order and total waste, or none when a source changed under it (its
// stamps no longer match the key), by name a source's read lock was not
// had within 100 ms, or the request's cancel flag was set (looked at
// between batches). A vanished receiver drops the message. It
// never writes a snapshot and never retries.
//
// By name and size all sources are read-locked together for the whole run,
// so that a writer makes the run give up rather than wait. By content the
// sources are locked one at a time, for at most 2048 nodes (collection) or
// 256 candidates (validation) per hold, waiting without a deadline, so
// scans and hashing go on between batches; content state changes between
// batches give none.
//
// Writes "view-cache-rebuild cache=duplicates elapsed={} groups={}" at
// detail level to the calling thread's task log.

#include "fssnap/analysis/duplicate_request.hpp"

namespace qv {

void find_duplicates(DuplicateRequest request);

}  // namespace qv
