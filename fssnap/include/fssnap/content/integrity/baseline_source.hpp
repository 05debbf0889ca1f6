#pragma once
// BaselineSource: the identity of an integrity root, a folder or an archive
// file whose members are its streams. It names the root independently of
// its path where the file system allows (device and inode, or the archive's
// file identity), and remembers the path as well.
//
//   volume_id  8 bytes: the root's device number, little-endian
//   object_id  folder: its inode number, 8 bytes little-endian; archive:
//              the 16-byte file_id of its NativeSource, then its creation
//              time's seconds (8 bytes, signed) and nanoseconds (4 bytes)
//              when it has one (16 or 28 bytes)
//   root       the absolute path without its leading "/" (an archive's file
//              name appended once more: /data/a.zip gives data, a.zip, a.zip)
//   scheme     1 when read from the file system, 0 for path_source_identity
//
// Plain values; the functions may run on any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "fssnap/content/integrity/stored_path.hpp"
#include "fsutils/error.hpp"

namespace qv {

struct BaselineSource {
  std::string volume_id;  // bytes
  std::string object_id;  // bytes
  StoredPath root;
  uint32_t scheme = 1;

  // Every field equal (root component by component).
  bool operator==(const BaselineSource&) const = default;

  // Whether `other` is the same root: equal volume_id and scheme, and then
  // equal object_id, or (unless `strict`) equal root paths. Folder roots
  // compare strictly (the very same folder); an archive root is the same
  // file wherever it now lies on the volume, or any file at its path there.
  bool same_source(const BaselineSource& other, bool strict) const;

  // A baseline needs both identity byte strings.
  bool has_identity() const { return !volume_id.empty() && !object_id.empty(); }
};

// The root's current identity. `folder` says which kind of root is
// expected. Reads the root's own status (a final symbolic link is not
// followed); an archive root is opened as a content source to read its
// NativeSource. Errors: the system's error of the status read or of
// opening the archive, unchanged (a missing root has kind not_found);
// "Integrity root type changed" for a symbolic link or the other kind of
// entry; "Archive root has no filename" when the archive path ends in ".."
// or the root; "Expected a relative normal path" when the path holds "..".
Result<BaselineSource> baseline_source_for_root(const std::string& root_path, bool folder);

// The stand-in identity of a root whose native identity is not available:
// volume_id one zero byte, object_id the BLAKE3-256 digest of the path's
// bytes, an empty root, scheme 0.
BaselineSource path_source_identity(std::string_view root_path);

}  // namespace qv
