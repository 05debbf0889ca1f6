#include "zip_member_stream.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "libarchive_support.hpp"

namespace qv::zip {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalSize = 30;
constexpr uint64_t kDescriptorMax = 24;  // signature, CRC-32 and two 64-bit sizes
// Deflated members up to this size (decoded and compressed) are decoded in
// one call: most members of real archives are small, and the whole-buffer
// decoder is about twice as fast as a streaming inflate.
constexpr uint64_t kWholeDecodeMax = uint64_t{4} << 20;
constexpr uint16_t kDeflated = 8;

uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }

Result<size_t> pread_some(int fd, uint8_t* out, size_t n, uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(Error::os(errno));
  }
}

// Reads exactly `n` bytes at `offset`; false on a short file.
Result<bool> pread_all(int fd, uint8_t* out, size_t n, uint64_t offset) {
  while (n > 0) {
    auto got = pread_some(fd, out, n, offset);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) return false;
    out += *got;
    n -= *got;
    offset += *got;
  }
  return true;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The member's data decoded in one call, or none when libdeflate cannot
// give exactly the recorded size and CRC-32 (the streaming path then
// decodes it and reports what is wrong). Errors: the system's.
Result<std::optional<std::vector<uint8_t>>> decode_whole(int fd, const DirectoryEntry& entry, uint64_t data_start) {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::optional<std::vector<uint8_t>>();
  std::vector<uint8_t> compressed(static_cast<size_t>(entry.compressed_size));
  auto read = pread_all(fd, compressed.data(), compressed.size(), data_start);
  if (!read) return fail(std::move(read.error()));
  if (!*read) return std::optional<std::vector<uint8_t>>();
  std::vector<uint8_t> data(static_cast<size_t>(entry.size));
  size_t actual = 0;
  const libdeflate_result r = libdeflate_deflate_decompress(decompressor.get(), compressed.data(), compressed.size(),
                                                            data.data(), data.size(), &actual);
  if (r != LIBDEFLATE_SUCCESS || actual != data.size() ||
      libdeflate_crc32(0, data.data(), data.size()) != entry.crc32)
    return std::optional<std::vector<uint8_t>>();
  return std::optional<std::vector<uint8_t>>(std::move(data));
}

}  // namespace

struct MemberStream::Impl {
  int fd;
  uint64_t file_size;
  DirectoryEntry entry;
  std::optional<std::string> password;

  bool started = false;
  bool failed = false;
  // Stored members.
  bool direct = false;
  uint64_t pos = 0, remaining = 0;
  uLong crc = 0;
  // Small deflated members, decoded whole.
  std::optional<std::vector<uint8_t>> decoded;
  size_t decoded_pos = 0;
  // Everything else.
  std::unique_ptr<libarchive::WindowSource> source;
  libarchive::ArchivePtr archive;

  Status start();
  Result<size_t> read(uint8_t* out, size_t size);
};

Status MemberStream::Impl::start() {
  started = true;
  unsigned char header[kLocalSize];
  auto got = pread_some(fd, header, sizeof header, entry.local_header_offset);
  if (!got) return fail(std::move(got.error()));
  if (*got != sizeof header || u32(header) != kLocalSignature) return fail("Damaged zip member header");
  const uint64_t data_start = entry.local_header_offset + kLocalSize + u16(header + 26) + u16(header + 28);
  if (data_start > file_size || entry.compressed_size > file_size - data_start)
    return fail("Damaged zip member header");
  if (entry.method == 0 && !entry.encrypted) {
    direct = true;
    pos = data_start;
    // A stored member is its data: what it decodes to is what the
    // directory says it takes, whatever size it claims.
    remaining = entry.compressed_size;
    crc = ::crc32(0L, Z_NULL, 0);
    return {};
  }
  if (entry.method == kDeflated && !entry.encrypted && entry.size <= kWholeDecodeMax &&
      entry.compressed_size <= kWholeDecodeMax) {
    auto whole = decode_whole(fd, entry, data_start);
    if (!whole) return fail(std::move(whole.error()));
    decoded = std::move(*whole);
    if (decoded) return {};
  }
  const uint64_t end = std::min(file_size, data_start + entry.compressed_size + kDescriptorMax);
  source = std::make_unique<libarchive::WindowSource>(fd, entry.local_header_offset, end);
  libarchive::Utf8Locale locale;
  archive.reset(archive_read_new());
  archive_read_support_format_zip_streamable(archive.get());
  if (password) archive_read_add_passphrase(archive.get(), password->c_str());
  if (source->open(archive.get()) != ARCHIVE_OK) return fail(libarchive::reader_error(archive.get()));
  struct archive_entry* e = nullptr;
  if (archive_read_next_header(archive.get(), &e) < ARCHIVE_WARN) return fail(libarchive::reader_error(archive.get()));
  return {};
}

Result<size_t> MemberStream::Impl::read(uint8_t* out, size_t size) {
  if (failed) return fail("Archive member data already failed");
  if (!started) {
    if (Status s = start(); !s) {
      failed = true;
      return fail(std::move(s.error()));
    }
  }
  if (direct) {
    if (remaining == 0) return size_t{0};
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, remaining));
    auto got = pread_some(fd, out, want, pos);
    if (!got) {
      failed = true;
      return fail(std::move(got.error()));
    }
    if (*got == 0) {
      failed = true;
      return fail("Unexpected end of zip archive");
    }
    pos += *got;
    remaining -= *got;
    crc = ::crc32(crc, out, static_cast<uInt>(*got));
    if (remaining == 0 && crc != entry.crc32) {
      failed = true;
      return fail("Damaged zip member: CRC-32 mismatch");
    }
    return *got;
  }
  if (decoded) {
    const size_t n = std::min(size, decoded->size() - decoded_pos);
    std::memcpy(out, decoded->data() + decoded_pos, n);
    decoded_pos += n;
    return n;
  }
  libarchive::Utf8Locale locale;
  const la_ssize_t n = archive_read_data(archive.get(), out, size);
  if (n < 0) {
    failed = true;
    Error error = libarchive::reader_error(archive.get());
    // Zip encryption checks a password against one or two bytes only, so a
    // wrong one now and then gets past that check and the member decodes to
    // garbage that fails its inflate or CRC. With encryption that failure is
    // the password's: the user is asked again instead of told it is damaged.
    if (entry.encrypted && password && !error.has_kind(ErrorKind::archive_password))
      error = Error("Incorrect passphrase", ErrorKind::archive_password).with_cause(std::move(error));
    return fail(std::move(error));
  }
  return static_cast<size_t>(n);
}

MemberStream::MemberStream(int fd, uint64_t file_size, const DirectoryEntry& entry,
                           const std::optional<std::string>& password)
    : impl_(std::make_unique<Impl>()) {
  impl_->fd = fd;
  impl_->file_size = file_size;
  impl_->entry = entry;
  impl_->password = password;
}
MemberStream::MemberStream(MemberStream&&) noexcept = default;
MemberStream& MemberStream::operator=(MemberStream&&) noexcept = default;
MemberStream::~MemberStream() = default;

Result<size_t> MemberStream::read(uint8_t* out, size_t size) { return impl_->read(out, size); }

}  // namespace qv::zip
