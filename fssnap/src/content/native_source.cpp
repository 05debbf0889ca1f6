#include "fssnap/native_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv {
namespace {

constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

Error io_error(int errnum) {
  Error e = Error::os(errnum);
  return Error(fmt::format("{} (os error {})", e.text(), errnum), ErrorKind::io);
}

Error unsupported() { return Error("unsupported file type or nonresident content"); }

std::optional<ContentTime> valid_time(const struct statx_timestamp& t) {
  if (t.tv_nsec > 999'999'999) return std::nullopt;
  return ContentTime{t.tv_sec, t.tv_nsec};
}

std::optional<ContentTime> birth_time(const struct statx& st) {
  if (!(st.stx_mask & STATX_BTIME)) return std::nullopt;
  return valid_time(st.stx_btime);
}

NativeSource source_of(const struct statx& st) {
  NativeSource s;
  s.volume = makedev(st.stx_dev_major, st.stx_dev_minor);
  uint64_t ino = st.stx_ino;
  for (size_t i = 0; i < 8; ++i) s.file_id[i] = static_cast<uint8_t>(ino >> (8 * i));
  s.created = birth_time(st);
  s.stamp.logical_size = st.stx_size;
  s.stamp.mtime = valid_time(st.stx_mtime);
  s.stamp.change_time = ContentTime{st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec};
  return s;
}

// Whether metadata read through the path describes the file version opened.
bool metadata_matches_source(const struct statx& st, const NativeSource& source) {
  if (!S_ISREG(st.stx_mode)) return false;
  NativeSource seen = source_of(st);
  return seen.volume == source.volume && std::memcmp(seen.file_id.data(), source.file_id.data(), 8) == 0 &&
         seen.stamp.logical_size == source.stamp.logical_size && seen.stamp.mtime == source.stamp.mtime &&
         source.stamp.change_time && seen.stamp.change_time == source.stamp.change_time &&
         seen.created == source.created;
}

}  // namespace

NativeSourceFile::~NativeSourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<NativeSourceFile> open_native_source(const std::string& path) {
  struct statx by_path {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &by_path) != 0) return fail(io_error(errno));
  if (!S_ISREG(by_path.stx_mode)) return fail(unsupported());
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(io_error(errno));
  struct statx by_fd {};
  if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &by_fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(io_error(err));
  }
  if (!S_ISREG(by_fd.stx_mode)) {
    ::close(fd);
    return fail(unsupported());
  }
  NativeSource source = source_of(by_fd);
  if (!metadata_matches_source(by_path, source)) {
    ::close(fd);
    return fail(Error("file changed during the read"));
  }
  return NativeSourceFile(fd, std::move(source));
}

Result<NativeSource> stat_native_source(const std::string& path) {
  auto opened = open_native_source(path);
  if (!opened) return fail(std::move(opened.error()));
  return opened->source();
}

}  // namespace qv
