/*
 * Turns named groups with sizes into a clickable filter list and reports which filter was picked.
 * In a frame, group_list_items builds plain items from the rows and settings, list_item_row draws
 * an item and says whether it was picked, and choose_group_item turns a picked item into a filter.
 * group_filter_list runs these steps inside a RowListScope, which lets the arrow keys move between
 * rows. The selection is not stored here: it is derived from the settings on each call, so a
 * returned choice shows only once the caller has put it there. add_text_item stands apart and
 * draws wrapped text.
 */
#include "uiutils/widgets/list_item.hpp"

#include <imgui.h>

#include "fsclassify/classification_evidence.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/rows.hpp"

namespace qv::ui {
namespace {

constexpr float kRowHeight = 28;
constexpr float kInset = 8;
constexpr float kSwatchRadius = 4;
constexpr float kSwatchAdvance = 16;
constexpr float kValueGap = 12;

}  // namespace

// A keyed colour wraps around the palette, so with 8 colours key 10 picks index 2. The palette
// must hold at least one colour, because the modulo divides by its size.
std::optional<Color> swatch_color(const Palette& palette, SwatchKind kind, uint64_t color_key) {
  switch (kind) {
    case SwatchKind::Grey: return palette.fallback;
    case SwatchKind::Keyed: return palette.colors[color_key % palette.colors.size()];
    case SwatchKind::None: break;
  }
  return std::nullopt;
}

bool list_item_row(UiContext& ui, std::string_view row_kind, std::optional<std::string_view> group_name,
                   std::string_view label, std::optional<std::string_view> value, bool selected, SwatchKind swatch,
                   uint64_t color_key) {
  // Both strings are passed as begin and end pointers because a string_view need not end in a
  // null. The row kind goes into the id so that a category and an extension of the same name stay
  // distinct.
  ImGui::PushID(row_kind.data(), row_kind.data() + row_kind.size());
  const uint32_t id = group_name ? ImGui::GetID(group_name->data(), group_name->data() + group_name->size())
                                 : ImGui::GetID("##all");
  ImGui::PopID();
  // The position is read before Dummy, which reserves the row and moves the cursor past it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::Dummy(ImVec2(width, kRowHeight));
  const Rect rect{at.x, at.y, at.x + width, at.y + kRowHeight};
  // Input is handled first because the highlight needs the row's response, and the highlight comes
  // before the swatch and text so that they are drawn on top of it.
  const RowResponse row = list_row(ui, rect, id, label, selected);
  paint_row_highlight(ui, row, rect, selected, selected);

  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float centre = (rect.y0 + rect.y1) / 2;
  float x = rect.x0 + kInset;
  // The label starts 8 pixels from the left edge without a swatch and 8 + 16 = 24 with one.
  if (auto color = swatch_color(chart_palette(v.dark_mode, v.panel_fill), swatch, color_key)) {
    list->AddCircleFilled(ImVec2(x + kSwatchRadius, centre), kSwatchRadius, faded(*color));
    x += kSwatchAdvance;
  }
  float right = rect.x1 - kInset;
  FontMeasure measure(ui.fonts());
  TextFormat format;
  format.size = FontSet::text_style_size(TextStyle::Body);
  // The value is laid out before the label because its width decides how much room the label gets.
  // In a row from 0 to 200, a value 40 wide starts at 192 - 40 = 152 and moves the right limit to
  // 140, which leaves 116 for a label that starts at 24.
  if (value) {
    format.color = v.weak_text();
    RichText text;
    text.append(*value, format);
    const TextLayout laid = layout_rich_text(text, measure);
    paint_text_layout(list, ui.fonts(), right - laid.width, centre - laid.height / 2, laid, ImGui::GetStyle().Alpha);
    right -= laid.width + kValueGap;
  }
  format.color = v.text();
  RichText text;
  text.append(label, format);
  LayoutLimits limits;
  // A wide value can push the limit left of x, so the width is kept from going negative.
  limits.max_width = std::max(0.0f, right - x);
  limits.max_rows = 1;
  const TextLayout laid = layout_rich_text(text, measure, limits);
  if (!laid.runs.empty())
    paint_text_layout(list, ui.fonts(), x, centre - laid.height / 2, laid, ImGui::GetStyle().Alpha);
  // A row counts as picked by a click or because arrow keys moved to it, which list_row reports as
  // activated.
  return row.response.clicked || row.activated;
}

std::vector<GroupListItem> group_list_items(GroupListKind kind, std::span<const GroupRow> rows,
                                            const GroupListSettings& settings) {
  std::vector<GroupListItem> out;
  out.reserve(rows.size() + 1);
  // The first item has no name, and that is how choose_group_item and the row id recognise it. It
  // is selected while no filter is present.
  GroupListItem all;
  all.label = l10n::tr("classification-all");
  all.selected = !settings.filter.present();
  out.push_back(std::move(all));
  const bool categories = kind == GroupListKind::Categories;
  const GroupFilter::Tag tag = categories ? GroupFilter::Tag::category : GroupFilter::Tag::extension;
  // Swatches appear only when the colour mode matches this kind of list.
  const bool swatches = settings.color_mode == (categories ? ColorMode::Classification : ColorMode::Extension);
  for (const GroupRow& row : rows) {
    GroupListItem item;
    item.name = row.name;
    if (categories)
      item.label = class_label(row.name);
    else
      item.label = row.name.empty() ? l10n::tr("extensions-none") : "." + row.name;
    // The tag is compared as well as the text, so an extension filter does not select a category
    // with the same name.
    item.selected = settings.filter.tag == tag && settings.filter.text == row.name;
    if (swatches) {
      const bool grey = categories ? row.name == "unknown" : row.name.empty();
      item.swatch = grey ? SwatchKind::Grey : SwatchKind::Keyed;
      // The key depends on the name alone, so a group keeps its colour when the rows are
      // reordered.
      item.color_key = grey ? 0 : fnv1a32(row.name);
    }
    item.value = format_size(row.size, settings.size_format, settings.size_base_1000);
    out.push_back(std::move(item));
  }
  return out;
}

GroupListChoice choose_group_item(GroupListKind kind, const GroupListItem& item, ViewMode view_mode) {
  GroupListChoice choice;
  // The nameless item returns the choice as default-built, and the view mode is not looked at.
  if (!item.name) return choice;
  choice.filter = kind == GroupListKind::Categories ? GroupFilter::category(*item.name)
                                                    : GroupFilter::extension(*item.name);
  choice.switch_to_tree = view_mode == ViewMode::DuplicateFinder;
  return choice;
}

std::optional<GroupListChoice> group_filter_list(UiContext& ui, GroupListKind kind, std::span<const GroupRow> rows,
                                                 const GroupListSettings& settings) {
  const std::string_view row_kind = kind == GroupListKind::Categories ? "category" : "extension";
  std::optional<GroupListChoice> chosen;
  // Zero vertical spacing makes the rows touch; the horizontal spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  {
    // The scope must surround all the rows: list_row registers with it, and its destructor handles
    // the arrow keys after the last row. The name and value views in the loop point into the
    // current item, so they must not be kept beyond one pass.
    RowListScope scope(ui);
    for (const GroupListItem& item : group_list_items(kind, rows, settings)) {
      std::optional<std::string_view> name;
      if (item.name) name = *item.name;
      std::optional<std::string_view> value;
      if (item.value) value = *item.value;
      if (list_item_row(ui, row_kind, name, item.label, value, item.selected, item.swatch, item.color_key))
        chosen = choose_group_item(kind, item, settings.view_mode);
    }
  }
  ImGui::PopStyleVar();
  return chosen;
}

Response add_text_item(UiContext& ui, std::string text) {
  const std::string clean = drop_isolation_marks(text);
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text().to_imu32());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(clean.data(), clean.data() + clean.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // The pops above submit no item, so the last item is still the text, and the rectangle covers
  // its wrapped lines.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  Response r;
  r.id = widget_id(clean);
  r.rect = Rect{a.x, a.y, b.x, b.y};
  r.hovered = ImGui::IsItemHovered();
  ui.a11y().describe(r.id, Role::Label, clean, r.rect, WidgetState{r.hovered});
  return r;
}

}  // namespace qv::ui
