#pragma once
// Reading one archive member for content evidence. The member is found by
// its position among the archive's entries (the index its binding
// stores), checked by name and declared size, decoded and streamed in
// chunks of at most 256 KiB into two BLAKE3 hashers at once: one over all
// its bytes, one over the first 4096. The archive file must be the version
// the caller expects, at the open and again after the read.
//
// An archive stays open between calls in the ContentReader's cursor slot,
// so a reader asked for several members of one archive in increasing
// index order walks the archive once: a parked cursor is kept when it is
// the same archive (path, file version and password) and stands at or
// before the requested index; anything else reopens it and walks from the
// first entry. Every failure closes it.
//
// Encrypted archives are opened with the password stored in the reader's
// ArchiveSecrets; a password failure queues the archive for one.
//
// One thread per ContentReader (the cursor is never shared).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "fssnap/archive_reader.hpp"
#include "fssnap/content/content_reader.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

struct ArchiveMemberRequest {
  std::string location;     // the archive file's path
  std::string member_name;  // the entry's name as the archive reader gives it
  uint64_t member_index = 0;  // position among all entries, folders included
  NativeSource expected_container;  // the archive file as recorded for the member
  std::optional<uint64_t> expected_size;  // the member's size when it must match
  const std::atomic<bool>* cancel = nullptr;  // tested before each entry and chunk; must be set
  std::atomic<uint64_t>* bytes = nullptr;      // every delivered byte is added; must be set
};

// One open archive kept between member reads.
struct ArchiveCursor {
  NativeSource container_source;  // as read when opened
  std::string path;               // the location it was opened from
  std::optional<std::string> password;
  ArchiveReader reader;           // owns the descriptor it was opened over
  uint64_t entries_read = 0;      // position of the next entry
  UniqueFd descriptor;            // a duplicate, for the identity checks
};

// The member's evidence: the container's source, full evidence (logical
// size the member's length, times those of the archive file, no source
// identity digest) and the prefix digest. Errors:
//   Interrupted  the cancel flag was seen (before the start, an entry, a
//                chunk, or at the end)
//   Unstable     the archive file is not the expected version or changed
//                during the read; fewer entries than index + 1; another
//                name, declared or decoded size at the index
//   UnsupportedArchive  "directory member", "link member"; a format or
//                compression method no reader here decodes
//   Io           a password is missing or wrong (the archive is queued in
//                the reader's ArchiveSecrets), any other reader or system
//                failure, with its text
ContentResult<AcquiredEvidence> acquire_archive_member(ContentReader& reader, const ArchiveMemberRequest& request);

// A reader error as a content read error; queues `location` (as given) for
// a password when the error is a password error.
ContentReadError archive_error_to_read_error(ArchiveSecrets& secrets, const std::string& location,
                                             const Error& error);

// Options for opening with the password (copied) and every other option
// at its default; member reads never need exact single-file sizes.
ArchiveReadOptions archive_options_with_password(const std::optional<std::string>& password);

}  // namespace qv
