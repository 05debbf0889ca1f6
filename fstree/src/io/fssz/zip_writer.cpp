/*
 * Writes zip archives front to back, going back only to patch the CRC-32 and sizes into each local
 * header. The order of calls is start_member(), any number of write() calls, then the next
 * start_member() or finish(), both of which close the open member first. Stored and compressed
 * bytes share one output buffer, and position() adds what is buffered to what is in the file,
 * which is how header offsets are known before a flush. finish() builds the central directory from
 * the member list. A failed step blocks further output, while calls out of order are fatal.
 */
#include "fstree/io/zip_writer.hpp"

#include "fsutils/unique_fd.hpp"
#include "fstree/io/zip_reader.hpp"
#include "io/fssz/fd_io.hpp"
#include "io/fssz/zip_format.hpp"

#include <fcntl.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <ctime>
#include <unordered_set>
#include <vector>

namespace qv {

namespace zf = zip_format;

namespace {

// Output is collected here and written with one pwrite per fill.
constexpr size_t kOutputBufferSize = 256 * 1024;

struct DosTime {
  uint16_t time = 0;
  uint16_t date = 0;
};

// Uses UTC, so the stamp does not depend on the time zone of the machine.
DosTime dos_time_now_utc() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // DOS dates start in 1980 and end in 2107.
  if (tm.tm_year < 80) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
  // The year field has 7 bits counted from 1980, so 2107 is the last year that fits.
  if (tm.tm_year > 207) tm.tm_year = 207;
  DosTime d;
  // Seconds are kept in steps of two: 13:45:30 packs as 13, 45 and 15.
  d.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // tm_year counts from 1900 and tm_mon from 0, while DOS counts years from 1980 and months from
  // 1. March 2024 gives 124 - 80 = 44 and 2 + 1 = 3.
  d.date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return d;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct CctxDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

struct Member {
  std::string name;
  ZipMethod method = ZipMethod::stored;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  // Position of the local header in the archive; finish_member() finds the fields to patch from
  // it.
  uint64_t header_offset = 0;
};

}  // namespace

struct ZipWriter::Impl {
  // Set only by create(). Writes go through `fd` in both cases, and a descriptor given to
  // over_fd() stays with the caller.
  UniqueFd owned;
  int fd = -1;
  // Also the file offset of the first byte in the buffer, so the archive starts at offset 0 of the
  // file.
  uint64_t flushed = 0;  // bytes already in the file
  std::vector<char> out;
  size_t out_used = 0;
  // Taken once, so that all members carry the same time and the local and central headers agree.
  DosTime stamp = dos_time_now_utc();

  std::vector<Member> members;
  std::unordered_set<std::string> names;
  bool member_open = false;
  uint64_t data_start = 0;
  std::unique_ptr<ZSTD_CCtx, CctxDeleter> cctx;

  bool failed = false;
  bool finished = false;

  uint64_t position() const { return flushed + out_used; }

  // The counters change only after the write succeeded, so position() gives the same value before
  // and after a flush.
  Status flush() {
    if (out_used == 0) return {};
    if (auto st = fd_io::pwrite_all(fd, out.data(), out_used, flushed); !st) return st;
    flushed += out_used;
    out_used = 0;
    return {};
  }

  Status emit(const char* data, size_t size) {
    while (size > 0) {
      if (out_used == out.size()) {
        if (auto st = flush(); !st) return st;
      }
      size_t n = std::min(size, out.size() - out_used);
      std::memcpy(out.data() + out_used, data, n);
      out_used += n;
      data += n;
      size -= n;
    }
    return {};
  }

  // Runs the compressor over `in` with `mode`, until it has taken all input
  // (continue) or finished the frame (end).
  Status compress(ZSTD_inBuffer in, ZSTD_EndDirective mode) {
    for (;;) {
      // The compressor needs room for output, or it could not get ahead and this loop would not
      // end.
      if (out_used == out.size()) {
        if (auto st = flush(); !st) return st;
      }
      ZSTD_outBuffer ob{out.data() + out_used, out.size() - out_used, 0};
      size_t remaining = ZSTD_compressStream2(cctx.get(), &ob, &in, mode);
      if (ZSTD_isError(remaining))
        return fail(Error("Zstandard compression failed").with_cause(ZSTD_getErrorName(remaining)));
      out_used += ob.pos;
      // When continuing, the return value is only a hint, so used-up input decides. When ending,
      // it is the amount still to be flushed, and 0 means the frame is complete.
      if (mode == ZSTD_e_continue ? in.pos == in.size : remaining == 0) return {};
    }
  }

  // Wraps the steps that can leave the archive half written; after one failure the later calls
  // refuse to go on.
  Status poisoned(Status st) {
    if (!st) failed = true;
    return st;
  }

  Status finish_member();
  Status write_central_directory();
};

Status ZipWriter::Impl::finish_member() {
  Member& m = members.back();
  if (m.method == ZipMethod::zstd) {
    // Ending the frame pushes out what the compressor held back, so it has to come before the
    // compressed size is taken. A member without any data still gets a valid empty frame.
    if (auto st = compress(ZSTD_inBuffer{nullptr, 0, 0}, ZSTD_e_end); !st) return st;
  }
  m.compressed = position() - data_start;
  member_open = false;
  // The local header may still sit in the buffer; it must reach the file
  // before it is patched in place.
  if (auto st = flush(); !st) return st;
  std::string crc;
  zf::put_u32(crc, m.crc);
  // The CRC-32 follows the signature (4 bytes) and five 2-byte fields, hence 14. Patches go to
  // fixed offsets and leave `flushed` alone.
  if (auto st = fd_io::pwrite_all(fd, crc.data(), crc.size(), m.header_offset + 14); !st) return st;
  std::string sizes;
  zf::put_u64(sizes, m.uncompressed);
  zf::put_u64(sizes, m.compressed);
  // The 4 skips the id and size of the extra field. With an 8-byte name the sizes start 30 + 8 + 4
  // = 42 bytes into the header, uncompressed size first.
  uint64_t extra_data = m.header_offset + zf::kLocalHeaderSize + m.name.size() + 4;
  return fd_io::pwrite_all(fd, sizes.data(), sizes.size(), extra_data);
}

Status ZipWriter::Impl::write_central_directory() {
  const uint64_t cd_offset = position();
  std::string rec;
  for (const Member& m : members) {
    rec.clear();
    std::string extra;
    // A value of exactly 0xFFFFFFFF must go to the extra field too, because readers take that
    // number as the sign to look there.
    bool big_uncompressed = m.uncompressed >= zf::k32BitMax;
    bool big_compressed = m.compressed >= zf::k32BitMax;
    bool big_offset = m.header_offset >= zf::k32BitMax;
    // Only the large values are written, in the order in which read_zip64_extra() takes them.
    if (big_uncompressed) zf::put_u64(extra, m.uncompressed);
    if (big_compressed) zf::put_u64(extra, m.compressed);
    if (big_offset) zf::put_u64(extra, m.header_offset);
    zf::put_u32(rec, zf::kCentralHeaderSignature);
    zf::put_u16(rec, zf::kVersionMadeBy);
    zf::put_u16(rec, zf::kVersionZip64);
    zf::put_u16(rec, m.flags);
    zf::put_u16(rec, static_cast<uint16_t>(m.method));
    zf::put_u16(rec, stamp.time);
    zf::put_u16(rec, stamp.date);
    zf::put_u32(rec, m.crc);
    zf::put_u32(rec, big_compressed ? zf::k32BitMax : static_cast<uint32_t>(m.compressed));
    zf::put_u32(rec, big_uncompressed ? zf::k32BitMax : static_cast<uint32_t>(m.uncompressed));
    zf::put_u16(rec, static_cast<uint16_t>(m.name.size()));
    // The 4 is for the id and size in front of the values; with all three values present the
    // length is 24 + 4 = 28.
    zf::put_u16(rec, static_cast<uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    zf::put_u16(rec, 0);  // comment length
    zf::put_u16(rec, 0);  // disk number start
    zf::put_u16(rec, 0);  // internal attributes
    zf::put_u32(rec, zf::kExternalAttributesFile0644);
    zf::put_u32(rec, big_offset ? zf::k32BitMax : static_cast<uint32_t>(m.header_offset));
    rec += m.name;
    if (!extra.empty()) {
      zf::put_u16(rec, zf::kZip64ExtraId);
      zf::put_u16(rec, static_cast<uint16_t>(extra.size()));
      rec += extra;
    }
    if (auto st = emit(rec.data(), rec.size()); !st) return st;
  }
  const uint64_t cd_size = position() - cd_offset;
  const uint64_t count = members.size();

  rec.clear();
  // The full 16-bit or 32-bit value is itself the marker for zip64, so 65535 members already need
  // the larger records.
  bool zip64 = count >= zf::k16BitMax || cd_size >= zf::k32BitMax || cd_offset >= zf::k32BitMax;
  if (zip64) {
    const uint64_t zip64_end_offset = position();
    zf::put_u32(rec, zf::kZip64EndSignature);
    // The size leaves out the signature and the size field itself: 56 - 12 = 44.
    zf::put_u64(rec, zf::kZip64EndSize - 12);  // size of the rest of the record
    zf::put_u16(rec, zf::kVersionMadeBy);
    zf::put_u16(rec, zf::kVersionZip64);
    zf::put_u32(rec, 0);  // this disk
    zf::put_u32(rec, 0);  // disk of the central directory
    zf::put_u64(rec, count);
    zf::put_u64(rec, count);
    zf::put_u64(rec, cd_size);
    zf::put_u64(rec, cd_offset);
    // The locator must come right after the zip64 record and right before the end record, as that
    // is where readers look for it.
    zf::put_u32(rec, zf::kZip64LocatorSignature);
    zf::put_u32(rec, 0);  // disk of the zip64 end record
    zf::put_u64(rec, zip64_end_offset);
    zf::put_u32(rec, 1);  // total disks
  }
  uint16_t count16 = count >= zf::k16BitMax ? zf::k16BitMax : static_cast<uint16_t>(count);
  zf::put_u32(rec, zf::kEndSignature);
  zf::put_u16(rec, 0);
  zf::put_u16(rec, 0);
  zf::put_u16(rec, count16);
  zf::put_u16(rec, count16);
  zf::put_u32(rec, cd_size >= zf::k32BitMax ? zf::k32BitMax : static_cast<uint32_t>(cd_size));
  zf::put_u32(rec, cd_offset >= zf::k32BitMax ? zf::k32BitMax : static_cast<uint32_t>(cd_offset));
  zf::put_u16(rec, 0);  // comment length
  if (auto st = emit(rec.data(), rec.size()); !st) return st;
  // emit() may leave the last bytes in the buffer, so the archive is complete only after this
  // flush.
  return flush();
}

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
// Does not complete the archive: without finish(), buffered bytes are lost and no central
// directory is written.
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::string& path) {
  auto fd = UniqueFd::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return fail(std::move(fd.error()));
  auto impl = std::make_unique<Impl>();
  // The number is read before ownership moves away from the local handle.
  impl->fd = fd->get();
  impl->owned = std::move(*fd);
  impl->out.resize(kOutputBufferSize);
  return ZipWriter(std::move(impl));
}

// The descriptor must stay open until finish() and must allow writes at given offsets, which a
// pipe does not.
ZipWriter ZipWriter::over_fd(int fd) {
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->out.resize(kOutputBufferSize);
  return ZipWriter(std::move(impl));
}

// Counts buffered bytes, but not those the compressor still holds nor, before finish(), the
// central directory.
uint64_t ZipWriter::archive_size() const { return impl_->position(); }

Status ZipWriter::start_member(std::string_view name, ZipMemberOptions options) {
  Impl& w = *impl_;
  if (w.finished) fatal("zip writer used after finish");
  if (w.failed) return fail("Zip writer stopped after an earlier failure");
  // The previous member has to be closed first, because the new header's offset is taken from the
  // position after its last byte.
  if (w.member_open) {
    if (auto st = w.poisoned(w.finish_member()); !st) return st;
  }
  if (name.size() > zf::k16BitMax) return w.poisoned(fail("Zip member name is too long"));
  if (w.members.size() >= ZipReader::max_members) return w.poisoned(fail("Too many zip members"));
  if (w.names.contains(std::string(name))) return w.poisoned(fail("Duplicate zip member name"));

  Member m;
  m.name = std::string(name);
  m.method = options.method;
  // Plain ASCII names read the same in any zip reader, so only other names need the UTF-8 flag.
  m.flags = is_ascii(name) ? 0 : zf::kFlagUtf8Name;
  m.header_offset = w.position();

  if (options.method == ZipMethod::zstd) {
    if (!w.cctx) {
      w.cctx.reset(ZSTD_createCCtx());
      if (!w.cctx) return w.poisoned(fail(Error::os(ENOMEM)));
    } else {
      // The context is reused between members. Resetting the parameters too keeps the window set
      // for a level 22 member from carrying over to a level 3 one.
      ZSTD_CCtx_reset(w.cctx.get(), ZSTD_reset_session_and_parameters);
    }
    int level = std::clamp(options.level, ZSTD_minCLevel(), ZSTD_maxCLevel());
    size_t r = ZSTD_CCtx_setParameter(w.cctx.get(), ZSTD_c_compressionLevel, level);
    // The reader takes windows of at most 32 MiB; the "ultra" levels (20
    // and up) ask for more.
    constexpr int kMaxWindowLog = 25;
    if (!ZSTD_isError(r) && level >= 20) r = ZSTD_CCtx_setParameter(w.cctx.get(), ZSTD_c_windowLog, kMaxWindowLog);
    if (ZSTD_isError(r))
      return w.poisoned(fail(Error("Zstandard compression failed").with_cause(ZSTD_getErrorName(r))));
  }

  // CRC-32 and sizes are placeholders until finish_member patches them; the
  // 32-bit size fields point readers at the zip64 extra field.
  std::string h;
  zf::put_u32(h, zf::kLocalHeaderSignature);
  zf::put_u16(h, zf::kVersionZip64);
  zf::put_u16(h, m.flags);
  zf::put_u16(h, static_cast<uint16_t>(m.method));
  zf::put_u16(h, w.stamp.time);
  zf::put_u16(h, w.stamp.date);
  zf::put_u32(h, 0);
  zf::put_u32(h, zf::k32BitMax);
  zf::put_u32(h, zf::k32BitMax);
  zf::put_u16(h, static_cast<uint16_t>(name.size()));
  // 20 bytes: id and size take 4, the two 64-bit sizes 16. The field is there even for small
  // members, since the sizes are not known yet and there must be room to patch them.
  zf::put_u16(h, zf::kLocalZip64ExtraSize);
  h += name;
  zf::put_u16(h, zf::kZip64ExtraId);
  zf::put_u16(h, zf::kLocalZip64ExtraSize - 4);
  zf::put_u64(h, 0);
  zf::put_u64(h, 0);
  if (auto st = w.poisoned(w.emit(h.data(), h.size())); !st) return st;

  // The name is copied into the set before the member is moved into the list, and both happen only
  // once the header has been taken.
  w.names.insert(m.name);
  w.members.push_back(std::move(m));
  w.member_open = true;
  // Taken after the header was emitted, so the compressed size counts the data alone.
  w.data_start = w.position();
  return {};
}

Status ZipWriter::write(const void* data, size_t size) {
  Impl& w = *impl_;
  // Check the result of start_member() before writing: after a refused name no member is open, and
  // this ends in a fatal error rather than a returned one.
  if (w.finished || !w.member_open) fatal("zip writer: write without an open member");
  if (w.failed) return fail("Zip writer stopped after an earlier failure");
  if (size == 0) return {};
  Member& m = w.members.back();
  const auto* bytes = static_cast<const Bytef*>(data);
  // Checksum and size cover the data as given, before compression, which is what the reader
  // compares after decoding.
  m.crc = static_cast<uint32_t>(crc32_z(m.crc, bytes, size));
  m.uncompressed += size;
  if (m.method == ZipMethod::stored) return w.poisoned(w.emit(static_cast<const char*>(data), size));
  return w.poisoned(w.compress(ZSTD_inBuffer{data, size, 0}, ZSTD_e_continue));
}

Status ZipWriter::finish() {
  Impl& w = *impl_;
  if (w.finished) fatal("zip writer finished twice");
  if (w.failed) return fail("Zip writer stopped after an earlier failure");
  if (w.member_open) {
    if (auto st = w.poisoned(w.finish_member()); !st) return st;
  }
  if (auto st = w.poisoned(w.write_central_directory()); !st) return st;
  // Set only after the whole directory has been written; from here on, further calls to start,
  // write or finish are fatal.
  w.finished = true;
  // Closing can itself fail, so its status is passed on. A borrowed descriptor is left open.
  if (w.owned) return w.owned.close();
  return {};
}

}  // namespace qv
