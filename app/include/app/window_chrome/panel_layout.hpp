#pragma once
// Panel layout as pure rectangle arithmetic. The window's area is carved in
// slot order: the top bar takes the full width, left and right panels the
// full remaining height, bottom panels and bottom slot hooks sit between
// them, and the central area takes what is left. Also the fixed geometry of
// the title bar and the resize zones.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "uiutils/imgui_ext/viewport.hpp"

namespace qv {

class PanelCarver {
 public:
  explicit PanelCarver(ui::Rect area) : rest_(area) {}
  // Each takes a strip of at most the given size (never more than is left)
  // from one side of the remaining area.
  ui::Rect take_top(float height);
  ui::Rect take_bottom(float height);
  ui::Rect take_left(float width);
  ui::Rect take_right(float width);
  const ui::Rect& remaining() const { return rest_; }

 private:
  ui::Rect rest_;
};

// The narrowest central area the left and right panels leave while they can
// give way: room for the tree's Name column beside its percent and size
// columns.
inline constexpr float central_min_width = 340;

// Widths to draw the left and right panels at (in the order given) so that
// `available` keeps at least `central_min` for the central area. Only the
// drawn widths change: first each panel gives up what it has above its
// minimum (in proportion to that room); only when all stand at their
// minimums do they share the rest in proportion to their widths. Panels
// that fit are drawn as wide as asked.
std::vector<float> fit_side_panels(std::span<const float> widths, std::span<const float> minimums, float available,
                                   float central_min = central_min_width);

// One left or right panel as the frame asks for it.
struct SidePanelAsk {
  float width = 0;      // the width it would be drawn at (less while it opens)
  float minimum = 0;    // the narrowest it may give way to this frame
  float open_min = 0;   // its minimum once open: decides whether panels stack
  int column = -1;      // panels with the same key >= 0 may share one column
};
struct SidePanelFit {
  std::vector<float> widths;  // per panel, as asked
  std::vector<bool> stacked;  // drawn one above the other in its column
};
// As above, and where the panels side by side at their open minimums would
// leave the central area less than `central_min`, the panels of a column
// key with two or more members are drawn one above the other in one column,
// as wide as the widest of them asks (and given way like one panel). So a
// narrow window shows each panel at least at its minimum, not all of them
// squeezed below it.
SidePanelFit fit_side_panel_columns(std::span<const SidePanelAsk> panels, float available,
                             float central_min = central_min_width);

// Title-bar geometry.
inline constexpr float title_bar_height = 46;
inline constexpr float window_menu_region = 54;
inline constexpr float window_menu_button_width = 46;
inline constexpr float caption_buttons_width = 138;

struct TitleBarLayout {
  std::optional<ui::Rect> window_menu;   // the 46-wide button (not fullscreen, icon available)
  std::array<ui::Rect, 3> captions{};    // minimize, maximize/restore, close (not fullscreen)
  bool has_captions = false;
  ui::Rect content;                      // where the top-bar entries go (may be empty)
};

// `bar` is the top bar's full rectangle, `content` its inner rectangle.
TitleBarLayout title_bar_layout(ui::Rect bar, ui::Rect content, bool fullscreen, bool icon_available);

struct ResizeZone {
  ui::ResizeDirection direction;
  ui::Rect rect;
  ui::CursorShape cursor;
};
// The eight zones along the edges of the viewport rectangle (points).
std::array<ResizeZone, 8> resize_zones_of(ui::Rect viewport);

}  // namespace qv
