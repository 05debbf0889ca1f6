#pragma once
// ArchiveReader: the entry list of an archive file, as the archive scan
// needs it: each entry's stored name, sizes, time and encryption mark, in
// archive order, and the archive's format.
//
// Zip archives are listed from their central directory (raw DOS times,
// compressed sizes, the encryption bit; member data is never read). Every
// other format goes through libarchive: 7z, RAR 4 and 5 (unencrypted), tar
// (plain or in gzip, bzip2, xz, lzma, zstd, lz4 or compress), cpio, ISO
// 9660 and LHA; and single files compressed with gzip, bzip2 or compress,
// read as an archive of one member named after the archive without its
// compression suffix. Everything else fails with an error naming the
// archive: encrypted 7z and RAR, zip archives spread over several volumes,
// squeezed files, single files in other compressions (xz, zstd, …), and
// the old formats (ace, arc, arj, zoo, ha, …), named by their extension.
// A zip whose members use a method no library here decodes (Deflate64) is
// listed all the same: listing reads no member data.
//
// Passwords: with a password, the first encrypted entry is tried with it
// before it is returned (one small read of its data), so a wrong password
// shows at once. Password failures are errors of kind
// ErrorKind::archive_password; encrypted entries of formats other than zip
// fail with an ordinary error, since no password would help.
//
// Member data: after next() the entry's decoded bytes can be read in
// chunks (read_data) or passed over (skip_data; next() also passes over
// what was not read). Entries come in the order the listing gives them,
// zip archives included (central-directory order), so an entry's position
// is the index an archive member binding stores. Zip members are decoded
// one by one from their local header (random access: passing over one
// costs nothing); stored, unencrypted zip members are copied and their
// CRC-32 checked here, every other method and the encryption go through
// libarchive. Data is streamed: memory does not grow with a member's size.
//
// A reader belongs to one thread. It decodes with a UTF-8 character type
// set for the calling thread only, so names read the same whatever the
// process's locale.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

enum class ArchiveFormat : uint8_t { zip, seven_zip, rar, tar, cpio, iso9660, lha, gzip, bzip2, compress };

// "zip", "7-Zip", "RAR", "tar", "cpio", "ISO 9660", "LHA", "gzip", "bzip2", "compress".
std::string_view archive_format_name(ArchiveFormat format);
// gzip, bzip2 and compress files hold one compressed file, not members.
bool is_single_file_format(ArchiveFormat format);

// What an entry is. Links (symbolic links and hard-link entries) carry no
// content of their own.
enum class ArchiveEntryKind : uint8_t { file, folder, link };

struct ArchiveEntry {
  std::string name;  // as stored; a trailing "/" or "\" marks a folder entry
  ArchiveEntryKind kind = ArchiveEntryKind::file;
  uint64_t size = 0;
  // Bytes the entry takes in the archive where the format records it (zip,
  // plain tar and the other uncompressed containers; a single compressed
  // file: the archive's length); elsewhere the uncompressed size.
  uint64_t compressed_size = 0;
  std::optional<uint32_t> dos_time;   // zip: the packed DOS date and time as stored
  std::optional<int64_t> unix_time;   // other formats: seconds since 1970 UTC, when stored
  bool encrypted = false;
};

struct ArchiveReadOptions {
  std::optional<std::string> password;
  // The size of a single compressed file is only known by decompressing it
  // (streamed, never held): a listing that needs no sizes sets this false.
  bool exact_sizes = true;
  // Tested while a single compressed file is decompressed for its size;
  // a set flag ends the entry with "Scan cancelled".
  const std::atomic<bool>* cancel = nullptr;
};

class ArchiveReader {
 public:
  // The most read_data delivers at once.
  static constexpr size_t kMaxChunk = 262144;

  // Opens the archive and recognises its format. Errors: "Failed to open
  // archive: {path}" with the cause (the system's error, "Unrecognized
  // archive format", a damaged zip directory, …). Formats no reader here
  // decodes (and encrypted 7z and RAR) are errors of kind
  // ErrorKind::archive_unsupported.
  static Result<ArchiveReader> open(const std::string& path, ArchiveReadOptions options);
  // The same over a descriptor the caller opened (a regular file; the
  // reader owns it from now on and reads it with pread only, so the
  // caller's duplicates keep their offset). `path` chooses single-file
  // member names and appears in messages.
  static Result<ArchiveReader> open(UniqueFd fd, const std::string& path, ArchiveReadOptions options);

  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  ArchiveFormat format() const;
  // The next entry, none after the last. Errors are the reader's own texts
  // (password errors of kind archive_password), and two bounds on what a
  // listing may hold, since compressed headers can decode to far more than
  // the file's own size (a small tar.gz may list gigabytes of names):
  // "Archive member name is longer than 65535 bytes" (the most a zip or a
  // snapshot file stores; the cause names the entry's position), and
  // "Archive member list is larger than its file can justify" once the
  // entries so far, counted as sizeof(ArchiveEntry) plus their names, pass
  // kListingFloor + kListingPerByte × the file's size (the cause gives the
  // count, the name bytes and the file's size). No ordinary archive comes
  // near it: a zip's directory stores every entry in at least 46 bytes.
  Result<std::optional<ArchiveEntry>> next();
  static constexpr uint64_t kMaxMemberName = 65535;
  static constexpr uint64_t kListingFloor = 64ull << 20;
  static constexpr uint64_t kListingPerByte = 32;

  // Up to min(size, kMaxChunk) decoded bytes of the entry next() returned
  // last; 0 at its end (at once for folders and links, and for a single
  // compressed file listed with exact_sizes, whose data the size took).
  // Errors: the reader's texts, password failures of kind
  // archive_password, methods no library here decodes of kind
  // archive_unsupported, "Damaged zip member: CRC-32 mismatch". Once an
  // error was returned the entry gives nothing more.
  Result<size_t> read_data(uint8_t* buffer, size_t size);
  // Passes over the rest of the current entry's data.
  Status skip_data();

 private:
  struct Impl;
  explicit ArchiveReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
