/*
 * Finds a zip's central directory from the end of the file and decodes its records one by one.
 * open() searches the file's tail for the end record, lets a zip64 record replace its values,
 * settles where the directory starts and hands the bounds to the constructor. next() walks on from
 * there, with fill() keeping the current record whole in the buffer. All reads go through pread,
 * so the descriptor's own offset is neither used nor moved. The read position advances only once a
 * record has been parsed, and the directory's byte size, not its entry count, ends the walk.
 */
#include "zip_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fsutils/unicode.hpp"

namespace qv::zip {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
// The sizes below cover only the fixed part of each record; names, extra fields and comments come
// after it.
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kLocator64Size = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kBufferSize = 1 << 20;

// These assemble little-endian values byte by byte, so p needs no alignment and the host's byte
// order does not matter: bytes 50 4b give 0x4b50.
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const unsigned char* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }
uint64_t u64(const unsigned char* p) { return u32(p) | (static_cast<uint64_t>(u32(p + 4)) << 32); }

// pread may return fewer bytes than asked, so this loops until n have arrived; reaching the end of
// the file earlier is an error, not a short result.
Status read_exact(int fd, uint64_t offset, unsigned char* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (got == 0) return fail("Unexpected end of zip archive");
    done += static_cast<size_t>(got);
  }
  return {};
}

Error damaged() { return Error("Damaged zip central directory"); }

constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    // ASCII bytes pass unchanged; the rest index the table from 0x80, so the index stays within 0
    // to 127.
    if (u < 0x80)
      out.push_back(c);
    else
      unicode::append_utf8(out, kCp437High[u - 0x80]);
  }
  return out;
}

Result<std::optional<Directory>> Directory::open(int fd, uint64_t file_size) {
  // Besides ruling out files too short for an end record, this keeps tail_size - kEndSize below
  // from wrapping.
  if (file_size < kEndSize) return std::nullopt;
  // The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557
  // bytes before the end of the file.
  const uint64_t tail_size = std::min<uint64_t>(file_size, kEndSize + 0xFFFF);
  std::vector<unsigned char> tail(tail_size);
  const uint64_t tail_start = file_size - tail_size;
  if (Status read = read_exact(fd, tail_start, tail.data(), tail.size()); !read) return fail(read.error());

  // The end record whose comment ends exactly at the end of the file.
  std::optional<uint64_t> end_at;
  // Runs backwards and includes index 0 without the unsigned counter wrapping: for a 22-byte file
  // i starts at 1 and the body runs once, with i = 0.
  for (uint64_t i = tail_size - kEndSize + 1; i-- > 0;) {
    const unsigned char* p = tail.data() + i;
    if (u32(p) != kEndSignature) continue;
    // The signature's bytes can also occur inside a comment or member data, so the comment length
    // has to fit too: in a 122-byte tail, a record at 0 needs a comment of exactly 100 bytes.
    if (i + kEndSize + u16(p + 20) == tail_size) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return std::nullopt;
  const unsigned char* end = tail.data() + *end_at;
  const uint64_t end_pos = tail_start + *end_at;
  uint64_t disk = u16(end + 4), cd_disk = u16(end + 6);
  uint64_t entries = u16(end + 10), cd_size = u32(end + 12), cd_offset = u32(end + 16);
  uint64_t records_end = end_pos;  // where the central directory must end

  if (end_pos >= kLocator64Size) {
    unsigned char locator[kLocator64Size];
    if (Status read = read_exact(fd, end_pos - kLocator64Size, locator, sizeof locator); !read)
      return fail(read.error());
    // From here on the archive counts as zip64: if neither candidate holds the record, the archive
    // is damaged, with no return to the 32-bit values.
    if (u32(locator) == kLocator64Signature) {
      const uint64_t locator_pos = end_pos - kLocator64Size;
      unsigned char end64[kEnd64Size];
      // The locator's offset is wrong when data precedes the archive; the
      // record then sits just before the locator.
      uint64_t candidates[2] = {u64(locator + 8), locator_pos >= kEnd64Size ? locator_pos - kEnd64Size : UINT64_MAX};
      bool found = false;
      for (uint64_t at : candidates) {
        if (at == UINT64_MAX || at + kEnd64Size > locator_pos) continue;
        if (Status read = read_exact(fd, at, end64, sizeof end64); !read) return fail(read.error());
        if (u32(end64) != kEnd64Signature) continue;
        disk = u32(end64 + 16);
        cd_disk = u32(end64 + 20);
        entries = u64(end64 + 32);
        cd_size = u64(end64 + 40);
        cd_offset = u64(end64 + 48);
        // The directory ends where the zip64 record begins, so the start computed from its size
        // must count back from here, not from the end record.
        records_end = at;
        found = true;
        break;
      }
      if (!found) return fail(damaged());
    }
  }
  // An unchanged records_end means that no zip64 record was used and the count came from the
  // 16-bit field.
  const bool count_is_16bit = records_end == end_pos;
  if (disk != 0 || cd_disk != 0) return fail("Multi-volume zip archives are not supported");
  // Keeps the subtraction below from wrapping.
  if (cd_size > records_end) return fail(damaged());
  // Prefer the position the sizes imply, which holds with data in front of
  // the archive; else the stored offset.
  uint64_t start = records_end - cd_size;
  unsigned char sig[4];
  if (cd_size >= 4) {
    if (Status read = read_exact(fd, start, sig, 4); !read) return fail(read.error());
    if (u32(sig) != kCentralSignature) {
      if (cd_offset + cd_size > records_end) return fail(damaged());
      // The signature at this offset is not checked here; next() checks it when it reads the first
      // record.
      start = cd_offset;
    }
  } else if (entries != 0) {
    return fail(damaged());
  }
  // With a 1000-byte stub in front, a directory recorded at 5000 is found at 6000, giving a shift
  // of 1000 that next() adds to each local header offset.
  const uint64_t shift = start > cd_offset ? start - cd_offset : 0;
  return Directory(fd, start, start + cd_size, entries, count_is_16bit, shift);
}

// A refill replaces the buffer's contents and may move it, so pointers into it must be derived
// again after each call.
Status Directory::fill(size_t n) {
  const uint64_t have_end = buffer_start_ + buffer_.size();
  if (pos_ >= buffer_start_ && pos_ + n <= have_end) return {};
  if (pos_ + n > end_) return fail(damaged());
  // A record takes at most 46 + 3 * 65535 = 196651 bytes, so the buffer can hold any record whole;
  // near the directory's end only the bytes left are read.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(end_ - pos_, std::max(n, kBufferSize)));
  buffer_.resize(want);
  buffer_start_ = pos_;
  return read_exact(fd_, pos_, buffer_.data(), want);
}

Result<std::optional<DirectoryEntry>> Directory::next() {
  // The directory's size decides where it ends: writers that do not use
  // zip64 store only the low 16 bits of a larger entry count.
  if (pos_ >= end_) {
    // For example, 70000 entries are stored as 70000 - 65536 = 4464, which equals the low 16 bits
    // of read_.
    const uint64_t counted = count_is_16bit_ ? (read_ & 0xFFFF) : read_;
    if (counted != entries_) return fail(damaged());
    return std::nullopt;
  }
  // The fixed part comes first because it holds the lengths that give the record's full size.
  if (Status f = fill(kCentralSize); !f) return fail(f.error());
  const unsigned char* p = buffer_.data() + (pos_ - buffer_start_);
  if (u32(p) != kCentralSignature) return fail(damaged());
  const uint16_t flags = u16(p + 8);
  DirectoryEntry e;
  e.method = u16(p + 10);
  e.dos_time = (static_cast<uint32_t>(u16(p + 14)) << 16) | u16(p + 12);
  e.compressed_size = u32(p + 20);
  e.size = u32(p + 24);
  e.encrypted = flags & 1;
  e.flags = flags;
  e.crc32 = u32(p + 16);
  e.local_header_offset = u32(p + 42);
  // The upper half of the external attributes holds the Unix mode; the mask keeps the file type
  // and drops the permissions, so 0100644 becomes 0100000.
  if ((u16(p + 4) >> 8) == 3) e.unix_mode = (u32(p + 38) >> 16) & 0170000;  // made on Unix
  const size_t name_len = u16(p + 28), extra_len = u16(p + 30), comment_len = u16(p + 32);
  const size_t record = kCentralSize + name_len + extra_len + comment_len;
  if (Status f = fill(record); !f) return fail(f.error());
  p = buffer_.data() + (pos_ - buffer_start_);
  std::string_view name(reinterpret_cast<const char*>(p + kCentralSize), name_len);
  const bool utf8_flag = flags & (1 << 11);
  // Valid UTF-8 is accepted even without the flag, so code page 437 is used only for names that
  // cannot be UTF-8.
  if (utf8_flag || unicode::is_ascii(name) || unicode::is_valid_utf8(name))
    e.name.assign(name);
  else
    e.name = cp437_to_utf8(name);

  // Zip64 extra field: the 64-bit values of the fields that overflowed, in order.
  const unsigned char* extra = p + kCentralSize + name_len;
  for (size_t at = 0; at + 4 <= extra_len;) {
    const uint16_t id = u16(extra + at), len = u16(extra + at + 2);
    // A field that claims more than is left ends the parsing of extras but not the entry, which
    // keeps the values read so far.
    if (at + 4 + len > extra_len) break;
    if (id == 0x0001) {
      const unsigned char* v = extra + at + 4;
      size_t left = len;
      // A value is present only if its 32-bit field is all ones, so positions depend on the
      // earlier tests: when only the offset overflowed, it is the first 8 bytes.
      if (u32(p + 24) == 0xFFFFFFFFu && left >= 8) {
        e.size = u64(v);
        v += 8;
        left -= 8;
      }
      if (u32(p + 20) == 0xFFFFFFFFu && left >= 8) {
        e.compressed_size = u64(v);
        v += 8;
        left -= 8;
      }
      if (u32(p + 42) == 0xFFFFFFFFu && left >= 8) e.local_header_offset = u64(v);
    }
    at += 4 + len;
  }
  // Must follow the zip64 loop, which replaces the stored offset as a whole and would discard the
  // shift.
  e.local_header_offset += shift_;
  pos_ += record;
  ++read_;
  return e;
}

}  // namespace qv::zip
