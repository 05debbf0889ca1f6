#include "fsutils/partial_file.hpp"

#include "fsutils/debug_string.hpp"
#include "fsutils/log.hpp"
#include "fsutils/random_source.hpp"
#include "fsutils/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qv {

namespace {

constexpr size_t kSuffixLength = 6;
// Each try has a chance of 1 in 62^6 to meet an existing name: running out
// means something keeps creating names, not bad luck.
constexpr uint32_t kCreateAttempts = 65536;

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

int rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // File systems without RENAME_NOREPLACE: link() refuses an existing name
  // just as atomically.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

// Only a regular file is ever replaced; a device node, FIFO, socket or
// folder standing at the target stays as it is.
Status replaceable_target(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return fail(not_a_regular_file(target));
  return {};
}

}  // namespace

Result<PartialFile> PartialFile::create_in(std::string_view folder, std::string_view prefix, mode_t mode) {
  const std::string dir = folder.empty() ? std::string(".") : std::string(folder);
  for (uint32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto suffix = random_alphanumeric(kSuffixLength);
    if (!suffix) return fail(std::move(suffix.error()));
    std::string path = join(dir, std::string(prefix) + *suffix);
    auto fd = UniqueFd::open(path, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd) return PartialFile(dir, std::move(path), std::move(*fd));
    if (fd.error().os_error() != EEXIST) return fail(std::move(fd.error()));
  }
  return fail(Error("too many temporary files exist", ErrorKind::io).with_cause(dir));
}

Result<PartialFile> PartialFile::create_beside(std::string_view target_path, std::string_view prefix, mode_t mode) {
  size_t slash = target_path.rfind('/');
  if (slash == std::string_view::npos) return create_in(".", prefix, mode);
  return create_in(slash == 0 ? std::string_view("/") : target_path.substr(0, slash), prefix, mode);
}

PartialFile::PartialFile(PartialFile&& o) noexcept
    : folder_(std::move(o.folder_)),
      path_(std::move(o.path_)),
      fd_(std::move(o.fd_)),
      closed_(o.closed_),
      committed_(o.committed_) {
  o.committed_ = true;  // the moved-from object no longer owns the file
}

PartialFile& PartialFile::operator=(PartialFile&& o) noexcept {
  if (this != &o) {
    discard();
    folder_ = std::move(o.folder_);
    path_ = std::move(o.path_);
    fd_ = std::move(o.fd_);
    closed_ = o.closed_;
    committed_ = o.committed_;
    o.committed_ = true;
  }
  return *this;
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
  if (committed_) return;
  committed_ = true;
  fd_ = UniqueFd();
  ::unlink(path_.c_str());
}

Status PartialFile::sync_and_close() {
  if (closed_) return {};
  for (;;) {
    if (::fsync(fd_.get()) == 0) break;
    if (errno != EINTR) return fail(Error::from_errno("Failed to sync " + path_, errno));
  }
  if (auto st = fd_.close(); !st) return fail(std::move(st.error()).context("Failed to close " + path_));
  closed_ = true;
  return {};
}

Status PartialFile::rename_onto(const std::string& target, bool replace) {
  if (committed_) fatal("PartialFile committed twice");
  int rc = replace ? ::rename(path_.c_str(), target.c_str()) : rename_no_replace(path_.c_str(), target.c_str());
  if (rc != 0) return fail(Error::os(errno));
  committed_ = true;
  return {};
}

Status PartialFile::finish(std::string_view target_path, bool replace) {
  if (committed_) fatal("PartialFile committed twice");
  if (auto st = sync_and_close(); !st) return st;
  const std::string target(target_path);
  if (replace)
    if (auto replaceable = replaceable_target(target); !replaceable) return replaceable;
  if (auto moved = rename_onto(target, replace); !moved)
    return fail(std::move(moved.error()).context("Failed to move " + path_ + " to " + target));

  // The rename is durable only once the folder's entry is on disk. The file
  // is already in place, so a failure here is reported to the log, not to
  // the caller, who would otherwise retry a save that happened.
  if (auto synced = sync_folder(); !synced)
    log::warn("fsutils", "could not sync folder {} after writing {}: {}", folder_, target, synced.error().display());
  return {};
}

Status PartialFile::commit(std::string_view target_path) { return finish(target_path, true); }
Status PartialFile::commit_new(std::string_view target_path) { return finish(target_path, false); }

Status PartialFile::write_all(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno, " at path " + debug_quoted(path_)));
    }
    // A regular file returns 0 only for a zero-length request.
    done += static_cast<size_t>(n);
  }
  return {};
}

Status PartialFile::seek(uint64_t offset) {
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail(Error::os(errno, " at path " + debug_quoted(path_)));
  return {};
}

Status PartialFile::sync() {
  for (;;) {
    if (::fsync(fd_.get()) == 0) return {};
    if (errno != EINTR) return fail(Error::os(errno));
  }
}

Status PartialFile::place(std::string_view target_path, bool replace) {
  const std::string target(target_path);
  if (replace)
    if (auto replaceable = replaceable_target(target); !replaceable) return replaceable;
  if (!closed_) {
    if (auto st = fd_.close(); !st) return st;
    closed_ = true;
  }
  return rename_onto(target, replace);
}

Status PartialFile::sync_folder() const {
  auto dir = UniqueFd::open(folder_, O_RDONLY | O_DIRECTORY);
  if (!dir) return fail(std::move(dir.error()));
  for (;;) {
    if (::fsync(dir->get()) == 0) break;
    if (errno != EINTR) return fail(Error::os(errno));
  }
  return dir->close();
}

}  // namespace qv
