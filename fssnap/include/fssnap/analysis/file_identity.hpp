#pragma once
// FileIdentity: one way of naming a physical file, so that the several
// appearances of one file (hard links, the same file in two open
// snapshots, one file under two paths) count once among duplicates.
//
// A path identity is a full path, compared component by component (so
// "a//b/", "a/./b" and "a/b" are one path; a leading "./" and ".." stay),
// plus the archive entry index when the node is an archive member. A native
// identity is the volume, file id and birth time of a NativeSource; its
// content stamp takes no part. Plain values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <absl/hash/hash.h>

#include "fstree/native_source.hpp"

namespace qv {

class FileIdentity {
 public:
  struct Path {
    std::string components;  // the path in its component form (path_components)
    std::optional<uint64_t> archive_entry;
    bool operator==(const Path&) const = default;
  };
  struct Native {
    uint64_t volume = 0;
    std::array<uint8_t, 16> file_id{};
    std::optional<ContentTime> created;
    bool operator==(const Native&) const = default;
  };

  static FileIdentity of_path(std::string_view path, std::optional<uint64_t> archive_entry);
  // The same identity; a path already in its component form is kept as it is.
  static FileIdentity of_owned_path(std::string&& path, std::optional<uint64_t> archive_entry);
  static FileIdentity of_native(const NativeSource& source);

  const std::variant<Path, Native>& value() const { return value_; }
  bool operator==(const FileIdentity&) const = default;

  template <class H>
  friend H AbslHashValue(H h, const FileIdentity& id) {
    if (const Path* p = std::get_if<Path>(&id.value_)) return H::combine(std::move(h), 0, p->components, p->archive_entry);
    const Native& n = std::get<Native>(id.value_);
    h = H::combine(std::move(h), 1, n.volume, n.file_id, n.created.has_value());
    if (n.created) h = H::combine(std::move(h), n.created->seconds, n.created->nanos);
    return h;
  }

 private:
  explicit FileIdentity(std::variant<Path, Native> value) : value_(std::move(value)) {}
  std::variant<Path, Native> value_;
};

// The path rewritten so that two paths with the same components give the
// same text: "/" first when absolute, then the components joined by "/",
// without empty components and without "." other than a leading one.
std::string path_components(std::string_view path);

}  // namespace qv
