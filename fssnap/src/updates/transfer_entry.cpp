/*
 * Reads one path from disk into the TransferEntry that is later inserted into open snapshots. The
 * name is checked before the disk is touched; folders are filled in directly, while files and
 * links go through a ScanBatch so that they get the same record as in a scan. Other file types end
 * in an error.
 */
#include "fssnap/transfer_entry.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fssnap/folder_listing.hpp"
#include "fssnap/scan_batch.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

Result<TransferEntry> read_transfer_entry(std::string_view path) {
  // "/a/b//" yields the name "b". "/" keeps its slash, yields an empty name and is refused below.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/" || !is_storable_name(name))
    return fail("Snapshot names require valid Unicode");

  const std::string p(path);
  struct stat st {};
  // lstat describes a link itself, not its target, so a link becomes an entry of its own.
  if (::lstat(p.c_str(), &st) != 0) return fail(Error::os(errno));

  TransferEntry entry;
  switch (st.st_mode & S_IFMT) {
    case S_IFDIR:
      entry.name = std::string(name);
      entry.folder = true;
      entry.flags = flag::FOLDER | (name.front() == '.' ? flag::HIDDEN_NAME : 0);
      return entry;
    case S_IFREG:
    case S_IFLNK: {
      // The folder listing's own rules for a file's record and flags.
      ScanBatch batch;
      batch.push_file(std::string(name), st);
      FileRecord& f = batch.files.front();
      entry.name = std::move(f.name);
      entry.flags = f.flags;
      entry.size = f.size;
      entry.time = f.time;
      entry.allocated = f.allocated;
      // A record without a link count stands for a single link.
      entry.link_count = f.link_count.value_or(1);
      return entry;
    }
    // These known special types fail without a log line; only an unknown type is logged as well.
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
    case S_IFSOCK:
      break;
    default:
      emit_task_log(task_log_level::warning, std::nullopt, "Skipped: {} (unsupported file type)", path);
      break;
  }
  return fail(fmt::format("Unsupported transfer entry: {}", path));
}

}  // namespace qv
