/*
 * Chooses the short text and icon that stand for a location. A path that is the given drive's own
 * path gets the drive's label, or the drive's path when the label is blank, with a drive icon. Any
 * other path gets its last component and the path icon.
 */
#include "fstree/location_label.hpp"

#include <vector>

#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// The last component of a Unix path, "" when the path ends in the root,
// "." or ".." (no name to show). Empty components and "." after the first
// component are not components.
std::string_view last_name(std::string_view path) {
  std::string_view last;
  bool first = true;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    last = "/";
    first = false;
    pos = 1;
  }
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(pos, slash - pos);
    // A leading "." is taken so that "./" ends up as "no name" below, while "a/./" still gives
    // "a".
    if (!c.empty() && (c != "." || first)) last = c;
    if (!c.empty()) first = false;
    pos = slash + 1;
  }
  if (last == "/" || last == "." || last == "..") return {};
  return last;
}

}  // namespace

LocationLabel location_label(std::string_view path, const std::optional<DriveInfo>& drive) {
  LocationLabel label;
  if (drive && same_path(path, drive->path)) {
    std::string_view name = unicode::trim_white_space(drive->label);
    if (!name.empty()) {
      label.text = std::string(name);
    } else {
      std::string full = unicode::to_lossy(drive->path);
      std::string_view trimmed = full;
      while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
      // "/" trims to nothing and is shown in full, while "/mnt/usb/" becomes "/mnt/usb".
      label.text = trimmed.empty() || trimmed == "/System/Volumes/Data" ? full : std::string(trimmed);
    }
    label.icon = drive->is_removable ? LocationLabel::kRemovableDriveIcon : LocationLabel::kDriveIcon;
    return label;
  }
  std::string_view name = last_name(path);
  // Paths without a name at the end, such as "/" or "a/..", are shown whole.
  label.text = unicode::to_lossy(name.empty() ? path : name);
  label.icon = LocationLabel::kPathIcon;
  return label;
}

}  // namespace qv
