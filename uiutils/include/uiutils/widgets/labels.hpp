#pragma once
// Icons and labels: the icon reference turned into text or painted into a
// rectangle, and four small widgets built on them: an icon box, the 22 × 22
// icon button, a label with highlighted ranges, and the fixed-width picker
// button of the toolbar.
//
// Interface thread only; inside a frame.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/theme.hpp"

struct ImDrawList;

namespace qv::ui {

class UiContext;

// The glyph as a styled run in the icon family (no size or colour of its
// own: the caller's format supplies them).
TextRun icon_text(const Icon& icon, TextFormat format = {});

// The glyph laid out at `size`: its width and height.
struct IconGalley {
  float width = 0, height = 0;
};
IconGalley icon_galley(UiContext& ui, const Icon& icon, float size);

// Paints the glyph scaled to fit `rect` (never beyond a nominal size of
// min(width, height) / 0.75), centred, rotated by `rotation` radians.
// Nothing is painted outside the clip rectangle or when fully faded.
void paint_icon(UiContext& ui, ImDrawList* list, Rect rect, const Icon& icon, Color color, float size, float rotation);

// A size × size box sensing hover, with the glyph centred in it.
Response icon_label(UiContext& ui, const Icon& icon, Color color, float size, float rotation, uint32_t id);

// The 22 × 22 icon button, its glyph (16 points unless told) centred. A
// disabled one is dimmed, takes no clicks and shows no pointing hand.
Response icon_button(UiContext& ui, const Icon& icon, uint32_t id, bool enabled = true, float glyph = 16);

// The flat look of an icon button (the sidebar's drive actions): the idle
// glyph in the weak text colour, the hovered and pressed glyph in the text
// colour, a 1-point outline in the text colour at 35 % while idle or
// hovered, and the hovered fill also while pressed.
struct FlatButtonState {
  Color fill;
  std::optional<Stroke> outline;  // none: the state's own border
  Color foreground;
};
struct FlatButtonLook {
  FlatButtonState idle, hovered, pressed;
  float rounding = 0;
};
FlatButtonLook flat_button_look(const ThemeVisuals& visuals);

struct FlatIconButton {
  Icon icon;
  std::string label;  // accessible name
  float side = 22;    // the square it takes; the glyph is 16 points
};
// An icon button in the flat look; the click is the caller's.
Response flat_icon_button(UiContext& ui, const FlatIconButton& button, uint32_t id);

// The runs of a label with highlighted byte ranges (ascending, not
// overlapping, on character boundaries): base runs in the body font and
// `color`, highlighted runs with the theme's label highlight behind them.
RichText label_widget(const ThemeVisuals& visuals, std::string_view text,
                      const std::vector<std::pair<std::size_t, std::size_t>>& ranges, Color color, bool italic,
                      bool strikethrough);

struct FilterButton {
  std::string label;
  Icon trailing;
  float width = 0;
};
// A fixed-width button with the label cut with "…" before a separator and
// the trailing icon; a click is the caller's (it opens its popup).
Response filter_widget(UiContext& ui, const FilterButton& button, uint32_t id);
// The narrowest filter_widget width that shows `label` whole.
float filter_widget_width_for(UiContext& ui, std::string_view label, Icon trailing);

}  // namespace qv::ui
