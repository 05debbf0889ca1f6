#pragma once
// IntegrityRecord: the framing unit of every data file in the integrity
// store. A record is
//
//   offset 0      8 bytes   payload length L, unsigned little-endian, never 0
//   offset 8      L bytes   the payload (payload_codec.hpp)
//   offset 8+L    32 bytes  BLAKE3-256 of the payload
//
// A document is "FHI1" and exactly one record (integrity_document.hpp); a
// journal is a 68-byte header and records back to back
// (integrity_journal.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fstree/native_source.hpp"
#include "fsutils/error.hpp"

namespace qv {

// A journal's records are at most this long (reading and appending).
inline constexpr uint64_t journal_record_limit = 16u << 20;

// Reads the record at the current position of `fd`. Returns its payload,
// or none at the end of records: the file ends before the length field is
// complete (also at 0 bytes), or holds fewer than L + 32 bytes after it (a
// torn tail). Errors: "Invalid integrity record length" (L is 0 or above
// `limit`), "Corrupt integrity record" (digest mismatch), the system's
// error of a failed read, and "failed to fill whole buffer" when the file
// shrinks under the read. Nothing is allocated before L was found backed
// by the file's size. On success the position is just after the digest.
// Interrupted reads are retried. With `digest`, a returned payload's digest
// (the stored one, which the payload matched) is put there.
Result<std::optional<std::vector<uint8_t>>> read_integrity_record(int fd, uint64_t limit,
                                                                  ContentDigest* digest = nullptr);

// Reads exactly out.size() bytes at the current position; "failed to fill
// whole buffer" at a premature end of file, else the system's error.
// Interrupted reads are retried.
Status read_exact(int fd, std::span<uint8_t> out);

}  // namespace qv
