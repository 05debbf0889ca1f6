#pragma once
// The title of a snapshot on its task card: "Name (path)" when the snapshot
// has a display name (its volume's label) that says something the path
// does not, else the path alone.

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// `name` is trimmed of Unicode white space; an empty result, or one equal
// to the path's text, gives the path's text (invalid UTF-8 replaced).
std::string snapshot_task_title(std::optional<std::string_view> name, std::string_view path);

// A card's label for a path: its absolute form as text (invalid UTF-8
// replaced), or the path as given when it cannot be made absolute (empty).
std::string absolute_path_label(std::string_view path);

}  // namespace qv
