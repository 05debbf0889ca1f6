/*
 * Reads file metadata without following a symlink in the last place, and opens regular files
 * together with their identity and stamp. The metadata calls go through query(), which prefers
 * statx and falls back to the older calls. Opening a source looks at the path, opens it, reads the
 * metadata again through the descriptor and compares the two, so a file that was swapped or
 * changed in between is reported as unstable. Within an open folder, open_regular_file leaves out
 * the second look.
 */
#include "fssnap/native_source.hpp"

#include "fsutils/long_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qv {
namespace {

constexpr unsigned kStatxMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME;

// Set once statx turns out to be missing (ENOSYS): lstat and fstat from then on.
std::atomic<bool> statx_missing{false};

// Nanoseconds must stay below a full second: 999,999,999 is kept and 1,000,000,000 gives no time.
std::optional<ContentTime> valid_time(int64_t seconds, uint64_t nanos) {
  if (nanos > 999'999'999) return std::nullopt;
  return ContentTime{seconds, static_cast<uint32_t>(nanos)};
}

PathMetadata metadata_of(const struct statx& st) {
  PathMetadata m;
  m.regular = S_ISREG(st.stx_mode);
  m.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  m.inode = st.stx_ino;
  m.size = st.stx_size;
  m.mtime = valid_time(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  m.change_time = ContentTime{st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec};
  // Not every file system records a birth time. The mask tells whether it was filled in; without
  // this test a missing one would pass for the start of 1970.
  if (st.stx_mask & STATX_BTIME) m.birth_time = valid_time(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  return m;
}

// This structure has no birth time on Linux, so that field is left unset.
PathMetadata metadata_of(const struct stat& st) {
  PathMetadata m;
  m.regular = S_ISREG(st.st_mode);
  m.device = st.st_dev;
  m.inode = st.st_ino;
  m.size = static_cast<uint64_t>(st.st_size);
  // The cast makes a negative nanosecond count a huge number, which valid_time then refuses.
  m.mtime = valid_time(st.st_mtim.tv_sec, static_cast<uint64_t>(st.st_mtim.tv_nsec));
  m.change_time = ContentTime{st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)};
  return m;
}

NativeSource source_of(const PathMetadata& m) {
  NativeSource s;
  s.volume = m.device;
  s.file_id = NativeSource::file_id_of_inode(m.inode);
  s.created = m.birth_time;
  s.stamp.logical_size = m.size;
  s.stamp.mtime = m.mtime;
  s.stamp.change_time = m.change_time;
  return s;
}

// statx on a path (relative to fd, or AT_FDCWD) or a descriptor (path ""), else the
// older call; the errno of a failure.
std::expected<PathMetadata, int> query(int fd, const char* path) {
  const bool by_fd = path[0] == '\0';
  // Relaxed order is enough, as the flag guards no other data: a thread that sees it late just
  // tries statx once more.
  if (!statx_missing.load(std::memory_order_relaxed)) {
    struct statx st {};
    if (::statx(fd, path, by_fd ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW, kStatxMask, &st) == 0) return metadata_of(st);
    // ENOSYS speaks of the call itself and leads to the fallback; other errors, such as ENOENT,
    // concern the file and are returned.
    if (errno != ENOSYS) return std::unexpected(errno);
    statx_missing.store(true, std::memory_order_relaxed);
  }
  struct stat st {};
  if ((by_fd ? ::fstat(fd, &st) : ::fstatat(fd, path, &st, AT_SYMLINK_NOFOLLOW)) != 0) return std::unexpected(errno);
  return metadata_of(st);
}

}  // namespace

NativeSourceFile::~NativeSourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

ContentResult<PathMetadata> read_path_metadata(const std::string& path) {
  auto m = query(AT_FDCWD, path.c_str());
  if (!m && m.error() == ENAMETOOLONG) {
    // Deeper than PATH_MAX: asked relative to its folder, opened piecewise.
    const size_t slash = path.rfind('/');
    // A path without a slash, or with its only slash at the front, has no folder part to split
    // off. Otherwise "/a/b/c" is asked as "c" relative to "/a/b".
    if (slash != std::string::npos && slash > 0) {
      const int dir = open_path(path.substr(0, slash), O_PATH | O_DIRECTORY);
      if (dir < 0) return std::unexpected(ContentReadError::io(errno));
      // The error is already stored in m when the descriptor is closed, so close cannot overwrite
      // it.
      m = query(dir, path.c_str() + slash + 1);
      ::close(dir);
    }
  }
  if (!m) return std::unexpected(ContentReadError::io(m.error()));
  return *m;
}

// A negative folder descriptor means that the whole path is used; otherwise the name is looked up
// in the open folder.
ContentResult<PathMetadata> read_path_metadata(const PathAt& at) {
  if (at.folder < 0) return read_path_metadata(*at.path);
  auto m = query(at.folder, at.name);
  if (!m) return std::unexpected(ContentReadError::io(m.error()));
  return *m;
}

ContentResult<NativeSource> read_native_source(int fd) {
  auto m = query(fd, "");
  if (!m) return std::unexpected(ContentReadError::io(m.error()));
  if (!m->regular) return std::unexpected(ContentReadError::unsupported());
  return source_of(*m);
}

// Size and mtime can be equal for two different files, so device, inode, change time and birth
// time must agree as well. A source without a change time does not match at all.
bool metadata_matches_source(const PathMetadata& m, const NativeSource& source) {
  return m.regular && m.device == source.volume && m.inode == source.inode() &&
         m.size == source.stamp.logical_size && m.mtime == source.stamp.mtime && source.stamp.change_time &&
         m.change_time == *source.stamp.change_time && m.birth_time == source.created;
}

ContentResult<NativeSourceFile> open_native_source(const std::string& path) {
  return open_native_source(PathAt::whole(path));
}

namespace {

// The path check and the open of open_native_source: the descriptor and
// the metadata the path showed before it was opened.
ContentResult<std::pair<NativeSourceFile, PathMetadata>> check_and_open(const PathAt& at) {
  auto by_path = read_path_metadata(at);
  if (!by_path) return std::unexpected(std::move(by_path.error()));
  if (!by_path->regular) return std::unexpected(ContentReadError::unsupported());
  // The path may have changed since the check: O_NOFOLLOW makes the open fail on a symlink, and
  // O_NONBLOCK keeps it from waiting for a writer if a FIFO is there now.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  int fd = -1;
  // In the folder branch, an open interrupted by a signal (EINTR) is tried again.
  if (at.folder < 0)
    fd = open_path(*at.path, kFlags);
  else
    do fd = ::openat(at.folder, at.name, kFlags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(ContentReadError::io(errno));
  // The descriptor gets its owner at once, so that it is closed if a caller returns early. The
  // empty source is a placeholder; both callers build their result with a real one.
  return std::pair<NativeSourceFile, PathMetadata>(NativeSourceFile(fd, NativeSource{}), *by_path);
}

}  // namespace

ContentResult<NativeSourceFile> open_native_source(const PathAt& at) {
  auto opened = check_and_open(at);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto& [file, by_path] = *opened;
  auto source = read_native_source(file.fd());
  if (!source) return std::unexpected(std::move(source.error()));
  if (!metadata_matches_source(by_path, *source)) return std::unexpected(ContentReadError::unstable());
  // release() hands the descriptor over, so that the returned file alone closes it.
  return NativeSourceFile(file.release(), std::move(*source));
}

// With an open folder this saves one metadata call per file: the source describes what the path
// showed just before the open. A caller that needs the comparison uses open_native_source.
ContentResult<NativeSourceFile> open_regular_file(const PathAt& at) {
  if (at.folder < 0) return open_native_source(at);
  auto opened = check_and_open(at);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto& [file, by_path] = *opened;
  return NativeSourceFile(file.release(), source_of(by_path));
}

// The file is really opened, so success also means that it could be opened for reading. The
// descriptor is closed again on return.
ContentResult<NativeSource> stat_native_source(const std::string& path) {
  auto opened = open_native_source(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return opened->source();
}

}  // namespace qv
