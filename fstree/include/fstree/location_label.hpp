#pragma once
// LocationLabel: the icon and short text that name a location on disk: the
// volume's label for a volume's mount point, else the path's last
// component. The view models draw it; the tree builds it for the crumbs of
// a node's path.

#include <optional>
#include <string>
#include <string_view>

#include "fstree/drive_info.hpp"

namespace qv {

struct LocationLabel {
  // Icon font code points (Material Icons, outlined).
  static constexpr char32_t kRemovableDriveIcon = 0xF7A4;
  static constexpr char32_t kDriveIcon = 0xF80E;
  static constexpr char32_t kPathIcon = 0xE2C7;

  std::string text;
  // When set, the text is laid out no wider than this and cut at its end.
  std::optional<float> max_width;
  char32_t icon = kPathIcon;
  bool accent = true;
  bool live = false;
  bool selected = false;

  bool operator==(const LocationLabel&) const = default;
};

// The label of `path` (bytes; ill-formed UTF-8 shown as U+FFFD). When
// `drive` is given and `path` is its mount point (the same bytes or the
// same components): the drive's trimmed label, else its path without
// trailing separators (unchanged when that leaves nothing), with a drive
// icon. Otherwise the last component when it is a name, else the whole
// path, with the path icon. Accent set, live and selected clear, no
// maximum width. Pure.
LocationLabel location_label(std::string_view path, const std::optional<DriveInfo>& drive);

}  // namespace qv
