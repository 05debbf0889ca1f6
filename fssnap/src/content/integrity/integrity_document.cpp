/*
 * Reads and writes the store's documents: four magic bytes, the payload's length in 8 bytes, the
 * payload and its digest. Writers stream the payload into a temporary file, fill in the length
 * afterwards, sync, and only then give the file its final name, so that readers don't meet a
 * half-written document. Readers refuse special files, other magic bytes, incomplete records and
 * trailing bytes before they decode. A document is either replaced by each write or retained, in
 * which case writing the same value again succeeds and a different one is refused.
 */
#include "fssnap/content/integrity/integrity_document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fssnap/content/integrity/integrity_record.hpp"
#include "fssnap/content/integrity/payload_codec.hpp"
#include "fssnap/content/integrity/payload_decoder.hpp"
#include "fsutils/partial_file.hpp"
#include "fsutils/unique_fd.hpp"
#include "record_codec.hpp"

namespace qv {

namespace {

constexpr uint8_t kMagic[4] = {'F', 'H', 'I', '1'};
// The store dump recognises leftover temporary files by this prefix, so the two must change
// together.
constexpr std::string_view kTemporaryPrefix = ".tmp";

// The system's error without the " at path" the temporary file adds: the
// payload's writes report it so.
Error system_error_alone(Error e) { return e.os_error() != 0 ? Error::os(e.os_error()) : std::move(e); }

// The payload's way to the temporary file: an 8192-byte buffer whose
// flushed bytes are written, digested and counted. The first failure stays
// and everything after it is dropped.
class DocumentSink {
 public:
  explicit DocumentSink(PartialFile& file) : file_(file) {}

  // Input of any length is split at the buffer's end: 10000 bytes put into an empty buffer write
  // 8192 and leave 1808 for the next flush. Errors aren't reported here but by `finish`.
  void put(const uint8_t* p, size_t n) {
    while (n > 0 && !error_) {
      const size_t take = std::min(n, sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == sizeof buffer_) flush();
    }
  }
  // Writes out the partly filled buffer. `digest` and `count` cover the whole payload only after
  // this has succeeded.
  Status finish() {
    flush();
    if (error_) return fail(std::move(*error_));
    return {};
  }
  ContentDigest digest() const { return hasher_.finalize(); }
  uint64_t count() const { return count_; }

 private:
  void flush() {
    if (used_ == 0 || error_) return;
    if (auto written = file_.write_all(std::span<const uint8_t>(buffer_, used_)); !written) {
      error_ = system_error_alone(std::move(written.error()));
      return;
    }
    // Reached only after a successful write, so the digest and the count describe bytes that were
    // handed to the file.
    hasher_.update(buffer_, used_);
    count_ += used_;
    used_ = 0;
  }

  PartialFile& file_;
  Blake3Hasher hasher_;
  uint64_t count_ = 0;
  uint8_t buffer_[8192];
  size_t used_ = 0;
  std::optional<Error> error_;
};

// A synced temporary document waiting for its rename, and its payload's digest.
struct TemporaryDocument {
  PartialFile file;
  ContentDigest digest;
};

// Steps up to the sync of the temporary file in `folder`: on success it
// holds the whole, synced document.
template <class T>
Result<TemporaryDocument> write_temporary_document_in(const std::string& folder, const T& value) {
  if (auto made = create_folder_chain(folder); !made) return fail(std::move(made.error()));
  auto file = PartialFile::create_in(folder, kTemporaryPrefix, 0600);
  if (!file) return fail(std::move(file.error()));

  // The payload's length is known only once the value is encoded, so 8 bytes are reserved here and
  // overwritten below.
  const uint8_t placeholder[8] = {};
  if (auto st = file->write_all(kMagic); !st) return fail(std::move(st.error()));
  if (auto st = file->write_all(placeholder); !st) return fail(std::move(st.error()));
  DocumentSink sink(*file);
  PayloadEncoder encoder(sink);
  record_codec::put(encoder, value);
  if (auto st = sink.finish(); !st) return fail(std::move(st.error()));
  const ContentDigest digest = sink.digest();
  if (auto st = file->write_all(digest); !st) return fail(std::move(st.error()));
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(sink.count() >> (8 * i));
  // Offset 4 lies just behind the magic bytes, where the reserved length begins.
  if (auto st = file->seek(4); !st) return fail(std::move(st.error()));
  if (auto st = file->write_all(length); !st) return fail(std::move(st.error()));
  // The contents must be on disk before the file gets its final name; otherwise a crash could
  // leave that name on incomplete data.
  if (auto st = file->sync(); !st) return fail(std::move(st.error()));
  return TemporaryDocument{std::move(*file), digest};
}

// The temporary file goes into the document's own parent folder, since a rename can't cross file
// systems.
template <class T>
Result<TemporaryDocument> write_temporary_document(const std::string& path, const T& value) {
  auto parent = document_parent(path);
  if (!parent) return fail("Integrity document has no parent");
  return write_temporary_document_in(*parent, value);
}

Error with_io_context(std::string text, Error cause) { return Error(std::move(text)).with_cause(std::move(cause)); }

// A sink that compares the encoding with an existing payload as it goes.
struct ComparingSink {
  std::span<const uint8_t> existing;
  size_t position = 0;
  bool equal = true;
  void put(const uint8_t* p, size_t n) {
    if (!equal) return;
    // `position` never exceeds the payload's size, so the subtraction can't wrap. An encoding
    // longer than the payload fails here; a shorter one is caught by the position check in
    // `encodes_to`.
    if (existing.size() - position < n || std::memcmp(existing.data() + position, p, n) != 0) {
      equal = false;
      return;
    }
    position += n;
  }
};

// Whether `value` encodes to exactly `payload`.
template <class T>
bool encodes_to(const T& value, std::span<const uint8_t> payload) {
  ComparingSink compare{payload};
  PayloadEncoder encoder(compare);
  record_codec::put(encoder, value);
  return compare.equal && compare.position == payload.size();
}

}  // namespace

// O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
// waiting on a FIFO without a writer. The type is checked on the open descriptor, so the file that
// was checked is the one the caller uses.
Result<UniqueFd> open_store_file(const std::string& path, int access) {
  auto fd = UniqueFd::open(path, access | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return fail(std::move(fd.error()));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(Error::os(errno));
  if (!S_ISREG(st.st_mode)) return fail("Not a regular file");
  // Nonblocking mode was needed only for the open; the caller gets an ordinary blocking
  // descriptor.
  const int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(Error::os(errno));
  return fd;
}

// Moves a file out of the way under a new name, which it returns, and never overwrites another
// file. The name carries the current UTC time to the second; when it is taken, the endings -2, -3
// and so on up to -1000 are tried.
Result<std::string> set_aside_store_file(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string base = path + ".unreadable-" + stamp;
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
      // Without RENAME_NOREPLACE, link() refuses a taken name just as well.
      moved = ::link(path.c_str(), aside.c_str());
      if (moved == 0) ::unlink(path.c_str());
    }
    if (moved == 0) return aside;
    // EEXIST, from either call, only means that this name is taken and the next one is due. Other
    // errors would come back at each attempt, so they end the loop.
    if (errno != EEXIST) return fail(Error::os(errno).context("Failed to move " + path + " to " + aside));
  }
  return fail("Failed to move " + path + " aside: every name is taken");
}

// Works on the text alone: "a/b//" gives "a", "a" gives "." and "/a" gives "/". An empty path, or
// one made of slashes only, has no parent.
std::optional<std::string> document_parent(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? std::string("/") : std::string(parent);
}

Status create_folder_chain(const std::string& folder) {
  // Walk up to the first folder that exists, then create downwards: no
  // recursion, however deep the path.
  std::vector<std::string> missing;
  std::string current = folder;
  while (!current.empty()) {
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) break;
    // Only ENOENT means that a folder is missing. Other errors, such as a denied search, end the
    // call before a folder is created.
    if (errno != ENOENT) return fail(Error::os(errno));
    missing.push_back(current);
    auto parent = document_parent(current);
    // The walk ends at the top of the path, or at ".", the working directory, which needs no
    // creating.
    if (!parent || *parent == current || *parent == ".") break;
    current = *parent;
  }
  // The deepest folder was noted first, so going backwards makes parents before children: with
  // only "a" present, "a/b/c" makes "a/b" and then "a/b/c". EEXIST is accepted because another
  // process may have made the folder since the stat.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::os(errno));
  return {};
}

// Expects the descriptor at the start of the file. `digest` may be null when the caller has no use
// for it.
Result<std::vector<uint8_t>> read_document_payload(int fd, ContentDigest* digest) {
  uint8_t magic[4];
  if (auto st = read_exact(fd, magic); !st) return fail(std::move(st.error()));
  if (std::memcmp(magic, kMagic, 4) != 0) return fail("Unsupported integrity document version");
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Error::os(errno));
  auto record = read_integrity_record(fd, static_cast<uint64_t>(st.st_size), digest);
  if (!record) return fail(std::move(record.error()));
  if (!*record) return fail("Truncated integrity document");
  // The record must end exactly at the file's end, so bytes appended to a valid document make it
  // invalid.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) return fail(Error::os(errno));
  if (end != st.st_size) return fail("Unexpected integrity document trailer");
  return std::move(**record);
}

template <class T>
Result<T> read_integrity_document(const std::string& path) {
  auto fd = open_store_file(path, O_RDONLY);
  if (!fd) return fail(std::move(fd.error()));
  auto payload = read_document_payload(fd->get());
  if (!payload) return fail(std::move(payload.error()));
  return decode_payload<T>(*payload);
}

template <class T>
Result<IdentifiedDocument<T>> read_identified_document(const std::string& path) {
  auto fd = open_store_file(path, O_RDONLY);
  if (!fd) return fail(std::move(fd.error()));
  ContentDigest digest{};
  auto payload = read_document_payload(fd->get(), &digest);
  if (!payload) return fail(std::move(payload.error()));
  auto value = decode_payload<T>(*payload);
  if (!value) return fail(std::move(value.error()));
  // When the stored bytes aren't what encoding this value gives now, the digest is taken from the
  // value instead, so that the identity follows the value and not the form it was stored in.
  if (!encodes_to(*value, *payload)) digest = payload_digest(*value);
  return IdentifiedDocument<T>{std::move(*value), digest};
}

// Replaces a document already at `path`. The folder is synced after the rename, because syncing
// the file alone doesn't make its new name last through a crash.
template <class T>
Status write_integrity_document(const std::string& path, const T& value) {
  auto written = write_temporary_document(path, value);
  if (!written) return fail(std::move(written.error()));
  PartialFile& file = written->file;
  if (auto st = file.place(path, true); !st) return st;
  return file.sync_folder();
}

namespace {

// The steps of retain_document_at after the temporary document is written.
template <class T>
Status retain_written_document(PartialFile& file, const std::string& path, const T& value) {
  auto placed = file.place(path, false);
  // EEXIST is the one failure that can still end well: the document may already be there with the
  // same contents.
  if (!placed && placed.error().os_error() != EEXIST) return placed;
  if (!placed) {
    // The document exists: retaining is idempotent, replacing impossible.
    auto existing = open_store_file(path, O_RDONLY);
    if (!existing) return fail(std::move(existing.error()));
    uint8_t magic[4];
    if (auto st = read_exact(existing->get(), magic); !st)
      return fail(with_io_context("Truncated retained document", std::move(st.error())));
    if (std::memcmp(magic, kMagic, 4) != 0) return fail("Unsupported integrity document version");
    struct stat st {};
    if (::fstat(existing->get(), &st) != 0) return fail(Error::os(errno));
    auto record = read_integrity_record(existing->get(), static_cast<uint64_t>(st.st_size));
    if (!record) return fail(std::move(record.error()));
    if (!*record) return fail("Truncated retained document");
    // The whole payload is compared, not just a digest. On a difference the existing document
    // stays as it is.
    if (!encodes_to(value, **record))
      return fail("Immutable integrity document already exists with different contents");
    // The existing document is the one that stays, so the temporary copy goes.
    file.discard();
  }
  // Synced even when the document was already there, since the process that placed it may have
  // stopped before its own sync.
  return file.sync_folder();
}

}  // namespace

template <class T>
Status retain_document_at(const std::string& path, const T& value) {
  auto written = write_temporary_document(path, value);
  if (!written) return fail(std::move(written.error()));
  return retain_written_document(written->file, path, value);
}

// The final name depends on the payload's digest, which is known only after the payload is
// written. So the caller names the folder for the temporary file, and `path_of` turns the hex
// digest into the final path. That path must lie on the same file system as `folder`. Retaining an
// equal value again leads to the same path and succeeds.
template <class T>
Result<std::string> retain_document_by_identity(const std::string& folder, const T& value,
                                                const std::function<std::string(const std::string&)>& path_of) {
  auto written = write_temporary_document_in(folder, value);
  if (!written) return fail(std::move(written.error()));
  std::string identity = digest_hex(written->digest);
  if (auto kept = retain_written_document(written->file, path_of(identity), value); !kept)
    return fail(std::move(kept.error()));
  return identity;
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A new document type needs its own line below.
#define QV_INTEGRITY_DOCUMENT(T)                                               \
  template Result<T> read_integrity_document<T>(const std::string&);          \
  template Result<IdentifiedDocument<T>> read_identified_document<T>(const std::string&); \
  template Status write_integrity_document<T>(const std::string&, const T&);  \
  template Status retain_document_at<T>(const std::string&, const T&);       \
  template Result<std::string> retain_document_by_identity<T>(                 \
      const std::string&, const T&, const std::function<std::string(const std::string&)>&);
QV_INTEGRITY_DOCUMENT(Baseline)
QV_INTEGRITY_DOCUMENT(Report)
QV_INTEGRITY_DOCUMENT(VerificationState)
QV_INTEGRITY_DOCUMENT(std::vector<RootAttachment>)
QV_INTEGRITY_DOCUMENT(std::string)
#undef QV_INTEGRITY_DOCUMENT

}  // namespace qv
