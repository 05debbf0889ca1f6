/*
 * Places a snapshot file in its storage folder under a name that no earlier snapshot holds. The
 * folder is the caller's or the per-user default. It is created when absent and made absolute, the
 * writer callback fills a partial file there, and that file is then committed under stem plus
 * stamp. Callers build the stem separately with snapshot_file_stem.
 */
#include "fsutils/snapshot_storage.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "fsutils/partial_file.hpp"
#include "fsutils/unicode.hpp"
#include "path/snapshot_placement.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr size_t kStemLength = 40;

// On POSIX both categories carry errno values, so the number is kept; an error of another category
// keeps just its message.
Error from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return Error::os(ec.value());
  return Error(ec.message(), ErrorKind::io);
}

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

uint64_t unix_stamp_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned stamp.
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

// "/home/ann" becomes "_home_ann". The length limit is applied before the volume id is added, so a
// stem with an id can be longer than kStemLength.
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
    // A slash would split the file name into folders and a NUL would cut it short, so both become
    // "_".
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
  // Made absolute so that the returned path still names the file after a later change of working
  // directory.
  if (dir->is_relative()) {
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail(from_error_code(ec));
    *dir = cwd / *dir;
  }

  auto temp = PartialFile::create_in(dir->string(), snapshot_partial_prefix);
  if (!temp) return fail(std::move(temp.error()));
  if (auto written = write(temp->fd()); !written) return fail(std::move(written.error()));

  // Synced before the rename (commit_new), so that a crash never leaves a
  // final name over incomplete contents.
  fs::path target = *dir / fmt::format("{}_{}.fssz", stem, stamp);
  // The contents are written once and only the name is retried: "s_100.fssz", then "s_100-1.fssz",
  // then "s_100-2.fssz". An error other than EEXIST ends the loop.
  for (uint64_t counter = 1;; ++counter) {
    auto placed = temp->commit_new(target.string());
    if (placed) break;
    if (placed.error().os_error() != EEXIST) return fail(std::move(placed.error()));
    target = *dir / fmt::format("{}_{}-{}.fssz", stem, stamp, counter);
  }
  return target;
}

}  // namespace detail
}  // namespace qv
