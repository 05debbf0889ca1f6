// Writing and reading the companion file of content hashes.
#include "fstree/io/hash_companion.hpp"

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/zip_reader.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fsutils/partial_file.hpp"
#include "fsutils/regular_file.hpp"
#include "fsutils/unique_fd.hpp"
#include "io/fssz/content_table.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/little_endian.hpp"

#include <absl/container/flat_hash_set.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {

using namespace content_table;

// Name of the companion's one member. Stored name.
constexpr std::string_view kMember = "hashes.bin";
// Temporary companions are ".tmp" and six random letters and digits.
constexpr std::string_view kTemporaryPrefix = ".tmp";

// Used for writing only: read_hash_companion reports a mismatch as the state foreign, not as an
// error.
constexpr char kDifferentSnapshot[] = "Hash companion belongs to a different snapshot";

// The member starts with 4 bytes of magic and the identity, which has to fill exactly the other 16
// of the 20 header bytes. The table follows directly, and finish comes last to complete the
// archive.
Status write_archive(int fd, const SnapshotIdentity& identity, std::vector<ContentRecord> records) {
  ZipWriter zip = ZipWriter::over_fd(fd);
  if (auto st = zip.start_member(kMember, ZipMemberOptions::zstd(1)); !st) return st;
  char header[companion_header_size];
  std::memcpy(header, companion_magic, 4);
  std::memcpy(header + 4, identity.data(), identity.size());
  if (auto st = zip.write(header, sizeof header); !st) return st;
  if (auto st = encode_content_table(zip, std::move(records)); !st) return st;
  return zip.finish();
}

// One record; stores what it carries in the snapshot once it is checked.
Status read_record(BufferedReader& in, Snapshot& snapshot, absl::flat_hash_set<uint32_t>& seen) {
  char head[6];
  if (auto st = in.read_exact(head, sizeof head); !st) return st;
  const uint32_t id = le::load<uint32_t>(head);
  const uint8_t rule = static_cast<uint8_t>(head[4]);
  const uint8_t kind = static_cast<uint8_t>(head[5]);
  // Exclude is taken as the highest rule value. The byte is cast to HashingRule at the end, so a
  // larger one has to be refused first.
  if (rule > static_cast<uint8_t>(HashingRule::Exclude)) return fail("Unknown hashing rule");

  std::optional<ContentObservation> evidence;
  if (kind == observation || kind == observation_with_source) {
    // Filled in a local value, so that a record which fails a later check stores nothing in the
    // snapshot.
    ContentObservation& o = evidence.emplace();
    if (auto st = in.read_exact(o.digest.data(), o.digest.size()); !st) return st;
    char size[8];
    if (auto st = in.read_exact(size, sizeof size); !st) return st;
    o.stamp.logical_size = le::load<uint64_t>(size);
    for (std::optional<ContentTime>* t : {&o.stamp.mtime, &o.stamp.change_time, &o.observed_at}) {
      auto time = read_content_time(in);
      if (!time) return fail(std::move(time.error()));
      *t = *time;
    }
    char freshness;
    if (auto st = in.read_exact(&freshness, 1); !st) return st;
    // The cast matters where char is signed: a byte of 255 would otherwise compare as -1 and pass.
    if (static_cast<uint8_t>(freshness) > 1) return fail("Unknown content freshness");
    o.stale = freshness == 1;
    if (kind == observation_with_source) {
      auto source = read_source_identity(in);
      if (!source) return fail(std::move(source.error()));
      o.source_identity = *source;
    }
  } else if (kind == no_observation) {
    // Without an observation and with the rule Inherit, a record would say nothing about its node.
    if (rule == static_cast<uint8_t>(HashingRule::Inherit)) return fail("Empty content record");
  } else {
    return fail("Unknown observation kind");
  }

  // Has to come before snapshot.node(id) below, because the id is an unchecked number from the
  // file.
  if (!snapshot.contains(id)) return fail("Invalid content node ID");
  // Without this, a second record for the same node would be applied on top of the first.
  if (!seen.insert(id).second) return fail("Duplicate content node ID");
  if (evidence) {
    const NodeRecord& node = snapshot.node(id);
    if (is_plain_folder(node.flags) || (node.flags & flag::SYMLINK))
      return fail("Content observation belongs to a non-file");
    // Archive members and expanded archives hash content of another size
    // than their node shows.
    const bool sized_by_content = !(node.flags & (flag::FOLDER | flag::SINGLE_FILE_MEMBER));
    // Only a fresh observation has to agree with the node's size. For a node of 100 bytes, an
    // observation of 90 fails when fresh and is accepted when stale, since the content may have
    // changed after it was hashed.
    if (!evidence->stale && sized_by_content && evidence->stamp.logical_size != node.size)
      return fail("Content size mismatch");
    snapshot.set_content_observation(id, std::move(*evidence));
  }
  // Inherit is not set on the node; such a record only brings its observation.
  if (rule != static_cast<uint8_t>(HashingRule::Inherit)) snapshot.set_content_state(id, static_cast<HashingRule>(rule));
  return {};
}

}  // namespace

// Only appends the suffix. Both callers resolve final links first, so that writer and reader
// arrive at the same file.
std::string hash_companion_path(std::string_view snapshot_path) {
  std::string path(snapshot_path);
  path += hash_companion_suffix;
  return path;
}

// Checks that the records belong to this snapshot before touching any companion, then either
// removes the companion or replaces it through a temporary file. The size and time checks come
// before that file is created, so a refusal there leaves an earlier companion as it was.
Status write_hash_companion(HashCompanion companion, std::string_view snapshot_path) {
  {
    auto archive = open_fssz_archive(snapshot_path);
    if (!archive) return fail(std::move(archive.error()));
    auto metadata = read_fssz_metadata(*archive, snapshot_path);
    if (!metadata) return fail(std::move(metadata.error()));
    if (metadata->hash_namespace != companion.identity) return fail(kDifferentSnapshot);
  }  // the snapshot file is closed here, whatever follows

  // Beside the file the snapshot path names, as the reader looks for it.
  auto snapshot_file = follow_final_links(snapshot_path);
  if (!snapshot_file) return fail(std::move(snapshot_file.error()));
  auto target = save_target(hash_companion_path(*snapshot_file));
  if (!target) return fail(std::move(target.error()));
  const std::string& path = *target;
  // With nothing to store, an existing companion is deleted instead of being replaced by an empty
  // one. A file that is already gone counts as success, so repeating the call does no harm.
  if (companion.records.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return fail(Error("Failed to remove hash companion: " + path).with_cause(Error::os(errno)));
    return {};
  }
  // Computed from the record layout without encoding anything. A member of exactly 0xFFFFFFFF
  // bytes is still accepted.
  if (hash_companion_member_size(companion.records) > max_member_size) return fail("hashes.bin would exceed 4 GiB");
  if (auto st = check_content_times(companion.records); !st) return st;

  auto partial = PartialFile::create_beside(path, kTemporaryPrefix, 0600);
  if (!partial) return fail(Error("Failed to create hash companion: " + path).with_cause(std::move(partial.error())));
  if (auto st = write_archive(partial->fd(), companion.identity, std::move(companion.records)); !st)
    return fail(Error("Failed to write hash companion: " + path).with_cause(std::move(st.error())));
  // The temporary file goes with `partial` when this fails.
  return partial->commit(path);
}

// Applies records to the snapshot as they are read and does not undo them on failure, so after an
// error the snapshot may hold part of the companion. The states absent and foreign are returned
// before the snapshot is changed.
Result<HashCompanionState> read_hash_companion(std::string_view snapshot_path, const SnapshotIdentity& identity,
                                               Snapshot& snapshot) {
  auto snapshot_file = follow_final_links(snapshot_path);
  if (!snapshot_file) return fail(std::move(snapshot_file.error()));
  const std::string path = hash_companion_path(*snapshot_file);
  auto fd = open_regular_file(path);
  if (!fd) {
    // Tested before the other errors, because having no companion is a normal state and not a
    // failure.
    if (fd.error().os_error() == ENOENT) return HashCompanionState::absent;
    // Not a regular file (a failed system call, missing file included, gets the context).
    if (fd.error().kind() != ErrorKind::io && fd.error().kind() != ErrorKind::not_found)
      return fail(std::move(fd.error()));
    return fail(Error("Failed to open hash companion: " + path).with_cause(std::move(fd.error())));
  }
  auto zip = ZipReader::open(std::move(*fd));
  if (!zip) return fail(Error("Failed to read hash companion: " + path).with_cause(std::move(zip.error())));
  auto member = zip->open_member(kMember);
  if (!member) return fail(Error("Failed to read hash companion: " + path).with_cause(std::move(member.error())));
  const uint64_t size = member->size();
  // Also keeps the subtraction in the record count check from wrapping below zero.
  if (size < companion_header_size) return fail("Truncated hash companion");

  BufferedReader in(*member);
  char magic[4];
  if (auto st = in.read_exact(magic, sizeof magic); !st) return fail(std::move(st.error()));
  if (std::memcmp(magic, companion_magic, 4) != 0) return fail("Unsupported hash companion");
  SnapshotIdentity stored;
  if (auto st = in.read_exact(stored.data(), stored.size()); !st) return fail(std::move(st.error()));
  // Decided before the table header is read, so another snapshot's companion is reported as
  // foreign even if its table has an unsupported schema.
  if (stored != identity) return HashCompanionState::foreign;

  char table[table_header_size];
  // Tag, schema and algorithm are read and checked before the count, so the count is interpreted
  // only in a known layout.
  if (auto st = in.read_exact(table, 6); !st) return fail(std::move(st.error()));
  const bool tag_known = std::memcmp(table, representation, 4) == 0 || std::memcmp(table, representation_older, 4) == 0;
  if (!tag_known || static_cast<uint8_t>(table[4]) != schema || static_cast<uint8_t>(table[5]) != algorithm_blake3)
    return fail("Unsupported content table schema, algorithm or representation");
  if (auto st = in.read_exact(table + 6, 4); !st) return fail(std::move(st.error()));
  // Widened to 64 bits so that the multiplication below cannot overflow. A member of 42 bytes has
  // 22 after the companion header: two records need 10 + 12 = 22 and pass, three need 28 and fail.
  const uint64_t count = le::load<uint32_t>(table + 6);
  // Every record takes at least 6 bytes: the count is bounded before any
  // record is read.
  if (count > snapshot.node_count() || min_record_size * count + table_header_size > size - companion_header_size)
    return fail("Invalid content record count");

  absl::flat_hash_set<uint32_t> seen;
  // Reserving relies on the check above; a damaged count could otherwise request far more memory
  // than the file could ever fill.
  seen.reserve(count);
  // Room for every record up front: growing the evidence map record by
  // record would rehash it again and again.
  snapshot.reserve_content_observations(count);
  for (uint64_t i = 0; i < count; ++i)
    if (auto st = read_record(in, snapshot, seen); !st) return fail(std::move(st.error()));
  // Bytes left over mean that the count and the data disagree. By this point all counted records
  // have already been applied.
  auto end = in.at_end();
  if (!end) return fail(std::move(end.error()));
  if (!*end) return fail("Trailing content table bytes");
  return HashCompanionState::applied;
}

}  // namespace qv
