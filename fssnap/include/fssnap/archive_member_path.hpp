#pragma once
// Member paths: how the path an archive stores for an entry becomes the
// place of a member below its archive node (or below an extraction
// folder), and the member times the archive stores.
//
// An archive is untrusted input: a stored path may try to leave the
// archive ("../x", "/etc/passwd") or hold a name no folder can. Such paths
// are refused; a refused entry is kept as a failed node under a display
// name that is one harmless path component, so nothing built from an
// archive's subtree ever points outside it. Pure functions; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// The components of a stored member path, or none when it is refused:
// "\" counts as "/", trailing separators mark a folder and are dropped,
// empty and "." components vanish. Refused: an empty result, a path
// starting with "/", a ".." component, no component left, and a component
// a snapshot cannot store as a name (not valid UTF-8, a NUL or line feed,
// a trailing carriage return).
// "a\b\" gives {a, b}; "./a//b/" gives {a, b}; "a/../b", "/etc/x", "", "./"
// and "///" are refused.
std::optional<std::vector<std::string>> normalize_member_path(std::string_view raw_name);
// As above for an archive scan: a component a snapshot cannot store as a
// name (not valid UTF-8, a line feed, a trailing carriage return) is kept
// under its display name (fstree/replaced_name.hpp) and its index goes
// into `replaced` (cleared first); its member keeps its size. A NUL or a
// ".." component still refuses the path.
std::optional<std::vector<std::string>> normalize_member_path(std::string_view raw_name,
                                                              std::vector<uint32_t>& replaced);

// Whether the entry names the archive itself ("./", ".", ".\"), as tar
// and cpio archives made from "." begin: such an entry is no member and
// nothing is wrong with it, so the scan passes over it.
bool is_archive_root_entry(std::string_view raw_name);

// Whether the stored name marks a folder entry (ends with "/" or "\").
bool is_folder_entry_name(std::string_view raw_name);

// The name under which a refused entry is shown: one path component that
// is never empty, ".", ".." or absolute: the text with invalid UTF-8
// replaced, every "/", "\" and control character turned into "_", and a
// name of dots only written with underscores ("../x" -> ".._x", ".." -> "__").
std::string refused_member_display_name(std::string_view raw_name);
// The error text of a refused entry: "Invalid archive entry path: " and the
// stored name, with control characters and bytes that are not UTF-8
// written as escapes ("\n", "\xff").
std::string refused_member_error_text(std::string_view raw_name);

// Seconds since 1970-01-01 UTC of a packed DOS date and time, taken as UTC
// without range checks on its fields (0 gives 1979-11-30 00:00:00).
int64_t dos_time_to_unix(uint32_t dos);

// A member path selected for extraction, as a snapshot of the archive
// shows it: its components joined with "/" ("" for the whole archive) and
// the positions of the components that are display names (their stored
// names were replaced, see normalize_member_path), ascending.
struct SelectedMember {
  std::string path;
  std::vector<uint32_t> replaced = {};
  auto operator<=>(const SelectedMember&) const = default;
};

// Where an extracted entry goes: the longest selected prefix of its
// components maps to a folder, and the remaining components are appended
// to it. Names a snapshot cannot store are written under their display
// names. A prefix matches only where the entry's names were replaced at
// the same positions, so that an entry literally named with U+FFFD is never
// taken for one whose name was replaced, nor the other way round. None when
// no selected prefix covers the entry or its path is refused (absolute,
// "..", a NUL, nothing left).
struct MemberDestination {
  std::string path;
  bool folder = false;      // the stored name marks a folder entry
  SelectedMember selected;  // the prefix that matched
};
std::optional<MemberDestination> map_member_destination(std::string_view raw_name,
                                                        const std::map<SelectedMember, std::string>& selected);

}  // namespace qv
