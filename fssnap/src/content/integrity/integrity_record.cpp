/*
 * Reads one framed record at the descriptor's current offset: an 8-byte little-endian length, that
 * many payload bytes, then the 32-byte BLAKE3 digest of the payload. A record cut short by the end
 * of the file yields an empty optional, while a bad length or digest is an error, so a caller can
 * tell a torn tail from damage. A successful read leaves the offset just after the record, ready
 * for the next call.
 */
#include "fssnap/content/integrity/integrity_record.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/payload_decoder.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv {

namespace {

// Reads up to out.size() bytes; the number read (less only at end of file).
Result<size_t> read_some(int fd, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

Status read_exact(int fd, std::span<uint8_t> out) {
  auto got = read_some(fd, out);
  if (!got) return fail(std::move(got.error()));
  if (*got != out.size()) return fail(unexpected_end_of_file());
  return {};
}

Result<std::optional<std::vector<uint8_t>>> read_integrity_record(int fd, uint64_t limit, ContentDigest* digest) {
  uint8_t length_bytes[8];
  auto got = read_some(fd, length_bytes);
  if (!got) return fail(std::move(got.error()));
  // Zero bytes at the end of the file and a partial length give the same empty optional.
  if (*got < sizeof length_bytes) return std::optional<std::vector<uint8_t>>();
  uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= uint64_t{length_bytes[i]} << (8 * i);
  if (length == 0 || length > limit) return fail("Invalid integrity record length");

  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(Error::os(errno));
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return fail(Error::os(errno));
  // An offset past the end counts as zero bytes left instead of wrapping round. A length of 100
  // needs 132 bytes here, payload and digest together.
  const uint64_t left = st.st_size > position ? static_cast<uint64_t>(st.st_size - position) : 0;
  // length <= limit, and every limit is far below 2^63: no overflow.
  if (left < length + 32) return std::optional<std::vector<uint8_t>>();

  std::vector<uint8_t> payload;
  // Comes after the size check, so a damaged length never reserves memory for bytes the file does
  // not hold.
  payload.reserve(static_cast<size_t>(length));
  prefer_huge_pages(payload.data(), payload.capacity());
  fault_in_parallel(payload.data(), payload.capacity());
  payload.resize(static_cast<size_t>(length));
  ContentDigest stored{};
  if (auto read = read_exact(fd, payload); !read) return fail(std::move(read.error()));
  if (auto read = read_exact(fd, stored); !read) return fail(std::move(read.error()));
  if (blake3_digest(payload) != stored) return fail("Corrupt integrity record");
  if (digest) *digest = stored;
  return std::optional<std::vector<uint8_t>>(std::move(payload));
}

}  // namespace qv
