/*
 * Keeps verification records in a file bound to one baseline and source: a header with the
 * identity, then records framed as length, payload and digest. Opening locks the file, replays its
 * records into memory and cuts off an incomplete tail, so that appends continue right after the
 * last complete record. append and cut_to_header change the file first and records_ only once that
 * is synced; if a file step fails they set failed_, and append then refuses. Inspection reads the
 * same format without locking or changing the file.
 */
#include "fssnap/content/integrity/integrity_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_lock.hpp"
#include "fssnap/content/integrity/integrity_record.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/payload_codec.hpp"
#include "fssnap/content/integrity/payload_decoder.hpp"

namespace qv {

namespace {

// Four bytes of tag and 64 identity digits make up the 68 bytes of the header.
std::string expected_header(std::string_view identity) { return "FHI1" + std::string(identity); }

Status write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // One call may write fewer bytes than asked, so the loop goes on with the rest.
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

template <class F>
Status retry_call(F&& call) {
  // The call is run again from the start after an interruption, so it must be one that can be
  // repeated, such as fsync or ftruncate.
  for (;;) {
    if (call() == 0) return {};
    if (errno != EINTR) return fail(Error::os(errno));
  }
}

struct Replayed {
  uint64_t end = journal_header_size;  // after the last complete record
  bool torn = false;                   // bytes follow that are no complete record
};

// Reads the records after the header, from the current position (68).
Result<Replayed> replay(int fd, std::vector<VerificationRecord>& records) {
  Replayed out;
  for (;;) {
    auto payload = read_integrity_record(fd, journal_record_limit);
    if (!payload) return fail(std::move(payload.error()));
    // No payload means no further complete record, be it a clean end or a cut-off tail; the file
    // size below tells which.
    if (!*payload) break;
    auto record = decode_payload<VerificationRecord>(**payload);
    if (!record) return fail(std::move(record.error()));
    // A complete record that does not decode or validate fails the whole replay. Only an
    // incomplete one counts as a torn tail.
    if (auto valid = validate_verification_record(*record); !valid) return fail(std::move(valid.error()));
    records.push_back(std::move(*record));
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) return fail(Error::os(errno));
    // Moved on only after a record has been accepted, so it never points into a tail.
    out.end = static_cast<uint64_t>(position);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Error::os(errno));
  // With the last record ending at 300 and a file of 310 bytes, the last 10 are the torn part.
  out.torn = static_cast<uint64_t>(st.st_size) > out.end;
  return out;
}

// Checks the header of an opened journal and leaves the position at 68.
// `complete_cut_header`: a file shorter than the header whose bytes begin
// the expected header gets the rest written and synced (the open holds the
// lock); otherwise a short file is the end-of-file error.
Status check_header(int fd, std::string_view identity, bool complete_cut_header) {
  const std::string expected = expected_header(identity);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Error::os(errno));
  if (static_cast<uint64_t>(st.st_size) < journal_header_size) {
    std::string present(static_cast<size_t>(st.st_size), '\0');
    if (auto read = read_exact(fd, std::span(reinterpret_cast<uint8_t*>(present.data()), present.size())); !read)
      return read;
    // A file of 20 bytes is completed if they equal the first 20 of the expected header; an empty
    // file fits as well.
    if (!complete_cut_header || expected.compare(0, present.size(), present) != 0)
      return fail(unexpected_end_of_file());
    // The header is written again from its start, which also leaves the position right behind it
    // for replay.
    if (::lseek(fd, 0, SEEK_SET) < 0) return fail(Error::os(errno));
    if (auto st2 = write_all(fd, reinterpret_cast<const uint8_t*>(expected.data()), expected.size()); !st2)
      return st2;
    return retry_call([&] { return ::fsync(fd); });
  }
  uint8_t header[journal_header_size];
  if (auto read = read_exact(fd, header); !read) return read;
  if (std::string_view(reinterpret_cast<const char*>(header), sizeof header) != expected)
    return fail("Integrity journal belongs to another baseline");
  return {};
}

constexpr std::string_view kBusy = "Integrity audit is already in use";

}  // namespace

Result<IntegrityJournal> open_integrity_journal(std::string_view store, const Baseline& baseline,
                                                const BaselineSource& source) {
  auto identity = derive_integrity_identity(baseline_identity(baseline), source);
  if (!identity) return fail(std::move(identity.error()));
  const std::string path = journal_path(store, *identity);
  if (auto made = create_folder_chain(*document_parent(path)); !made) return fail(std::move(made.error()));

  // O_EXCL settles which case this is: success means this call made the file and must write the
  // header, EEXIST means there is one to check.
  auto created = UniqueFd::open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  UniqueFd file;
  if (created) {
    file = std::move(*created);
    // Locked before the header is written. Another opener that gets the lock first finds an empty
    // file, which check_header completes.
    if (auto locked = lock_exclusive_now(file.get(), kBusy); !locked) return fail(std::move(locked.error()));
    const std::string header = expected_header(*identity);
    if (auto st = write_all(file.get(), reinterpret_cast<const uint8_t*>(header.data()), header.size()); !st)
      return fail(std::move(st.error()));
    if (auto st = retry_call([&] { return ::fsync(file.get()); }); !st) return fail(std::move(st.error()));
  } else if (created.error().os_error() == EEXIST) {
    auto opened = open_store_file(path, O_RDWR);
    if (!opened) return fail(std::move(opened.error()));
    file = std::move(*opened);
    if (auto locked = lock_exclusive_now(file.get(), kBusy); !locked) return fail(std::move(locked.error()));
    if (auto header = check_header(file.get(), *identity, true); !header) return fail(std::move(header.error()));
  } else {
    return fail(std::move(created.error()));
  }

  IntegrityJournal journal(std::move(file), std::move(*identity));
  auto replayed = replay(journal.file_.get(), journal.records_);
  if (!replayed) return fail(std::move(replayed.error()));
  const int fd = journal.file_.get();
  const off_t end = static_cast<off_t>(replayed->end);
  // Without a torn tail this cuts at the present end and changes nothing.
  if (auto st = retry_call([&] { return ::ftruncate(fd, end); }); !st) return fail(std::move(st.error()));
  // Replay may have read into the tail, so the position has to be set back for the next append.
  if (::lseek(fd, end, SEEK_SET) < 0) return fail(Error::os(errno));
  return journal;
}

Status IntegrityJournal::append(VerificationRecord record) {
  // The checks come before the first write, so a refused record leaves file and journal as they
  // were.
  if (auto valid = validate_verification_record(record); !valid) return valid;
  const std::vector<uint8_t> payload = encode_payload(record);
  if (payload.size() > journal_record_limit) return fail("Integrity record exceeds journal limit");
  if (failed_) return fail("Integrity journal requires recovery after a failed append");

  uint8_t length[8];
  // Lowest byte first: a payload of 300 bytes gives 44, 1 and six zeros. The digest below covers
  // the payload, not this length.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(uint64_t{payload.size()} >> (8 * i));
  const ContentDigest digest = blake3_digest(payload);
  Status written = write_all(file_.get(), length, sizeof length);
  if (written) written = write_all(file_.get(), payload.data(), payload.size());
  if (written) written = write_all(file_.get(), digest.data(), digest.size());
  if (written) written = retry_call([&] { return ::fdatasync(file_.get()); });
  if (!written) {
    // Part of a record may now be in the file, and a further append would land behind it. Opening
    // the journal again cuts that part off.
    failed_ = true;
    return written;
  }
  records_.push_back(std::move(record));
  return {};
}

// Empties the journal but keeps its header. The seek is needed because truncating does not move
// the position, and a write from the old one would leave a gap after the header.
Status IntegrityJournal::cut_to_header() {
  const int fd = file_.get();
  Status done = retry_call([&] { return ::ftruncate(fd, static_cast<off_t>(journal_header_size)); });
  if (done && ::lseek(fd, static_cast<off_t>(journal_header_size), SEEK_SET) < 0) done = fail(Error::os(errno));
  if (done) done = retry_call([&] { return ::fsync(fd); });
  if (!done) {
    failed_ = true;
    return done;
  }
  records_.clear();
  return {};
}

Result<JournalContents> inspect_integrity_journal(const std::string& path, std::string_view expected_identity) {
  auto file = open_store_file(path, O_RDONLY);
  if (!file) return fail(std::move(file.error()));
  // A cut-off header is an error here, as this reader must not write.
  if (auto header = check_header(file->get(), expected_identity, false); !header) return fail(std::move(header.error()));
  JournalContents contents;
  contents.identity = std::string(expected_identity);
  auto replayed = replay(file->get(), contents.records);
  if (!replayed) return fail(std::move(replayed.error()));
  // The offset where the tail begins; it stays unset when the file ends with a complete record.
  if (replayed->torn) contents.torn_tail = replayed->end;
  return contents;
}

}  // namespace qv
