#pragma once
// Writes a zip archive member by member: stored members and Zstandard
// members (zip method 93). Snapshot files and their hash companions are
// written with it; standard zip tools list the result, and tools with
// Zstandard support (libarchive's bsdtar) extract it.
//
// Layout: every local header carries a zip64 extra field, so a member may
// grow past 4 GiB without the size being known up front; CRC-32 and sizes are
// patched into the local header once the member is complete (the output must
// be a seekable regular file). The central directory and the end record use
// zip64 only where a value does not fit the classic fields. Members are
// stamped with the time the archive was created (UTC, DOS format) and Unix
// mode 0644.
//
// The writer never produces an archive that ZipReader refuses: it enforces
// the reader's member count limit and refuses duplicate member names.
//
// Not thread-safe: one thread drives a writer. Errors are the zip or I/O
// error alone; callers put the file's context in front. After a failure
// every further call fails, and the file holds a partial archive that the
// caller removes.

#include "fstree/io/zip_method.hpp"
#include "fsutils/error.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

struct ZipMemberOptions {
  ZipMethod method = ZipMethod::stored;
  // Zstandard level; clamped to the library's range. Ignored when stored.
  int level = 0;

  static ZipMemberOptions stored() { return {ZipMethod::stored, 0}; }
  static ZipMemberOptions zstd(int level) { return {ZipMethod::zstd, level}; }
};

class ZipWriter {
 public:
  // Creates `path`, or truncates it (mode 0666 before the umask), and writes
  // a new archive into it. The file is closed by finish(). Error: the
  // system's description of the failed open.
  static Result<ZipWriter> create(const std::string& path);
  // Writes a new archive into `fd`, an empty regular file open for writing,
  // from offset 0. The descriptor stays the caller's: finish() does not
  // close or sync it.
  static ZipWriter over_fd(int fd);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  // Completes the open member, if any, and starts the next one. Fails with
  // "Zip member name is too long" (over 65535 bytes), "Duplicate zip member
  // name", "Too many zip members" (ZipReader's limit) or an I/O error.
  Status start_member(std::string_view name, ZipMemberOptions options);
  // Appends bytes to the open member (compressing them when it is Zstandard).
  // Calling it with no member open is a programming error.
  Status write(const void* data, size_t size);
  Status write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Completes the open member, writes the central directory and the end
  // record and closes the file when the writer opened it. Every call after
  // finish() is a programming error.
  Status finish();

  // Bytes of the archive produced so far (including buffered ones).
  uint64_t archive_size() const;

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
