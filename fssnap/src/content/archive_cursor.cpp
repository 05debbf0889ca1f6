/*
 * Hashes one archive member and returns its digests along with the version of the archive they
 * came from. acquire_archive_member() takes the reader's saved cursor; acquire_with() reuses it or
 * has open_cursor() make a new one, steps forward to the requested index and streams the data
 * through deliver_member_bytes(). A cursor only moves forward, so requests in rising member order
 * share one pass over the archive, while an earlier index forces a reopen. confirm_container()
 * runs before the walk and again after the last byte, so a result needs the archive to match at
 * both points.
 */
#include "fssnap/content/archive_cursor.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/path_key.hpp"

namespace qv {
namespace {

// request.cancel must point to a live flag for the whole call; it is polled for each block and
// each entry.
bool cancelled(const ArchiveMemberRequest& request) { return request.cancel->load(std::memory_order_acquire); }

// The destination of one member's bytes while they are delivered.
struct ArchiveHashSink {
  // When empty, the member's length is not limited or checked.
  std::optional<uint64_t> expected_size;
  // Set when the delivery was ended on purpose; it then takes precedence over the error that
  // delivery returns.
  std::optional<ContentReadError> stop_reason;
  Blake3Hasher full;
  // Covers only the first kSampleSize bytes, so for a member no longer than that it hashes the
  // same bytes as full.
  Blake3Hasher prefix;
  uint64_t delivered = 0;
};

// Streams the current entry through the sink: its length, or the reader's
// error. A stop (cancel, a member longer than expected) is recorded in the
// sink and ends the delivery with an error the caller discards.
Result<uint64_t> deliver_member_bytes(ContentReader& reader, ArchiveReader& archive, ArchiveHashSink& sink,
                                      const ArchiveMemberRequest& request) {
  uint8_t* buffer = reader.buffer();
  uint64_t length = 0;
  for (;;) {
    auto got = archive.read_data(buffer, ContentReader::kBufferSize);
    if (!got) return fail(std::move(got.error()));
    const size_t n = *got;
    if (n == 0) return length;
    length += n;
    // Checked before hashing, so surplus bytes never reach the digests: with 100 expected and 90
    // delivered, a block of 20 exceeds the 10 left and stops. The min keeps the subtraction from
    // wrapping.
    if (cancelled(request))
      sink.stop_reason = ContentReadError::interrupted();
    else if (sink.expected_size && n > *sink.expected_size - std::min(*sink.expected_size, sink.delivered))
      sink.stop_reason = ContentReadError::unstable();
    if (sink.stop_reason) return fail("archive hash delivery stopped", ErrorKind::io);
    // A block that crosses the sample boundary is cut for the prefix alone; the full digest below
    // takes all of it.
    if (sink.delivered < ContentReader::kSampleSize)
      sink.prefix.update(buffer, std::min<uint64_t>(n, ContentReader::kSampleSize - sink.delivered));
    sink.full.update(buffer, n);
    sink.delivered += n;
    reader.report(*request.bytes, n);
  }
}

// The archive file through the cursor's descriptor and through its path
// must both still be the version the cursor opened.
std::optional<ContentReadError> confirm_container(const ArchiveCursor& cursor, const std::string& location) {
  auto by_fd = read_native_source(cursor.descriptor.get());
  if (!by_fd) return std::move(by_fd.error());
  if (!(*by_fd == cursor.container_source)) return ContentReadError::unstable();
  // If another file has been put at this path, the descriptor still refers to the old one, so only
  // this second look can show it.
  auto by_path = stat_native_source(location);
  if (!by_path) return std::move(by_path.error());
  if (!(*by_path == cursor.container_source)) return ContentReadError::unstable();
  return std::nullopt;
}

ContentResult<std::unique_ptr<ArchiveCursor>> open_cursor(ContentReader& reader, const ArchiveMemberRequest& request,
                                                          const std::optional<std::string>& password) {
  auto opened = open_native_source(request.location);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const NativeSource source = opened->source();
  if (!(source == request.expected_container)) return std::unexpected(ContentReadError::unstable());
  // The archive reader takes over the original descriptor below, so the cursor keeps a duplicate
  // of its own for confirm_container().
  const int copy = ::fcntl(opened->fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(ContentReadError::io(errno));
  UniqueFd descriptor(copy);
  reader.count_archive_open();
  auto archive = ArchiveReader::open(UniqueFd(opened->release()), request.location,
                                     archive_options_with_password(password));
  if (!archive)
    return std::unexpected(archive_error_to_read_error(*reader.archive_secrets(), request.location, archive.error()));
  return std::make_unique<ArchiveCursor>(
      ArchiveCursor{source, request.location, password, std::move(*archive), 0, std::move(descriptor)});
}

// On failure the cursor may be left partway through an entry, so the caller must not keep it.
ContentResult<AcquiredEvidence> acquire_with(ContentReader& reader, std::unique_ptr<ArchiveCursor>& cursor,
                                             const ArchiveMemberRequest& request) {
  ArchiveSecrets& secrets = *reader.archive_secrets();
  if (cancelled(request)) return std::unexpected(ContentReadError::interrupted());
  // Looked up on each request, so a password set or changed since the cursor was opened makes the
  // comparison below fail and the archive is reopened with it.
  const std::optional<std::string> password = secrets.password_for(request.location);
  if (cursor) {
    // entries_read is the index of the entry that next() would give. After member 4 it is 5, so a
    // request for 5 or later can go on, while one for 4 needs a new cursor.
    const bool same_path = cursor->path == request.location || qv::same_path(cursor->path, request.location);
    if (!same_path || !(cursor->container_source == request.expected_container) || cursor->password != password ||
        cursor->entries_read > request.member_index)
      cursor.reset();
  }
  if (!cursor) {
    auto opened = open_cursor(reader, request, password);
    if (!opened) return std::unexpected(std::move(opened.error()));
    cursor = std::move(*opened);
  }
  if (auto changed = confirm_container(*cursor, request.location)) return std::unexpected(std::move(*changed));

  ArchiveReader& archive = cursor->reader;
  auto to_read_error = [&](const Error& error) { return archive_error_to_read_error(secrets, request.location, error); };
  for (;;) {
    if (cancelled(request)) return std::unexpected(ContentReadError::interrupted());
    auto next = archive.next();
    if (!next) return std::unexpected(to_read_error(next.error()));
    if (!*next) return std::unexpected(ContentReadError::unstable());  // the member is gone
    // Counted as soon as next() has delivered the entry, which keeps the cursor's count in step
    // with the reader for later requests.
    const uint64_t position = cursor->entries_read++;
    const ArchiveEntry& entry = **next;
    if (position != request.member_index) {
      if (Status skipped = archive.skip_data(); !skipped) return std::unexpected(to_read_error(skipped.error()));
      continue;
    }
    // The index alone does not identify a member; a different name or size there means that the
    // request describes other contents.
    if (entry.name != request.member_name || (request.expected_size && entry.size != *request.expected_size))
      return std::unexpected(ContentReadError::unstable());
    if (entry.kind == ArchiveEntryKind::folder)
      return std::unexpected(ContentReadError::unsupported_archive("directory member"));
    if (entry.kind == ArchiveEntryKind::link)
      return std::unexpected(ContentReadError::unsupported_archive("link member"));
    break;
  }

  ArchiveHashSink sink;
  sink.expected_size = request.expected_size;
  auto delivered = deliver_member_bytes(reader, archive, sink, request);
  // Must come before the check of delivered: a stop also shows up as a failed delivery, and a
  // cancel would otherwise be reported as an archive error.
  if (sink.stop_reason) return std::unexpected(std::move(*sink.stop_reason));
  if (!delivered) return std::unexpected(to_read_error(delivered.error()));
  const uint64_t length = *delivered;
  // Catches a member that ended early; one that is too long has already been stopped during
  // delivery.
  if ((request.expected_size && length != *request.expected_size) || sink.delivered != length)
    return std::unexpected(ContentReadError::unstable());
  const ContentDigest full = sink.full.finalize();
  const ContentDigest prefix = sink.prefix.finalize();
  // The archive may have changed while it was being read, which the check before the walk cannot
  // tell; without this one, a digest of mixed contents could be returned under the old version.
  if (auto changed = confirm_container(*cursor, request.location)) return std::unexpected(std::move(*changed));
  if (cancelled(request)) return std::unexpected(ContentReadError::interrupted());

  ContentObservation observation;
  observation.stamp = cursor->container_source.stamp;
  // The stamp is the archive's, but the size is the member's decoded length.
  observation.stamp.logical_size = length;
  observation.observed_at = ContentTime::now();
  observation.digest = full;
  SourceEvidence evidence{std::move(observation), cursor->container_source, true, request.member_index,
                          request.location};
  return AcquiredEvidence{cursor->container_source, std::move(evidence), prefix};
}

}  // namespace

ContentResult<AcquiredEvidence> acquire_archive_member(ContentReader& reader, const ArchiveMemberRequest& request) {
  // Moving the cursor out empties the slot, so after an error it stays empty and the cursor is
  // destroyed on return; the next request then opens the archive anew.
  std::unique_ptr<ArchiveCursor> cursor = std::move(reader.cursor_slot());
  auto result = acquire_with(reader, cursor, request);
  if (result) reader.cursor_slot() = std::move(cursor);
  return result;
}

ContentReadError archive_error_to_read_error(ArchiveSecrets& secrets, const std::string& location,
                                             const Error& error) {
  // A password failure also queues the location for a password request, and a location already
  // pending is not queued twice. The caller still gets an ordinary read error.
  if (is_archive_password_error(error)) secrets.request_password(location);
  if (error.has_kind(ErrorKind::archive_unsupported))
    return ContentReadError::unsupported_archive(error.display());
  return ContentReadError::io_text(error.display());
}

ArchiveReadOptions archive_options_with_password(const std::optional<std::string>& password) {
  ArchiveReadOptions options;
  options.password = password;
  options.exact_sizes = false;
  return options;
}

}  // namespace qv
