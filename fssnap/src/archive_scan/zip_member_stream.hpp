#pragma once
// The decoded bytes of one zip member, read from its local header on: a
// stored, unencrypted member is copied straight from the file with its
// CRC-32 checked; a deflated, unencrypted member of at most 4 MiB (both
// sizes) is decoded in one call by libdeflate, its CRC-32 checked; any
// other member, and a small one libdeflate does not decode to its recorded
// size and CRC-32, goes through libarchive's zip reader over the bytes of
// that one member (its local header, data and data descriptor), which
// decodes every method libarchive knows and both encryptions. Holds at
// most 4 MiB of a member's data and 4 MiB of its compressed bytes;
// larger members are streamed one read block at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fsutils/error.hpp"
#include "zip_directory.hpp"

namespace qv::zip {

class MemberStream {
 public:
  // Nothing is read before the first read().
  MemberStream(int fd, uint64_t file_size, const DirectoryEntry& entry, const std::optional<std::string>& password);
  MemberStream(MemberStream&&) noexcept;
  MemberStream& operator=(MemberStream&&) noexcept;
  ~MemberStream();

  // Up to `size` decoded bytes; 0 at the end. Errors: the local header's
  // ("Damaged zip member header"), libarchive's (kinds as
  // libarchive::reader_error gives them), "Damaged zip member: CRC-32
  // mismatch", and the system's.
  Result<size_t> read(uint8_t* out, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::zip
