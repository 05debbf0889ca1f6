#pragma once
// Reads zip archives written by ZipWriter (and by other zip writers, within
// the same limits): lists the members from the central directory and streams
// a member's bytes, stored or Zstandard (method 93), checking its size and
// CRC-32 when the end is reached.
//
// Files come from outside and are treated as hostile: every count, size and
// offset is checked against the file and the limits below before anything is
// allocated or read, and a damaged or truncated file fails with an error,
// never a crash or a hang. Allocation is bounded by the central directory
// limit and by the decoder's window limit (32 MiB; the snapshot writer's
// level 1 uses far less).
//
// Errors are the zip or I/O error alone; callers put the file's context in
// front. Opening reads the whole central directory; members are then read
// with positioned reads (pread), so the ZipReader itself is never modified
// and several ZipMemberReaders (one thread each) may read at the same time.

#include "fsutils/unique_fd.hpp"
#include "fstree/io/zip_method.hpp"
#include "fsutils/error.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct ZipEntry {
  std::string name;  // raw bytes as stored
  uint16_t method = 0;  // zip method number (ZipMethod); other methods are listed but not read
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
};

class ZipMemberReader;

class ZipReader {
 public:
  // Limits of what the reader accepts; ZipWriter refuses to write past them.
  static constexpr size_t max_members = 4096;
  static constexpr uint64_t max_central_directory_size = 16 * 1024 * 1024;

  // Reads the end record and the central directory of the archive in `file`
  // (open for reading) and takes ownership of it. Fails when the file is not
  // a zip archive, spans several disks, breaks a limit, has a member name
  // twice, or has a member outside the file.
  static Result<ZipReader> open(UniqueFd file);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // Members in central directory order.
  const std::vector<ZipEntry>& entries() const;
  // Size of the whole archive file in bytes.
  uint64_t file_size() const;
  // The member with exactly this name, or nullptr when there is none.
  const ZipEntry* find(std::string_view name) const;

  // Opens a member for reading. An absent name fails with "File not found in
  // zip archive" (kind not_found); a member that cannot be read (encrypted,
  // another method, inconsistent local header) fails with its reason. The
  // member reader borrows this ZipReader, which must outlive it.
  Result<ZipMemberReader> open_member(std::string_view name) const;
  Result<ZipMemberReader> open_member(const ZipEntry& entry) const;

  // Closes the file and reports a failure of close(2).
  Status close();

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Sequential reader of one member's uncompressed bytes. One thread at a time.
class ZipMemberReader {
 public:
  ZipMemberReader(ZipMemberReader&&) noexcept;
  ZipMemberReader& operator=(ZipMemberReader&&) noexcept;
  ~ZipMemberReader();

  const ZipEntry& entry() const;
  // The uncompressed size the archive declares. The reader never delivers
  // more, and fails at the end when it delivered fewer.
  uint64_t size() const;

  // Reads up to `size` (> 0) bytes into `data`. Returns 0 only at the end of
  // the member, once its size and CRC-32 have been checked. Fails on a read
  // error, corrupt compressed data, a member longer or shorter than declared
  // or a CRC-32 mismatch; after a failure every call fails again.
  Result<size_t> read(void* data, size_t size);

 private:
  friend class ZipReader;
  struct Impl;
  explicit ZipMemberReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
