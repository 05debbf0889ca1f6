#pragma once
// Reads of the integrity jobs: one ticket of an integrity pass at a time, on
// the job's own thread, with the job's ContentReader. Unlike the content
// reader lanes, an integrity read never keeps existing evidence and never
// samples: a stream is either confirmed through a hard link read earlier in
// the same pass, or read in full.
//
// Archive members are read through the reader's archive cursor, as in the
// content lanes (acquire_member_ticket); a plain file's read closes a
// parked archive first.

#include <atomic>
#include <cstdint>

#include "fssnap/content/content_pipeline.hpp"
#include "fssnap/content/content_reader.hpp"

namespace qv {

// The first min(size, 4096) bytes of the ticket's file (and, for a file of
// at most 4096 bytes, its full evidence). Interrupted when `cancel` is set
// before the open; the other failures as read_prefix_sample.
ContentResult<AcquiredEvidence> acquire_sample_evidence(ContentReader& reader, const ContentReadTicket& ticket,
                                                        const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes);

// The whole file read and hashed. Interrupted when `cancel` is set before
// the open or between chunks; Unstable when the file changed, moved away or
// grew during the read; Io with the system's message; Unsupported for
// anything but a regular file. The caller compares the evidence with what
// it expects (the ticket's size is not checked here).
ContentResult<SourceEvidence> acquire_full_evidence(ContentReader& reader, const ContentReadTicket& ticket,
                                                    const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes);

// The acquisition of one integrity ticket, as a reader lane would hand it
// back to the pipeline: evidence of a hard link read earlier in the pass
// when its file is unchanged (from_alias), else a full read. Sets the
// outcome's bytes_read.
ContentReadOutcome read_integrity_ticket(ContentReader& reader, const ContentReadTicket& ticket,
                                         const std::atomic<bool>& cancel);

}  // namespace qv
