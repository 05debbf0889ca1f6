#include "fsutils/snapshot_storage.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>

#include "fsutils/unicode.hpp"
#include "path/snapshot_placement.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kStemLength = 40;
constexpr uint32_t kTemporaryAttempts = 65536;

Error from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return Error::os(ec.value());
  return Error(ec.message(), ErrorKind::io);
}

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string random_suffix() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out(6, '\0');
  for (char& c : out) c = alphabet[pick(engine)];
  return out;
}

// An open temporary file that is removed unless it was placed.
class TemporaryFile {
 public:
  TemporaryFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  void mark_placed() { placed_ = true; }

 private:
  int fd_;
  fs::path path_;
  bool placed_ = false;
};

Result<std::unique_ptr<TemporaryFile>> create_temporary(const fs::path& folder) {
  for (uint32_t attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    fs::path path = folder / (std::string(snapshot_partial_prefix) + random_suffix());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_unique<TemporaryFile>(fd, std::move(path));
    if (errno != EEXIST) return fail(Error::os(errno));
  }
  return fail(Error("too many temporary files exist", ErrorKind::io).with_cause(folder.string()));
}

// Renames without replacing an existing target. Returns 0 or an errno value;
// EEXIST means the target is taken.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // File systems without the flag: a hard link refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

uint64_t unix_stamp_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

}  // namespace

std::optional<fs::path> default_snapshot_dir() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME")) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "Quorvan" / "snapshots";
}

Result<fs::path> snapshot_storage_dir(const std::optional<fs::path>& folder) {
  if (folder) return *folder;
  if (auto dir = default_snapshot_dir()) return *dir;
  return fail("Failed to locate snapshot storage directory");
}

std::string snapshot_file_stem(std::string_view root_path, std::optional<std::string_view> volume_id) {
  std::string stem;
  stem.reserve(root_path.size());
  size_t pos = 0;
  // One "_" per character; an ill-formed sequence decodes as one U+FFFD.
  while (pos < root_path.size()) {
    char32_t c = unicode::decode_one(root_path, pos);
    stem.push_back(is_ascii_alnum(c) ? static_cast<char>(c) : '_');
  }
  if (stem.empty()) stem = "root";
  // The end of the path holds the folder's own name, so keep that part.
  if (stem.size() > kStemLength) stem.erase(0, stem.size() - kStemLength);
  if (volume_id) {
    stem.push_back('_');
    size_t start = stem.size();
    stem.append(*volume_id);
    for (size_t i = start; i < stem.size(); ++i)
      if (stem[i] == '/' || stem[i] == '\0') stem[i] = '_';
    if (stem.size() > start && stem[start] == '.') stem[start] = '_';
  }
  return stem;
}

Result<fs::path> place_snapshot_file(const std::optional<fs::path>& folder, std::string_view stem,
                                     const SnapshotFileWriter& write) {
  return detail::place_snapshot_file_stamped(folder, stem, write, unix_stamp_now());
}

namespace detail {

Result<fs::path> place_snapshot_file_stamped(const std::optional<fs::path>& folder, std::string_view stem,
                                             const SnapshotFileWriter& write, uint64_t stamp) {
  auto dir = snapshot_storage_dir(folder);
  if (!dir) return fail(std::move(dir.error()));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(from_error_code(ec));
  if (dir->is_relative()) {
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail(from_error_code(ec));
    *dir = cwd / *dir;
  }

  auto temp = create_temporary(*dir);
  if (!temp) return fail(std::move(temp.error()));
  if (auto written = write((*temp)->fd()); !written) return fail(std::move(written.error()));

  fs::path target = *dir / fmt::format("{}_{}.fssz", stem, stamp);
  for (uint64_t counter = 1;; ++counter) {
    int err = rename_no_replace((*temp)->path(), target);
    if (err == 0) break;
    if (err != EEXIST) return fail(Error::os(err));
    target = *dir / fmt::format("{}_{}-{}.fssz", stem, stamp, counter);
  }
  (*temp)->mark_placed();
  return target;
}

}  // namespace detail
}  // namespace qv
