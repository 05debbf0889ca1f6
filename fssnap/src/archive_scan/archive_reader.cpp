// The archive reader: zip central directories read here, every other
// format through libarchive, whose headers stay in this file.
#include "fssnap/archive_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "fsutils/unique_fd.hpp"
#include "libarchive_support.hpp"
#include "zip_directory.hpp"
#include "zip_member_stream.hpp"

namespace qv {
namespace {

using libarchive::ArchivePtr;
using libarchive::error_text_of;
using libarchive::reader_error;
using libarchive::Utf8Locale;

Error open_error(const std::string& path, Error cause) {
  return Error(fmt::format("Failed to open archive: {}", path)).with_cause(std::move(cause));
}

std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Folds only `text`, so `suffix` must be given in lower case.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

// The member of a single compressed file: the archive's name without its
// compression suffix ("notes.txt.gz" holds "notes.txt").
std::string single_member_name(std::string_view path) {
  std::string_view name = base_name(path);
  for (std::string_view suffix : {std::string_view(".gz"), std::string_view(".bz2"), std::string_view(".z")}) {
    // At most one suffix goes, and only if something is left: "a.tar.gz" gives "a.tar", while a
    // file named ".gz" keeps its name.
    if (ends_with_ascii_nocase(name, suffix) && name.size() > suffix.size())
      return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return std::string(name);
}

// Why a file that libarchive does not recognise cannot be read, when its
// extension names one of the old formats that no reader here knows.
Error unrecognized_format(std::string_view path) {
  std::string_view name = base_name(path);
  size_t dot = name.rfind('.');
  // A dot in front marks a hidden file, not an extension: ".arc" gets the general answer.
  if (dot != std::string_view::npos && dot > 0) {
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (ext == "SQ" || (ext.size() == 3 && ext[1] == 'Q'))
      return Error("Squeezed files are not supported", ErrorKind::archive_unsupported);
    for (std::string_view old : {"ACE", "ARC", "ARJ", "ZOO", "SQZ", "HA", "HYP", "ICE", "PI9", "UC2", "UE2", "J", "PAK"})
      if (ext == old) return Error(fmt::format("{} archives are not supported", ext), ErrorKind::archive_unsupported);
  }
  return Error("Unrecognized archive format", ErrorKind::archive_unsupported);
}

// The base mask drops the variant bits, so each tar flavour maps to tar. The raw format gives none
// here; open() tells it apart by its compression filter.
std::optional<ArchiveFormat> container_format(int code) {
  switch (code & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP: return ArchiveFormat::zip;
    case ARCHIVE_FORMAT_7ZIP: return ArchiveFormat::seven_zip;
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5: return ArchiveFormat::rar;
    case ARCHIVE_FORMAT_TAR: return ArchiveFormat::tar;
    case ARCHIVE_FORMAT_CPIO: return ArchiveFormat::cpio;
    case ARCHIVE_FORMAT_ISO9660: return ArchiveFormat::iso9660;
    case ARCHIVE_FORMAT_LHA: return ArchiveFormat::lha;
    default: return std::nullopt;
  }
}

}  // namespace

std::string_view archive_format_name(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::zip: return "zip";
    case ArchiveFormat::seven_zip: return "7-Zip";
    case ArchiveFormat::rar: return "RAR";
    case ArchiveFormat::tar: return "tar";
    case ArchiveFormat::cpio: return "cpio";
    case ArchiveFormat::iso9660: return "ISO 9660";
    case ArchiveFormat::lha: return "LHA";
    case ArchiveFormat::gzip: return "gzip";
    case ArchiveFormat::bzip2: return "bzip2";
    case ArchiveFormat::compress: return "compress";
  }
  return "archive";
}

// For these next_general() gives one member, whose name comes from the archive's path rather than
// from a header.
bool is_single_file_format(ArchiveFormat format) {
  return format == ArchiveFormat::gzip || format == ArchiveFormat::bzip2 || format == ArchiveFormat::compress;
}

// `directory` decides how the reader works: when set, next_zip() lists entries and `member`
// decodes them; when empty, `archive` holds libarchive's cursor, which stands at one entry at a
// time. Members are destroyed in reverse order, so `fd` must stay declared before those that read
// through its number.
struct ArchiveReader::Impl {
  std::string path;
  ArchiveReadOptions options;
  ArchiveFormat format = ArchiveFormat::zip;
  uint64_t file_size = 0;
  // Set before the check is made, so one reader tries its password at most once, whatever the
  // outcome.
  bool password_checked = false;
  UniqueFd fd;

  // Zip: the central directory, the entry next() gave last and, once its
  // data is read, its decoder.
  std::optional<zip::Directory> directory;
  std::optional<zip::DirectoryEntry> current_zip;
  std::optional<zip::MemberStream> member;

  // libarchive (the source before the archive: the archive goes first).
  std::unique_ptr<libarchive::WindowSource> source;
  ArchivePtr archive;
  struct archive_entry* entry = nullptr;  // read ahead by open(); null once taken
  bool at_end = false;
  bool has_current = false;  // next() gave an entry whose data libarchive still holds

  // What the entries listed so far would hold, against what the file's
  // size justifies.
  uint64_t listed_entries = 0;
  // Serves the error text alone; the limit is held against listed_bytes.
  uint64_t listed_name_bytes = 0;
  uint64_t listed_bytes = 0;

  Status count_listed(const ArchiveEntry& e);

  Result<std::optional<ArchiveEntry>> next_zip();
  Result<std::optional<ArchiveEntry>> next_general();
  Result<ArchiveEntry> single_file_entry();
  Status check_password_with_zip_reader();
  Status check_password_here();
  Result<size_t> read_data(uint8_t* buffer, size_t size);
  Status skip_data();
};

namespace {

// Reads one byte of the current entry's data: libarchive checks a password
// when the data of an encrypted entry starts. Only a password failure is
// reported; others (a method it cannot decode) say nothing about the password.
Status try_entry_data(struct archive* a) {
  char byte;
  if (archive_read_data(a, &byte, 1) >= 0) return {};
  Error error = reader_error(a);
  if (error.kind() == ErrorKind::archive_password) return fail(std::move(error));
  return {};
}

ArchiveEntryKind general_kind(struct archive_entry* e) {
  if (archive_entry_filetype(e) == AE_IFDIR) return ArchiveEntryKind::folder;
  // A hard link is marked by its target, not by its type, so the type alone would pass it as a
  // file.
  if (archive_entry_filetype(e) == AE_IFLNK || archive_entry_hardlink(e)) return ArchiveEntryKind::link;
  return ArchiveEntryKind::file;
}

ArchiveEntryKind zip_kind(const zip::DirectoryEntry& e) {
  if (e.name.ends_with('/') || e.name.ends_with('\\')) return ArchiveEntryKind::folder;
  if (e.unix_mode == S_IFLNK) return ArchiveEntryKind::link;
  return ArchiveEntryKind::file;
}

}  // namespace

// Needs the archive to stand at an encrypted entry whose data is unread. Without a password it
// reports success, and the caller learns of the encryption from the entry.
Status ArchiveReader::Impl::check_password_here() {
  if (password_checked || !options.password) return {};
  password_checked = true;
  return try_entry_data(archive.get());
}

// The central directory says nothing about a password: libarchive opens
// the archive once more and tries the first encrypted entry it meets.
Status ArchiveReader::Impl::check_password_with_zip_reader() {
  if (password_checked || !options.password) return {};
  password_checked = true;
  // A window of its own on the same descriptor; declared before the archive handle, which is freed
  // first and may read through it until then.
  libarchive::WindowSource whole(fd.get(), 0, file_size);
  ArchivePtr a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  archive_read_add_passphrase(a.get(), options.password->c_str());
  // Failing to open or to read a header proves nothing about the password, so these ends report
  // success; the listing goes on from the central directory.
  if (whole.open(a.get()) != ARCHIVE_OK) return {};
  struct archive_entry* e = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF || r == ARCHIVE_FATAL) return {};
    if (r == ARCHIVE_FAILED) continue;
    if (archive_entry_is_encrypted(e)) return try_entry_data(a.get());
  }
}

Result<std::optional<ArchiveEntry>> ArchiveReader::Impl::next_zip() {
  // The decoder goes before the entry it was made from. Both are empty from here on, so a failure
  // or the end leaves read_data() with nothing to give.
  member.reset();
  current_zip.reset();
  auto next = directory->next();
  if (!next) return fail(std::move(next.error()));
  if (!*next) return std::nullopt;
  zip::DirectoryEntry& d = **next;
  ArchiveEntry e;
  e.kind = zip_kind(d);
  e.name = d.name;
  e.size = d.size;
  e.compressed_size = d.compressed_size;
  e.dos_time = d.dos_time;
  e.encrypted = d.encrypted;
  if (e.encrypted) {
    if (Status checked = check_password_with_zip_reader(); !checked) return fail(std::move(checked.error()));
  }
  current_zip = std::move(d);
  return e;
}

// Describes the one member without a container's header: the name comes from the path, the
// compressed size is the whole file's, and `size` keeps its default unless exact sizes are asked
// for.
Result<ArchiveEntry> ArchiveReader::Impl::single_file_entry() {
  ArchiveEntry e;
  e.name = single_member_name(path);
  e.compressed_size = file_size;
  if (format == ArchiveFormat::gzip) {
    // The gzip header's modification time, when it records one.
    unsigned char header[8];
    if (::pread(fd.get(), header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) && header[0] == 0x1f &&
        header[1] == 0x8b) {
      // Bytes 4 to 7, lowest first. The top byte is widened to unsigned before the shift, as 0x80
      // << 24 would not fit an int.
      uint32_t mtime = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32_t>(header[7]) << 24);
      if (mtime != 0) e.unix_time = mtime;
    }
  }
  if (options.exact_sizes) {
    // Decodes the whole member to count its bytes, which uses its data up: read_data() afterwards
    // finds the end.
    std::vector<char> buffer(256 * 1024);
    uint64_t total = 0;
    for (unsigned rounds = 0;; ++rounds) {
      // Looked at on the first round and then every 256 rounds, so at most 64 MiB are decoded
      // between two looks.
      if ((rounds & 255) == 0 && options.cancel && options.cancel->load(std::memory_order_relaxed))
        return fail("Scan cancelled", ErrorKind::cancelled);
      la_ssize_t n = archive_read_data(archive.get(), buffer.data(), buffer.size());
      if (n < 0) return fail(reader_error(archive.get()));
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
    }
    e.size = total;
  }
  return e;
}

// Takes the header open() read ahead, or reads the next one, and turns it into an entry. Reading a
// header moves libarchive on, so data of the entry before is gone after this call.
Result<std::optional<ArchiveEntry>> ArchiveReader::Impl::next_general() {
  // libarchive converts member names by the current locale, so this has to live through the header
  // and name calls below.
  Utf8Locale locale;
  // Cleared first: each return before the entry is complete then leaves read_data() and
  // skip_data() with nothing to do.
  has_current = false;
  if (at_end) return std::nullopt;
  if (!entry) {
    int r = archive_read_next_header(archive.get(), &entry);
    if (r == ARCHIVE_EOF) {
      at_end = true;
      entry = nullptr;
      return std::nullopt;
    }
    // A warning still comes with a usable entry; only codes below it fail.
    if (r < ARCHIVE_WARN) {
      entry = nullptr;
      return fail(reader_error(archive.get()));
    }
  }
  struct archive_entry* current = entry;
  entry = nullptr;
  if (is_single_file_format(format)) {
    at_end = true;  // one member, whatever follows
    auto single = single_file_entry();
    if (!single) return fail(std::move(single.error()));
    has_current = true;
    return std::move(*single);
  }
  ArchiveEntry e;
  e.kind = general_kind(current);
  const char* name = archive_entry_pathname_utf8(current);
  if (!name) name = archive_entry_pathname(current);
  e.name = name ? name : "";
  // Some formats (cpio, ISO 9660) mark folders by type, not by a trailing slash.
  if (e.kind == ArchiveEntryKind::folder && !e.name.empty() && e.name.back() != '/' && e.name.back() != '\\')
    e.name.push_back('/');
  e.size = archive_entry_size_is_set(current) ? static_cast<uint64_t>(archive_entry_size(current)) : 0;
  e.compressed_size = e.size;
  if (archive_entry_mtime_is_set(current)) e.unix_time = archive_entry_mtime(current);
  e.encrypted = archive_entry_is_encrypted(current);
  if (e.encrypted) {
    // A password is tried for zips only. A zip gets here when zip::Directory::open() returned no
    // directory for it.
    if (format != ArchiveFormat::zip)
      return fail(fmt::format("Encrypted {} archives are not supported: {}", archive_format_name(format), path),
                  ErrorKind::archive_unsupported);
    if (Status checked = check_password_here(); !checked) return fail(std::move(checked.error()));
  }
  has_current = true;
  return e;
}

// Gives at most kMaxChunk bytes a call, so a caller must loop until 0. That 0 also comes for
// folders and links of a zip, and when no entry is current.
Result<size_t> ArchiveReader::Impl::read_data(uint8_t* buffer, size_t size) {
  size = std::min(size, kMaxChunk);
  if (directory) {
    if (!current_zip || zip_kind(*current_zip) != ArchiveEntryKind::file || size == 0) return size_t{0};
    // The decoder is made on the first read, so listing alone never starts one.
    if (!member) member.emplace(fd.get(), file_size, *current_zip, options.password);
    auto got = member->read(buffer, size);
    // After a failure the entry counts as gone: later reads give 0 instead of going on inside
    // broken data.
    if (!got) current_zip.reset();
    return got;
  }
  if (!has_current || size == 0) return size_t{0};
  Utf8Locale locale;
  const la_ssize_t n = archive_read_data(archive.get(), buffer, size);
  if (n < 0) {
    has_current = false;
    return fail(reader_error(archive.get()));
  }
  return static_cast<size_t>(n);
}

// Entries of a zip are found through the directory, so dropping the decoder is enough; libarchive
// has to move past the data. A second call does nothing.
Status ArchiveReader::Impl::skip_data() {
  if (directory) {
    member.reset();
    current_zip.reset();
    return {};
  }
  if (!has_current) return {};
  has_current = false;
  if (archive_read_data_skip(archive.get()) < ARCHIVE_WARN) return fail(reader_error(archive.get()));
  return {};
}

ArchiveReader::ArchiveReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
ArchiveReader::~ArchiveReader() = default;

// Stops an archive whose list would take far more memory than its size explains. Each entry is
// charged its struct and its name, and the running sum is held against a floor plus a fixed
// allowance per byte of the file.
Status ArchiveReader::Impl::count_listed(const ArchiveEntry& e) {
  if (e.name.size() > kMaxMemberName)
    return fail(Error(fmt::format("Archive member name is longer than {} bytes", kMaxMemberName))
                    .with_cause(fmt::format("entry {}: {} bytes", listed_entries + 1, e.name.size())));
  ++listed_entries;
  listed_name_bytes += e.name.size();
  listed_bytes += sizeof(ArchiveEntry) + e.name.size();
  // The division tests whether the sum would pass UINT64_MAX; such a file gets the largest limit
  // instead of a wrapped, tiny one.
  const uint64_t justified = file_size > (UINT64_MAX - kListingFloor) / kListingPerByte
                                 ? UINT64_MAX
                                 : kListingFloor + kListingPerByte * file_size;
  if (listed_bytes > justified)
    return fail(Error("Archive member list is larger than its file can justify")
                    .with_cause(fmt::format("{} entries with {} bytes of names from a file of {} bytes",
                                            listed_entries, listed_name_bytes, file_size)));
  return {};
}

ArchiveFormat ArchiveReader::format() const { return impl_->format; }

Result<std::optional<ArchiveEntry>> ArchiveReader::next() {
  auto next = impl_->directory ? impl_->next_zip() : impl_->next_general();
  if (next && *next) {
    if (Status counted = impl_->count_listed(**next); !counted) return fail(std::move(counted.error()));
  }
  return next;
}

Result<size_t> ArchiveReader::read_data(uint8_t* buffer, size_t size) { return impl_->read_data(buffer, size); }

Status ArchiveReader::skip_data() { return impl_->skip_data(); }

Result<ArchiveReader> ArchiveReader::open(const std::string& path, ArchiveReadOptions options) {
  // A FIFO named as an archive would block the open until a writer came;
  // it is refused below as no regular file.
  auto fd = UniqueFd::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(open_error(path, std::move(fd.error())));
  struct stat st {};
  // Only a regular file goes back to blocking mode. A failed fstat or another type passes through,
  // since the overload repeats both checks and reports them.
  if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return fail(open_error(path, Error::os(errno)));
  }
  return open(std::move(*fd), path, std::move(options));
}

// Owns `fd` from here, closing it on each failure. The zip directory is tried first: an error
// there ends the open, while finding no directory hands the file to libarchive.
Result<ArchiveReader> ArchiveReader::open(UniqueFd fd, const std::string& path, ArchiveReadOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->options = std::move(options);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(open_error(path, Error::os(errno)));
  if (!S_ISREG(st.st_mode)) return fail(open_error(path, Error("Not a regular file")));
  impl->file_size = static_cast<uint64_t>(st.st_size);
  impl->fd = std::move(fd);

  auto directory = zip::Directory::open(impl->fd.get(), impl->file_size);
  if (!directory) return fail(open_error(path, std::move(directory.error())));
  if (*directory) {
    impl->directory = std::move(**directory);
    impl->format = ArchiveFormat::zip;
    return ArchiveReader(std::move(impl));
  }

  Utf8Locale locale;
  // Kept in impl because libarchive reads through it for as long as the archive lives. On an early
  // return `a`, declared after impl, is freed first.
  impl->source = std::make_unique<libarchive::WindowSource>(impl->fd.get(), 0, impl->file_size);
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_cpio(a.get());
  archive_read_support_format_iso9660(a.get());
  archive_read_support_format_lha(a.get());
  archive_read_support_format_zip_seekable(a.get());
  // Raw accepts data that no other format claims, which is how a bare .gz file gets through to the
  // filter check below.
  archive_read_support_format_raw(a.get());
  if (impl->options.password) archive_read_add_passphrase(a.get(), impl->options.password->c_str());
  if (impl->source->open(a.get()) != ARCHIVE_OK) return fail(open_error(path, reader_error(a.get())));
  // The format is known once the first header is read.
  struct archive_entry* first = nullptr;
  int r = archive_read_next_header(a.get(), &first);
  if (r < ARCHIVE_WARN) {
    if (error_text_of(a.get()) == "Unrecognized archive format") return fail(open_error(path, unrecognized_format(path)));
    return fail(open_error(path, reader_error(a.get())));
  }
  if (r == ARCHIVE_EOF) {
    impl->at_end = true;
    first = nullptr;
  }
  const int code = archive_format(a.get());
  if ((code & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) {
    switch (archive_filter_code(a.get(), 0)) {
      case ARCHIVE_FILTER_GZIP: impl->format = ArchiveFormat::gzip; break;
      case ARCHIVE_FILTER_BZIP2: impl->format = ArchiveFormat::bzip2; break;
      case ARCHIVE_FILTER_COMPRESS: impl->format = ArchiveFormat::compress; break;
      case ARCHIVE_FILTER_NONE: return fail(open_error(path, unrecognized_format(path)));
      default:
        return fail(open_error(path, Error(fmt::format("Single files compressed with {} are not read as archives",
                                                       archive_filter_name(a.get(), 0)),
                                           ErrorKind::archive_unsupported)));
    }
  } else if (auto format = container_format(code)) {
    // A compressed tar comes here as tar: libarchive has undone the filter and found the container
    // inside.
    impl->format = *format;
  } else {
    return fail(open_error(path, unrecognized_format(path)));
  }
  impl->archive = std::move(a);
  // Belongs to the archive handle and is valid until the next header is read, so next_general()
  // uses it up before reading on.
  impl->entry = first;
  return ArchiveReader(std::move(impl));
}

}  // namespace qv
