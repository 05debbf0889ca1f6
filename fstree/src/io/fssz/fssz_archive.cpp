/*
 * Opens a snapshot file as a zip archive with error messages that name the path, and decides from
 * the text of a path alone whether it names a snapshot file.
 */
#include "io/fssz/fssz_archive.hpp"

#include "fsutils/regular_file.hpp"

namespace qv {

Result<ZipReader> open_fssz_archive(std::string_view path) {
  auto fd = open_regular_file(path);
  if (!fd) {
    // Not a regular file (a failed system call, missing file included, gets the context).
    if (fd.error().kind() != ErrorKind::io && fd.error().kind() != ErrorKind::not_found)
      return fail(std::move(fd.error()));
    return fail(Error("Failed to open FSSZ file: " + std::string(path)).with_cause(std::move(fd.error())));
  }
  // The descriptor moves into the reader, so it is not closed separately here.
  auto zip = ZipReader::open(std::move(*fd));
  if (!zip)
    return fail(Error("Failed to read FSSZ zip archive: " + std::string(path)).with_cause(std::move(zip.error())));
  return zip;
}

bool has_fssz_extension(std::string_view path) {
  // Trailing separators and "." components name the folder before them.
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Only the "." is removed; the next round strips the separator before it. "a.fssz/./" becomes
    // "a.fssz/.", then "a.fssz/", then "a.fssz". A lone "." leaves nothing and is no file name.
    if (path == "." || (path.size() >= 2 && path.substr(path.size() - 2) == "/.")) {
      path.remove_suffix(1);
      if (path.empty()) return false;
      continue;
    }
    break;
  }
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return false;
  size_t dot = name.rfind('.');
  // A leading dot starts a hidden name rather than an extension, so ".fssz" does not count while
  // "a.fssz" does.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  static constexpr std::string_view kExt = "fssz";
  if (ext.size() != kExt.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

}  // namespace qv
