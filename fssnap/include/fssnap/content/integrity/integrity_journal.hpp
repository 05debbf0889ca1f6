#pragma once
// IntegrityJournal: the verification records of one baseline and root
// identity, appended one by one to work/{J}.fhj so that a verification
// that is cancelled, crashes or loses power keeps what it found. The open
// journal also is the lock that keeps two verifications of the pair apart.
//
// File: "FHI1", the 64 characters of J, then IntegrityRecords back to back
// (payload: one VerificationRecord of at most 16 MiB). No count and no end
// marker: the journal ends where its last complete record ends, and an
// incomplete last record (a torn tail) is cut off at the next open.
// Journals hold the same paths and digests as the documents: mode 0600.
//
// One owner at a time: the job that opened the journal; nothing else
// touches its descriptor. Dropping it closes the file and releases the
// lock; the file itself is never removed here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/verification_record.hpp"
#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

inline constexpr size_t journal_header_size = 68;

class IntegrityJournal {
 public:
  IntegrityJournal(IntegrityJournal&&) noexcept = default;
  IntegrityJournal& operator=(IntegrityJournal&&) noexcept = default;

  // Every record of the journal in file order: the replayed ones, then the
  // appended ones.
  const std::vector<VerificationRecord>& records() const { return records_; }
  // J, the identity in the journal's name and header.
  const std::string& identity() const { return identity_; }
  // Set when an append or a cut failed part-way: the journal refuses
  // appends until it is dropped and opened again (which replays and cuts).
  bool failed() const { return failed_; }

  // Validates `record`, writes length, payload and digest at the end of the
  // file and syncs its data; on success the record is durable and added to
  // records(). Errors, nothing written: the record's validation error;
  // "Integrity record exceeds journal limit" (encoding above 16 MiB);
  // "Integrity journal requires recovery after a failed append". A write or
  // sync failure is the system's error and marks the journal failed (after
  // a failed sync alone the record is complete and replays next time).
  Status append(VerificationRecord record);

  // Empties the journal for a new verification cycle: cuts the file to its
  // header, moves to byte 68, syncs, and clears records(). The system's
  // error on failure, which also marks the journal failed.
  Status cut_to_header();

 private:
  friend Result<IntegrityJournal> open_integrity_journal(std::string_view, const Baseline&, const BaselineSource&);
  IntegrityJournal(UniqueFd file, std::string identity) : file_(std::move(file)), identity_(std::move(identity)) {}

  UniqueFd file_;
  std::string identity_;
  std::vector<VerificationRecord> records_;
  bool failed_ = false;
};

// Opens, or creates, the journal of `baseline` and the root identity
// `source` (J = derive_integrity_identity(B, source)) in store/work, locks
// it and replays its records. Errors: "Integrity audit is already in use"
// (held by another open, in this process or another; other lock failures
// carry the system's error as cause); "Integrity journal belongs to
// another baseline" (header not "FHI1" and J); "failed to fill whole
// buffer" for a file shorter than its header whose bytes are not the start
// of the expected header (a header cut short by a crash at creation is
// completed under the lock); a complete record's framing, decoding or
// validation error; open_store_file's errors for an existing journal
// ("Not a regular file": a FIFO there never blocks the open); the system's
// errors. An incomplete last record is cut off, the file ending after the
// last complete one.
Result<IntegrityJournal> open_integrity_journal(std::string_view store, const Baseline& baseline,
                                                const BaselineSource& source);

// A journal as it lies on disk, for inspection: its header identity, its
// decoded and validated records, and where a torn tail begins (none when
// the file ends after its last complete record). Takes no lock and changes
// nothing. Errors as open_integrity_journal's, except that the header is
// compared with `expected_identity` and a short header is an error.
struct JournalContents {
  std::string identity;
  std::vector<VerificationRecord> records;
  std::optional<uint64_t> torn_tail;
};
Result<JournalContents> inspect_integrity_journal(const std::string& path, std::string_view expected_identity);

}  // namespace qv
