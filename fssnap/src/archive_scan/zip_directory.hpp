#pragma once
// Reads a zip archive's central directory: the entry list with what the
// archive scan needs and a general reader does not give (the raw DOS time,
// compressed sizes, the encryption bit), without touching member data.
// Zip64 end records and extra fields are understood; so is data in front
// of the archive (self-extracting archives).
//
// A file is taken as a zip only when it ends with an end-of-central-
// directory record whose comment reaches exactly to the end of the file;
// anything else is left to the general reader. Sequential reads through a
// 1 MiB buffer. One thread per object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fsutils/error.hpp"

namespace qv::zip {

struct DirectoryEntry {
  std::string name;  // UTF-8: as stored when flagged or valid, else decoded from code page 437
  uint64_t size = 0;
  uint64_t compressed_size = 0;
  uint32_t dos_time = 0;  // date in the high 16 bits, time in the low 16
  uint16_t method = 0;
  bool encrypted = false;
  // Where the member's data is read from: the local header's offset in the
  // file (data in front of the archive already accounted for), the CRC-32
  // and general-purpose flags as the directory records them.
  uint64_t local_header_offset = 0;
  uint32_t crc32 = 0;
  uint16_t flags = 0;
  // Unix file type bits (S_IFMT) when the entry was made on Unix, else 0.
  uint32_t unix_mode = 0;
};

class Directory {
 public:
  // None when the file does not end with a zip end record (not a zip for
  // this reader); an error when it does but the directory is damaged or
  // spans several volumes. Keeps `fd` for reading; the caller owns it.
  static Result<std::optional<Directory>> open(int fd, uint64_t file_size);

  // The next entry in directory order; none after the last.
  Result<std::optional<DirectoryEntry>> next();

 private:
  Directory(int fd, uint64_t start, uint64_t end, uint64_t entries, bool count_is_16bit, uint64_t shift)
      : fd_(fd), pos_(start), end_(end), entries_(entries), count_is_16bit_(count_is_16bit), shift_(shift) {}
  // Makes `n` bytes at the read position available in the buffer.
  Status fill(size_t n);

  int fd_;
  uint64_t pos_;  // file offset of the next record
  uint64_t end_;
  uint64_t entries_;  // as the end record states it
  bool count_is_16bit_;
  // Bytes in front of the archive that its stored offsets do not count
  // (a self-extracting stub prepended after the archive was written).
  uint64_t shift_;
  uint64_t read_ = 0;
  std::vector<unsigned char> buffer_;
  uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
};

// Code page 437 bytes as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace qv::zip
