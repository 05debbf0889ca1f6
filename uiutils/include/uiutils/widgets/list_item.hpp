#pragma once
// The rows of the grouping panel's lists: list_item_row (a 28-point row
// with a colour swatch, a label cut to one line and a right-aligned value
// text), and the two group filter lists built from it, the categories and
// the extensions, each opening with "All files". Choosing a row (by
// pointer, or by walking the list with Up and Down) picks the group filter;
// the caller applies the choice. Interface thread only; inside a frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/grouping/group_row.hpp"
#include "app_fs/render_ctx/view_settings.hpp"
#include "app_fs/view_model/color_key_cache.hpp"
#include "fstree/group_filter.hpp"
#include "fsutils/format.hpp"
#include "uiutils/imgui_ext/color.hpp"
#include "uiutils/imgui_ext/interact.hpp"

namespace qv::ui {

class UiContext;
struct Palette;

// The swatch of a row: grey (the palette's fallback), keyed (the palette
// colour of a colour key) or none.
enum class SwatchKind : uint8_t { Grey = 0, Keyed = 1, None = 2 };

// The swatch's colour, none for SwatchKind::None. Keyed swatches take
// colours[key mod the palette's size], unmixed.
std::optional<Color> swatch_color(const Palette& palette, SwatchKind kind, uint64_t color_key);

// One row at the layout cursor, as wide as the space left: tinted and
// outlined while selected; true when it was chosen this frame (a click, or
// the keyboard moving a row list onto it). `row_kind` and `group_name`
// (none for "All files") make the row's identity in the current id scope.
bool list_item_row(UiContext& ui, std::string_view row_kind, std::optional<std::string_view> group_name,
                   std::string_view label, std::optional<std::string_view> value, bool selected, SwatchKind swatch,
                   uint64_t color_key);

// A group of one list: a category's class identifier ("unknown" for
// unmatched entries) or an extension without its dot (empty: none).
using qv::GroupRow;

enum class GroupListKind : uint8_t { Categories, Extensions };

// What the lists read of the view state.
struct GroupListSettings {
  GroupFilter filter;
  ViewMode view_mode = ViewMode::Tree;
  ColorMode color_mode = ColorMode::None;
  SizeFormat size_format = SizeFormat{};
  bool size_base_1000 = false;
};

// One row as the list shows it; `name` none for "All files".
struct GroupListItem {
  std::optional<std::string> name;
  std::string label;
  std::optional<std::string> value;
  bool selected = false;
  SwatchKind swatch = SwatchKind::None;
  uint64_t color_key = 0;
  bool operator==(const GroupListItem&) const = default;
};

// The rows of a list in order: "All files", then one per group.
std::vector<GroupListItem> group_list_items(GroupListKind kind, std::span<const GroupRow> rows,
                                            const GroupListSettings& settings);

// What choosing a row asks of the view state.
struct GroupListChoice {
  GroupFilter filter;
  bool switch_to_tree = false;  // a group chosen while the duplicate finder is shown
  bool operator==(const GroupListChoice&) const = default;
};
GroupListChoice choose_group_item(GroupListKind kind, const GroupListItem& item, ViewMode view_mode);

// Draws a list with touching rows in a keyboard row list; the choice made
// this frame, if any.
std::optional<GroupListChoice> group_filter_list(UiContext& ui, GroupListKind kind, std::span<const GroupRow> rows,
                                                 const GroupListSettings& settings);

// A text in the weak (dimmed) text colour, wrapped as the area wraps,
// recorded for accessibility as a label; its response (hover only).
Response add_text_item(UiContext& ui, std::string text);

}  // namespace qv::ui
