#pragma once
// The arithmetic of the Name cell: where the hash icon, its badge and the
// folder-status indicator sit at the cell's right edge, what is left for
// the name, and the colour of the hash icon. Pure.

#include <array>
#include <cstdint>
#include <optional>

#include "app_fs/render_ctx/row_render_context.hpp"

namespace qv {

// A horizontal span of the cell, in points.
struct Span {
  float left = 0;
  float right = 0;
  bool operator==(const Span&) const = default;
};

struct NameCellSlots {
  std::optional<Span> hash_icon;
  std::optional<Span> badge;
  std::optional<Span> folder_status;
  Span name;
  bool operator==(const NameCellSlots&) const = default;
};

// From the right edge of [left, right): the hash icon (16), its badge
// (16), the folder status (16), each separated by the icon spacing `s`;
// the name takes the rest.
NameCellSlots name_cell_slots(float left, float right, float s, const std::optional<HashStatusView>& hash,
                              FolderStatus status);

// The hash icon's colour as premultiplied bytes (red, green, blue, alpha):
// the tint at full strength when bright, else at 45 %, pulsing with the
// time `t` in seconds when asked to.
std::array<uint8_t, 4> hash_icon_color(const HashStatusView& hash, double t);

// The colour of a hash badge that does not come from the theme (badge 1),
// as straight RGB; the others are the weak, error and warning text colours.
inline constexpr std::array<uint8_t, 3> kBadgeGreen = {0x5A, 0xC8, 0x78};

}  // namespace qv
