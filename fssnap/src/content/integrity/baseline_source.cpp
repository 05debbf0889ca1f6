/*
 * Builds the identity under which a root is recorded: a volume id, an object id and, for a root
 * looked up on disk, its path. A folder is known by its inode number, an archive by its native
 * file id and, where there is one, its creation time. A second scheme digests the path's text
 * alone. Two sources can match only within one scheme and one volume.
 */
#include "fssnap/content/integrity/baseline_source.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/path_key.hpp"

namespace qv {

namespace {

// Lowest byte first whatever the machine's own order: 258 in 4 bytes gives 02 01 00 00. `bytes`
// must not exceed 8, as a shift by 64 or more is undefined.
std::string little_endian(uint64_t v, int bytes) {
  std::string out(static_cast<size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) out[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

Error content_error(const ContentReadError& e) {
  if (e.kind() == ContentReadError::Kind::Io && e.os_error() != 0) return Error::os(e.os_error());
  return Error(e.text(), e.kind() == ContentReadError::Kind::Io ? ErrorKind::io : ErrorKind::generic);
}

}  // namespace

bool BaselineSource::same_source(const BaselineSource& other, bool strict) const {
  if (volume_id != other.volume_id || scheme != other.scheme) return false;
  if (object_id == other.object_id) return true;
  // A folder that was deleted and made again can have a new inode; it still matches by its path
  // unless `strict`.
  return !strict && root == other.root;
}

Result<BaselineSource> baseline_source_for_root(const std::string& root_path, bool folder) {
  struct stat st {};
  // lstat doesn't follow a link at the end of the path, so the link itself is seen and refused
  // below.
  if (::lstat(root_path.c_str(), &st) != 0) return fail(Error::os(errno));
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) != folder) return fail("Integrity root type changed");

  BaselineSource source;
  source.volume_id = little_endian(st.st_dev, 8);
  std::vector<std::string_view> components = path_components(root_path);
  if (folder) {
    source.object_id = little_endian(st.st_ino, 8);
  } else {
    auto opened = open_native_source(root_path);
    if (!opened) return fail(content_error(opened.error()));
    const NativeSource& native = opened->source();
    source.object_id.assign(reinterpret_cast<const char*>(native.file_id.data()), native.file_id.size());
    if (native.created) {
      source.object_id += little_endian(static_cast<uint64_t>(native.created->seconds), 8);
      source.object_id += little_endian(native.created->nanos, 4);
    }
    if (components.empty() || components.back() == "/" || components.back() == "." || components.back() == "..")
      return fail("Archive root has no filename");
    // The archive's name goes in twice: /data/a.zip is stored as data/a.zip/a.zip.
    components.push_back(components.back());
  }
  // Relative to the file system's root: the leading "/" goes.
  std::string relative;
  for (std::string_view c : components) {
    if (c == "/") continue;
    if (!relative.empty()) relative += '/';
    relative += c;
  }
  auto root = stored_path_from_local(relative);
  if (!root) return fail(std::move(root.error()));
  source.root = std::move(*root);
  source.scheme = 1;
  return source;
}

// Asks the file system nothing, so it works for a root that is gone, but two spellings of one path
// give two identities.
BaselineSource path_source_identity(std::string_view root_path) {
  BaselineSource source;
  source.volume_id = std::string(1, '\0');
  const ContentDigest digest = blake3_digest(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(root_path.data()), root_path.size()));
  source.object_id.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  source.scheme = 0;
  return source;
}

}  // namespace qv
