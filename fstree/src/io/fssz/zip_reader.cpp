/*
 * Reads zip archives and streams out single members, stored or Zstandard-compressed. open() finds
 * the end record in the tail of the file, prefers zip64 values when they exist, and turns the
 * central directory into a list of entries. open_member() matches an entry against its local
 * header and prepares a stream, whose read() calls hand out data until the declared size and
 * CRC-32 have been checked at the end. Reads name their file offset, so members can share one
 * descriptor; they only borrow it, so the reader must stay open while they are in use.
 */
#include "fstree/io/zip_reader.hpp"

#include "io/fssz/fd_io.hpp"
#include "io/fssz/zip_format.hpp"

#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace qv {

namespace zf = zip_format;

namespace {

// Largest Zstandard window the decoder accepts (2^25 = 32 MiB), which bounds
// its memory whatever the frame header asks for: a loaded file may hold
// 64 MiB before its contents justify more.
constexpr int kMaxWindowLog = 25;

struct DctxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

Error invalid(const char* text) { return Error(text); }

// Reads the zip64 extended information of a central directory entry: the
// values whose classic field is saturated follow in a fixed order.
Status read_zip64_extra(const unsigned char* extra, size_t extra_size, ZipEntry& e, bool need_uncompressed,
                        bool need_compressed, bool need_offset) {
  // Without a saturated field the extra data is not looked at, so odd content there does no harm.
  if (!need_uncompressed && !need_compressed && !need_offset) return {};
  size_t pos = 0;
  // The extra area is a chain of records, each a 2-byte id, a 2-byte size and that many bytes.
  // Records with other ids are stepped over.
  while (pos + 4 <= extra_size) {
    uint16_t id = zf::get_u16(extra + pos);
    uint16_t size = zf::get_u16(extra + pos + 2);
    pos += 4;
    // A record that claims more bytes than are left ends the search, which then fails as a missing
    // field.
    if (size > extra_size - pos) break;
    if (id == zf::kZip64ExtraId) {
      const unsigned char* p = extra + pos;
      size_t left = size;
      // Only the saturated values are present, packed without gaps. If the offset alone is
      // saturated, it is the first 8 bytes of the record, not the third group of 8.
      auto take = [&](uint64_t& out) {
        if (left < 8) return false;
        out = zf::get_u64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if ((need_uncompressed && !take(e.uncompressed_size)) || (need_compressed && !take(e.compressed_size)) ||
          (need_offset && !take(e.local_header_offset)))
        return fail(invalid("Invalid zip64 extra field"));
      return {};
    }
    pos += size;
  }
  return fail(invalid("Missing zip64 extra field"));
}

}  // namespace

struct ZipReader::Impl {
  UniqueFd file;
  std::vector<ZipEntry> entries;
  // End of the member data: the start of the central directory.
  uint64_t data_end = 0;
  uint64_t file_size = 0;
};

struct ZipMemberReader::Impl {
  // Borrowed from the ZipReader and not closed here.
  int fd = -1;
  ZipEntry entry;
  uint64_t next = 0;       // file offset of the next compressed byte
  uint64_t remaining = 0;  // compressed bytes not yet read from the file
  // Uncompressed bytes handed out so far. It never exceeds the declared size, which keeps the
  // subtraction in deliver() from wrapping.
  uint64_t produced = 0;
  uint32_t crc = 0;
  bool done = false;
  // Once set, each later read() returns this same error, so a broken stream cannot be resumed
  // halfway.
  std::optional<Error> error;

  std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx;
  std::vector<char> in;
  ZSTD_inBuffer in_buf{nullptr, 0, 0};
  size_t last_hint = 0;  // last result of ZSTD_decompressStream: 0 at a frame end

  Result<size_t> failed(Error e) {
    error = e;
    return fail(std::move(e));
  }

  // Both read paths pass their output through here to be counted and added to the CRC-32. The
  // bytes are already in the caller's buffer at this point, so the buffer must be disregarded when
  // this fails.
  Result<size_t> deliver(const void* data, size_t n) {
    if (n > entry.uncompressed_size - produced) return failed(invalid("Zip member is longer than its declared size"));
    produced += n;
    crc = static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), n));
    return n;
  }

  // Runs when the input is used up. A wrong checksum shows only here, after the data has been
  // handed out, so a caller must read until 0 comes back before relying on the content.
  Result<size_t> finish() {
    if (produced != entry.uncompressed_size) return failed(invalid("Zip member is shorter than its declared size"));
    if (crc != entry.crc32) return failed(invalid("Zip member failed its CRC-32 check"));
    done = true;
    return size_t{0};
  }

  Result<size_t> read_stored(void* data, size_t size);
  Result<size_t> read_zstd(void* data, size_t size);
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

const std::vector<ZipEntry>& ZipReader::entries() const { return impl_->entries; }
uint64_t ZipReader::file_size() const { return impl_->file_size; }

// Linear search. The pointer leads into the entry list, which does not change after open() and
// lives as long as the reader's Impl.
const ZipEntry* ZipReader::find(std::string_view name) const {
  for (const ZipEntry& e : impl_->entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Members opened earlier still hold the bare descriptor number, so they must not be read after
// this.
Status ZipReader::close() { return impl_->file.close(); }

Result<ZipReader> ZipReader::open(UniqueFd file) {
  const int fd = file.get();
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(Error::os(errno));
  if (!S_ISREG(st.st_mode)) return fail(invalid("Not a zip archive: not a regular file"));
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  // This minimum also keeps the tail at 22 bytes or more, which the scan below needs for its start
  // index.
  if (file_size < zf::kEndSize) return fail(invalid("Not a zip archive: end of central directory not found"));

  // The end record sits at the very end, followed only by its comment.
  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, zf::kEndSize + zf::kMaxCommentSize));
  const uint64_t tail_start = file_size - tail_size;
  std::vector<unsigned char> tail(tail_size);
  if (auto r = fd_io::pread_exact(fd, tail.data(), tail_size, tail_start); !r) return fail(std::move(r.error()));
  std::optional<size_t> end_at;
  // Scans backwards from the last place where 22 bytes fit. The comment length must lead exactly
  // to the end of the file, which weeds out chance signatures. In a 100-byte file with a 10-byte
  // comment the scan starts at 78 and stops at 68, since 68 + 22 + 10 = 100.
  for (size_t i = tail_size - zf::kEndSize + 1; i-- > 0;) {
    if (zf::get_u32(&tail[i]) == zf::kEndSignature && i + zf::kEndSize + zf::get_u16(&tail[i + 20]) == tail_size) {
      end_at = i;
      break;
    }
  }
  if (!end_at) return fail(invalid("Not a zip archive: end of central directory not found"));
  const unsigned char* end = &tail[*end_at];
  const uint64_t end_offset = tail_start + *end_at;

  // Held in 64 bits although the classic fields are narrower, so that the zip64 record can replace
  // them below.
  uint64_t disk = zf::get_u16(end + 4);
  uint64_t cd_disk = zf::get_u16(end + 6);
  uint64_t disk_entries = zf::get_u16(end + 8);
  uint64_t total_entries = zf::get_u16(end + 10);
  uint64_t cd_size = zf::get_u32(end + 12);
  uint64_t cd_offset = zf::get_u32(end + 16);
  uint64_t records_start = end_offset;  // the central directory must end before this

  // A zip64 locator, if there is one, stands directly before the end record. Other bytes in that
  // place mean a classic archive and are no error.
  if (end_offset >= zf::kZip64LocatorSize) {
    unsigned char loc[zf::kZip64LocatorSize];
    const uint64_t loc_offset = end_offset - zf::kZip64LocatorSize;
    if (auto r = fd_io::pread_exact(fd, loc, sizeof loc, loc_offset); !r) return fail(std::move(r.error()));
    if (zf::get_u32(loc) == zf::kZip64LocatorSignature) {
      const uint64_t z64_offset = zf::get_u64(loc + 8);
      if (zf::get_u32(loc + 4) != 0 || zf::get_u32(loc + 16) > 1)
        return fail(invalid("Multi-disk zip archives are not supported"));
      // The first comparison keeps the subtraction from wrapping; the second makes room for the
      // 56-byte record before the locator.
      if (z64_offset > loc_offset || loc_offset - z64_offset < zf::kZip64EndSize)
        return fail(invalid("Invalid zip64 end of central directory"));
      unsigned char z[zf::kZip64EndSize];
      if (auto r = fd_io::pread_exact(fd, z, sizeof z, z64_offset); !r) return fail(std::move(r.error()));
      if (zf::get_u32(z) != zf::kZip64EndSignature) return fail(invalid("Invalid zip64 end of central directory"));
      disk = zf::get_u32(z + 16);
      cd_disk = zf::get_u32(z + 20);
      disk_entries = zf::get_u64(z + 24);
      total_entries = zf::get_u64(z + 32);
      cd_size = zf::get_u64(z + 40);
      cd_offset = zf::get_u64(z + 48);
      // The zip64 record now comes first among the closing records, so the central directory has
      // to end before it.
      records_start = z64_offset;
    }
  }

  if (disk != 0 || cd_disk != 0 || disk_entries != total_entries)
    return fail(invalid("Multi-disk zip archives are not supported"));
  if (total_entries > max_members) return fail(invalid("Too many zip members"));
  if (cd_size > max_central_directory_size) return fail(invalid("Zip central directory is too large"));
  // Compared by subtraction, because the sum of two 64-bit values taken from the file could wrap
  // around and pass.
  if (cd_offset > records_start || cd_size > records_start - cd_offset)
    return fail(invalid("Zip central directory lies outside the file"));
  // Each entry takes at least 46 bytes, so 3 entries need a directory of 138 bytes or more. This
  // ties the reserve() below to bytes the file really holds.
  if (total_entries * zf::kCentralHeaderSize > cd_size) return fail(invalid("Invalid zip central directory"));

  std::vector<unsigned char> cd(static_cast<size_t>(cd_size));
  if (auto r = fd_io::pread_exact(fd, cd.data(), cd.size(), cd_offset); !r) return fail(std::move(r.error()));

  auto impl = std::make_unique<Impl>();
  impl->data_end = cd_offset;
  impl->file_size = file_size;
  impl->entries.reserve(static_cast<size_t>(total_entries));
  std::unordered_set<std::string_view> names;
  size_t pos = 0;
  for (uint64_t i = 0; i < total_entries; ++i) {
    // `pos` never passes the end of the directory, because each step is checked before it is
    // taken; the subtraction therefore cannot wrap.
    if (cd.size() - pos < zf::kCentralHeaderSize) return fail(invalid("Invalid zip central directory"));
    const unsigned char* h = &cd[pos];
    if (zf::get_u32(h) != zf::kCentralHeaderSignature) return fail(invalid("Invalid zip central directory"));
    const size_t name_len = zf::get_u16(h + 28);
    const size_t extra_len = zf::get_u16(h + 30);
    const size_t comment_len = zf::get_u16(h + 32);
    if (cd.size() - pos - zf::kCentralHeaderSize < name_len + extra_len + comment_len)
      return fail(invalid("Invalid zip central directory"));
    ZipEntry e;
    e.flags = zf::get_u16(h + 8);
    e.method = zf::get_u16(h + 10);
    e.crc32 = zf::get_u32(h + 16);
    e.compressed_size = zf::get_u32(h + 20);
    e.uncompressed_size = zf::get_u32(h + 24);
    const uint16_t start_disk = zf::get_u16(h + 34);
    e.local_header_offset = zf::get_u32(h + 42);
    const unsigned char* name = h + zf::kCentralHeaderSize;
    e.name.assign(reinterpret_cast<const char*>(name), name_len);
    // The three conditions are evaluated from the classic fields before the call, which then
    // overwrites those same fields with the 64-bit values.
    if (auto st = read_zip64_extra(name + name_len, extra_len, e, e.uncompressed_size == zf::k32BitMax,
                                   e.compressed_size == zf::k32BitMax, e.local_header_offset == zf::k32BitMax);
        !st)
      return fail(std::move(st.error()));
    if (start_disk != 0) return fail(invalid("Multi-disk zip archives are not supported"));
    // Header and data must both end before the central directory. With the directory at 1000 and a
    // header at 900, the 30-byte header leaves at most 70 bytes of data. The local name and extra
    // field are not counted yet; open_member() does that.
    if (e.local_header_offset > cd_offset || cd_offset - e.local_header_offset < zf::kLocalHeaderSize ||
        e.compressed_size > cd_offset - e.local_header_offset - zf::kLocalHeaderSize)
      return fail(invalid("Zip member lies outside the file"));
    pos += zf::kCentralHeaderSize + name_len + extra_len + comment_len;
    impl->entries.push_back(std::move(e));
  }
  // Bytes left over after the last entry mean that count and size disagree. An archive with no
  // entries must therefore have an empty directory.
  if (pos != cd.size()) return fail(invalid("Invalid zip central directory"));
  // The set holds views into the entries' own strings, so it is filled only once the list is
  // complete and its strings no longer move.
  for (const ZipEntry& e : impl->entries)
    if (!names.insert(e.name).second) return fail(invalid("Duplicate zip member name"));

  impl->file = std::move(file);
  return ZipReader(std::move(impl));
}

Result<ZipMemberReader> ZipReader::open_member(std::string_view name) const {
  const ZipEntry* e = find(name);
  if (!e) return fail("File not found in zip archive", ErrorKind::not_found);
  return open_member(*e);
}

// Pass an entry of this reader: its offset and size were bounded by open(), and the arithmetic
// below builds on that.
Result<ZipMemberReader> ZipReader::open_member(const ZipEntry& entry) const {
  if (entry.flags & zf::kFlagEncrypted) return fail("Encrypted zip members are not supported");
  if (entry.method != static_cast<uint16_t>(ZipMethod::stored) && entry.method != static_cast<uint16_t>(ZipMethod::zstd))
    return fail(Error("Unsupported zip compression method").with_cause(std::to_string(entry.method)));
  // Stored data is copied out unchanged, so the two sizes have to be equal.
  if (entry.method == static_cast<uint16_t>(ZipMethod::stored) && entry.compressed_size != entry.uncompressed_size)
    return fail("Invalid stored zip member sizes");

  const int fd = impl_->file.get();
  unsigned char h[zf::kLocalHeaderSize];
  if (auto r = fd_io::pread_exact(fd, h, sizeof h, entry.local_header_offset); !r) return fail(std::move(r.error()));
  if (zf::get_u32(h) != zf::kLocalHeaderSignature) return fail("Invalid zip local header");
  // The lengths come from the local header, as its extra field may differ from the central one.
  // ZipWriter, for example, gives each local header a 20-byte extra field but adds one to the
  // central entry only for large values.
  const size_t name_len = zf::get_u16(h + 26);
  const size_t extra_len = zf::get_u16(h + 28);
  // open() checked that the fixed header and the data fit before the central
  // directory; the variable part must fit too.
  const uint64_t data_offset = entry.local_header_offset + zf::kLocalHeaderSize + name_len + extra_len;
  if (data_offset > impl_->data_end || entry.compressed_size > impl_->data_end - data_offset)
    return fail("Zip member lies outside the file");
  std::string local_name(name_len, '\0');
  if (auto r = fd_io::pread_exact(fd, local_name.data(), name_len, entry.local_header_offset + zf::kLocalHeaderSize);
      !r)
    return fail(std::move(r.error()));
  if (local_name != entry.name) return fail("Zip local header does not match the central directory");

  auto m = std::make_unique<ZipMemberReader::Impl>();
  m->fd = fd;
  // The entry is copied, so the member needs only the descriptor from the reader, not its entry
  // list.
  m->entry = entry;
  m->next = data_offset;
  m->remaining = entry.compressed_size;
  if (entry.method == static_cast<uint16_t>(ZipMethod::zstd)) {
    m->dctx.reset(ZSTD_createDCtx());
    if (!m->dctx) return fail(Error::os(ENOMEM));
    // A frame that asks for a larger window makes the decoder return an error, which read_zstd()
    // reports as corrupt data.
    ZSTD_DCtx_setParameter(m->dctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog);
    m->in.resize(ZSTD_DStreamInSize());
    // Position and size are both 0, which counts as used up and makes the first read fetch input.
    m->in_buf = ZSTD_inBuffer{m->in.data(), 0, 0};
  }
  return ZipMemberReader(std::move(m));
}

ZipMemberReader::ZipMemberReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipMemberReader::ZipMemberReader(ZipMemberReader&&) noexcept = default;
ZipMemberReader& ZipMemberReader::operator=(ZipMemberReader&&) noexcept = default;
ZipMemberReader::~ZipMemberReader() = default;

const ZipEntry& ZipMemberReader::entry() const { return impl_->entry; }
uint64_t ZipMemberReader::size() const { return impl_->entry.uncompressed_size; }

// May return fewer bytes than asked for. A result of 0 marks the end of the member, except when
// `size` itself is 0: that call returns 0 without checking anything.
Result<size_t> ZipMemberReader::read(void* data, size_t size) {
  Impl& m = *impl_;
  if (m.error) return fail(*m.error);
  if (m.done || size == 0) return size_t{0};
  if (m.entry.method == static_cast<uint16_t>(ZipMethod::stored)) return m.read_stored(data, size);
  return m.read_zstd(data, size);
}

// The closing checks run on the call after the last byte. A 10-byte member read with a 4-byte
// buffer gives 4, 4, 2 and then 0.
Result<size_t> ZipMemberReader::Impl::read_stored(void* data, size_t size) {
  if (remaining == 0) return finish();
  const size_t want = static_cast<size_t>(std::min<uint64_t>(size, remaining));
  auto got = fd_io::pread_full(fd, data, want, next);
  if (!got) return failed(std::move(got.error()));
  if (*got == 0) return failed(invalid("Unexpected end of file"));
  // Both counters move by what was really read, so a short read is simply continued by the next
  // call.
  next += *got;
  remaining -= *got;
  return deliver(data, *got);
}

// Loops until the decoder gives some output, the member ends or an error occurs. A single pass may
// yield nothing, for instance while it takes in a frame header.
Result<size_t> ZipMemberReader::Impl::read_zstd(void* data, size_t size) {
  for (;;) {
    // Refilled only when the decoder has used up the buffer, since a new read overwrites it from
    // the start.
    if (in_buf.pos == in_buf.size && remaining > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(in.size(), remaining));
      auto got = fd_io::pread_full(fd, in.data(), want, next);
      if (!got) return failed(std::move(got.error()));
      if (*got == 0) return failed(invalid("Unexpected end of file"));
      next += *got;
      remaining -= *got;
      in_buf = ZSTD_inBuffer{in.data(), *got, 0};
    }
    const size_t in_before = in_buf.pos;
    ZSTD_outBuffer out{data, size, 0};
    const size_t hint = ZSTD_decompressStream(dctx.get(), &out, &in_buf);
    if (ZSTD_isError(hint))
      return failed(Error("Corrupt Zstandard data in zip member").with_cause(ZSTD_getErrorName(hint)));
    // A call that neither took input nor gave output says nothing about the
    // frame (after a frame's end it asks for the next frame's header).
    if (out.pos > 0 || in_buf.pos != in_before) last_hint = hint;
    // Output is returned at once, even with the input used up. The decoder may hold more than fits
    // in the caller's buffer, and later calls drain it, so the end is judged only by a call that
    // yields nothing.
    if (out.pos > 0) return deliver(data, out.pos);
    if (in_buf.pos == in_before) {
      if (in_buf.pos < in_buf.size) {
        // The decoder took no input and produced nothing although it had room
        // for both: stop rather than spin.
        return failed(invalid("Corrupt Zstandard data in zip member"));
      }
      // If input was taken but no output came, neither case here applies and the loop goes round
      // again. Several frames in a row are accepted, as the decoder goes on to the next one by
      // itself.
      if (remaining == 0) {
        // All input consumed and nothing more comes out: the last frame must be complete.
        if (last_hint != 0) return failed(invalid("Zip member is truncated"));
        return finish();
      }
    }
  }
}

}  // namespace qv
