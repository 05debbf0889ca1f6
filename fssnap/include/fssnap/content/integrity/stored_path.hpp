#pragma once
// Paths inside integrity documents. A document outlives the machine that
// wrote it, so a path is never a local path string: it is a StoredPath, a
// list of components that each record how their name was encoded, always
// relative (the empty list names the root itself). A StreamPath names what
// an entry is about: a file below the root, or a member inside an archive.
//
// Names made here on Linux are Text (valid UTF-8 without ':' or '\') or
// Unix (raw bytes); Windows components only arrive in documents written
// elsewhere, and cannot be made local here.
//
// Plain values and pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

// Stored variant index of a component.
enum class StoredPathFlavor : uint8_t { Text = 0, Unix = 1, Windows = 2 };

struct StoredPathComponent {
  StoredPathFlavor flavor = StoredPathFlavor::Text;
  // Text: UTF-8; Unix: the name's bytes; Windows: the UTF-16 code units,
  // two bytes each, little-endian. Equality compares flavour and bytes.
  std::string bytes;

  static StoredPathComponent text(std::string_view name) { return {StoredPathFlavor::Text, std::string(name)}; }
  static StoredPathComponent unix_bytes(std::string_view name) { return {StoredPathFlavor::Unix, std::string(name)}; }
  static StoredPathComponent windows(const std::vector<uint16_t>& units);
  // A Windows component's code units (empty for the other flavours' meaning).
  std::vector<uint16_t> units() const;

  bool operator==(const StoredPathComponent&) const = default;
};

struct StoredPath {
  std::vector<StoredPathComponent> components;
  bool empty() const { return components.empty(); }
  bool operator==(const StoredPath&) const = default;

  // Text components, one per name (tests and callers that know their names are portable).
  static StoredPath of_texts(std::initializer_list<std::string_view> names);
};

struct StreamPath {
  // Stored variant index.
  enum class Kind : uint8_t { File = 0, ArchiveMember = 1 };
  Kind kind = Kind::File;
  // File: the file below the root. ArchiveMember: the archive file below
  // the root (empty when the root is the archive itself).
  StoredPath path;
  uint64_t index = 0;  // ArchiveMember: position in the archive's entry list
  std::string name;    // ArchiveMember: the member's name inside the archive

  static StreamPath file(StoredPath path) { return {Kind::File, std::move(path), 0, {}}; }
  static StreamPath member(StoredPath archive, uint64_t index, std::string name) {
    return {Kind::ArchiveMember, std::move(archive), index, std::move(name)};
  }
  // Same variant and the same fields (a File's unused fields are always empty).
  bool operator==(const StreamPath&) const = default;

  template <class H>
  friend H AbslHashValue(H h, const StreamPath& s) {
    h = H::combine(std::move(h), s.kind, s.index, s.name, s.path.components.size());
    for (const StoredPathComponent& c : s.path.components) h = H::combine(std::move(h), c.flavor, c.bytes);
    return h;
  }
};

// The component rules: no empty component, none that is exactly "." or
// "..", no NUL, '/' or '\' in a Text name, no 0 or '/' byte in a Unix name,
// no unit 0, '/', ':' or '\' in a Windows name. Fails with "Invalid baseline
// path component" at the first component that breaks one.
Status check_stored_path(const StoredPath& path);

// The relative local path (components joined with '/'; "" for the empty
// path) for joining to a root folder. Fails with "Invalid baseline path
// component" (the rules above), "Filename cannot be represented on this
// platform" (a Windows component) or "Invalid local path component". The
// only way from a stored path to a local one: its result never leaves the
// folder it is joined to.
Result<std::string> stored_path_to_local(const StoredPath& path);

// The stored form of a relative local path: repeated separators and "."
// between names collapse; a root, a leading "." or a ".." fails with
// "Expected a relative normal path". Valid UTF-8 names without ':' or '\'
// become Text, all others Unix.
Result<StoredPath> stored_path_from_local(std::string_view relative_path);

// The local relative path with ill-formed UTF-8 replaced by U+FFFD; for a
// path with no local form the component list, e.g.
// [Text("a"), Unix([97, 92]), Windows([99, 58])]. Never fails.
std::string stored_path_text(const StoredPath& path);

// stored_path_text of a File's path; "{archive} / {name} [entry {index}]"
// for a member. Never fails.
std::string stream_text(const StreamPath& stream);

// The text of one local path component: "/", "." and ".." as they are; a
// name with ill-formed UTF-8 replaced by U+FFFD and, unless ASCII, in
// normalisation form C.
std::string component_text(std::string_view component);

// Whether an existing attachment of `attached` survives attaching a
// baseline to `new_root` (optionally replacing `other_root`'s attachment):
// false when `attached` is the new root or the other root as a path (bytes
// equal, else component by component).
bool attachment_unaffected(std::string_view new_root, std::string_view attached, const std::string* other_root);

}  // namespace qv
