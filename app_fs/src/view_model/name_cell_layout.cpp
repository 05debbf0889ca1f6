/*
 * Divides a name cell from its right edge inward: the hash icon with an optional badge, then the
 * folder status, and the name takes what is left. Both status parts move one shared edge
 * leftwards, so the order of the steps is the order on screen.
 */
#include "app_fs/view_model/name_cell_layout.hpp"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr float kSlot = 16;
constexpr std::array<std::array<uint8_t, 3>, 3> kTints = {{{0xFF, 0xFF, 0xFF}, {0x5A, 0xA0, 0xF0}, {0x5A, 0xC8, 0x78}}};

}  // namespace

NameCellSlots name_cell_slots(float left, float right, float s, const std::optional<HashStatusView>& hash,
                              FolderStatus status) {
  NameCellSlots out;
  float edge = right;
  if (hash) {
    float x0 = std::max(left, right - kSlot);
    if (hash->badge != 255) {
      // With left 0, right 200 and s 4, x0 is 184, the badge spans 164 to 180 and the edge moves
      // to 160.
      out.badge = Span{x0 - s - kSlot, x0 - s};
      out.hash_icon = Span{x0, x0 + kSlot};
      edge = x0 - s - kSlot - s;
    } else {
      out.hash_icon = Span{x0, right};
      edge = std::max(left, x0 - s);
    }
  }
  if (status != FolderStatus::None) {
    Span slot{std::max(left, edge - kSlot), edge};
    out.folder_status = slot;
    edge = std::max(left, slot.left - s);
  }
  out.name = Span{left, edge};
  return out;
}

std::array<uint8_t, 4> hash_icon_color(const HashStatusView& hash, double t) {
  double a = hash.bright ? 1.0 : 0.45;
  if (hash.pulsing) a *= 0.65 + 0.35 * std::sin(4.0 * t);
  const auto& tint = kTints[std::min<size_t>(hash.tint, kTints.size() - 1)];
  // Alpha scales the colour channels as well, so the result is premultiplied; steady dim white
  // gives 0.45 * 255 + 0.5, cut to 115.
  auto channel = [&](double v) { return static_cast<uint8_t>(std::clamp(v * a + 0.5, 0.0, 255.0)); };
  return {channel(tint[0]), channel(tint[1]), channel(tint[2]), channel(255)};
}

}  // namespace qv
