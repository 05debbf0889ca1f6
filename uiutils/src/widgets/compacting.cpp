/*
 * Lays out a row of items that can shrink or disappear when width runs short, and builds the
 * status bar's items for it. The measuring half is plain arithmetic on widths: it first drops
 * items until the rest fit, then spends the remaining width on full forms, and what is left goes
 * to a flexible space. The drawing half measures real items, runs that arithmetic and places each
 * survivor from left to right. Both halves use the same gap rule, which keeps computed and drawn
 * widths in step.
 */
#include "uiutils/widgets/compacting.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv::ui {
namespace {

bool zero_width_fixed(const CompactItem& item) { return item.kind == CompactKind::Fixed && item.base_width == 0; }

// Spaces and empty fixed items bring no gap, so they do not widen the row by being there.
bool brings_gap(const CompactItem& item) { return item.kind != CompactKind::Space && !zero_width_fixed(item); }

// Whether an item is followed by a gap in the row: the items before the
// last one once trailing zero-width fixed items are left out.
std::vector<bool> gaps_after(std::span<const CompactItem> items) {
  std::size_t end = items.size();
  while (end > 0 && zero_width_fixed(items[end - 1])) --end;
  std::vector<bool> gaps(items.size(), false);
  // For a label, a space, a second label and an empty fixed item, end is 3 and only the first
  // label is followed by a gap.
  for (std::size_t i = 0; i + 1 < end; ++i) gaps[i] = brings_gap(items[i]);
  return gaps;
}

// The widths and gaps of the items (compact forms, or the full one of an
// item whose full form is the narrower when `narrowest`; spaces take
// nothing).
float needed_width(std::span<const CompactItem> items, float spacing, bool narrowest = false) {
  const std::vector<bool> gaps = gaps_after(items);
  float sum = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (gaps[i]) sum += spacing;
    const CompactItem& item = items[i];
    if (item.kind == CompactKind::Space) continue;
    // Counts the full form where it is the smaller one, as the layout will choose that form.
    const bool full = narrowest && item.kind == CompactKind::Compactable && item.full_width < item.base_width;
    sum += full ? item.full_width : item.base_width;
  }
  return sum;
}

std::vector<CompactItem> shown_items(std::span<const CompactItem> items, const std::vector<bool>& shown) {
  std::vector<CompactItem> out;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (shown[i]) out.push_back(items[i]);
  return out;
}

// For example 10.02 becomes 321 / 32, or 10.03125.
float round_to_32nd(float width) { return std::round(width * 32.0f) / 32.0f; }

}  // namespace

// Decides which items stay and which compactable ones open up. With 210 available, spacing 8, a
// fixed 60, a space, and compactables of 50/90 and 50/80, the compact row needs 60 + 50 + 50 + 16
// = 176. Of the 34 free, the first would need 40 and stays compact; the second takes 30, and 4 are
// left for the space.
CompactLayout compacting_row_measure(std::span<const CompactItem> items, float available, float spacing) {
  CompactLayout layout;
  layout.shown.assign(items.size(), true);
  // Give up items until the compact forms fit (items that take no room
  // stay). A space left at the end takes no room, so it brings no gap
  // before it here.
  std::vector<std::size_t> give_up;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (brings_gap(items[i]) || items[i].kind == CompactKind::Compactable) give_up.push_back(i);
  // The lowest priority goes first, and among equals the item furthest to the right.
  std::stable_sort(give_up.begin(), give_up.end(), [&](std::size_t a, std::size_t b) {
    return items[a].priority != items[b].priority ? items[a].priority < items[b].priority : a > b;
  });
  auto too_wide = [&] {
    std::vector<CompactItem> rest = shown_items(items, layout.shown);
    while (!rest.empty() && rest.back().kind == CompactKind::Space) rest.pop_back();
    return needed_width(rest, spacing, true) > available;
  };
  // The width is worked out again after each loss, since dropping an item can also remove a gap.
  for (std::size_t next = 0; next < give_up.size() && too_wide(); ++next) layout.shown[give_up[next]] = false;

  const std::vector<CompactItem> rest = shown_items(items, layout.shown);
  const bool has_space = std::any_of(rest.begin(), rest.end(), [](const CompactItem& i) { return i.kind == CompactKind::Space; });
  float free = available - needed_width(rest, spacing);
  // Written as a negation so that NaN becomes zero too. A negative value can occur when the row
  // fitted only thanks to a narrower full form, which this sum does not use.
  if (!(free > 0)) free = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CompactItem& item = items[i];
    if (item.kind != CompactKind::Compactable) continue;
    if (!layout.shown[i]) {
      // Hidden compactables get an entry as well: expanded holds one value per compactable item,
      // in order, and the drawing code counts on that.
      layout.expanded.push_back(false);
      continue;
    }
    float extra = item.full_width - item.base_width;
    // A full form narrower than the compact one costs nothing, so it is chosen even with no width
    // to spare.
    if (extra < 0) extra = 0;
    // A NaN extra fails the comparison and stays compact.
    const bool fits = free >= extra;
    if (fits) free -= extra;
    layout.expanded.push_back(fits);
  }
  layout.leftover = has_space ? free : 0;
  return layout;
}

CompactLayout compacting_row(UiContext& ui, std::span<const RowItem> items) {
  return compacting_row(ui, items, ImGui::GetContentRegionAvail().x);
}

// The row_height passed in is a minimum that taller items raise; negative or NaN values count as
// zero.
CompactLayout compacting_row(UiContext& ui, std::span<const RowItem> items, float available, float row_height) {
  if (!(row_height > 0)) row_height = 0;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  std::vector<CompactItem> measured(items.size());
  // The full size of a compactable item is asked only when it may be drawn.
  std::vector<ItemSize> compact(items.size()), full(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const RowItem& item = items[i];
    measured[i].kind = item.kind;
    measured[i].priority = item.priority;
    // An item without a measure function keeps zero width, and if it is fixed it is not given up.
    if (item.kind == CompactKind::Space || !item.measure) continue;
    compact[i] = item.measure(ui, false);
    measured[i].base_width = compact[i].width;
    if (item.kind == CompactKind::Compactable) {
      full[i] = item.measure(ui, true);
      measured[i].full_width = full[i].width;
    }
  }
  const CompactLayout layout = compacting_row_measure(measured, available, spacing);

  std::vector<bool> form(items.size(), false);
  std::vector<CompactItem> shown;
  std::size_t next = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Must run before the hidden check, or next would fall out of step with the expanded list.
    if (items[i].kind == CompactKind::Compactable) form[i] = layout.expanded[next++];
    if (!layout.shown[i]) continue;
    shown.push_back(measured[i]);
    const ItemSize size = form[i] ? full[i] : compact[i];
    row_height = std::max(row_height, size.height);
  }
  // Computed over the shown items alone, hence the separate drawn counter rather than the item
  // index.
  const std::vector<bool> gaps = gaps_after(shown);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float x = origin.x;
  std::size_t drawn = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!layout.shown[i]) continue;
    const RowItem& item = items[i];
    const bool gap = gaps[drawn++];
    if (item.kind == CompactKind::Space) {
      x += round_to_32nd(layout.leftover);
      continue;
    }
    const ItemSize size = form[i] ? full[i] : compact[i];
    // Centres vertically on a whole offset: an item 15 high in a row of 20 starts 2 down, not 2.5.
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y + std::floor((row_height - size.height) * 0.5f)));
    // Keyed by the item's index in the full list, so its id survives when neighbours are hidden.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    if (item.draw) item.draw(ui, form[i]);
    ImGui::EndGroup();
    ImGui::PopID();
    // Advances by the measured width whatever draw did, so measure and draw have to agree.
    x += size.width + (gap ? spacing : 0);
  }
  // The row as one item, so the layout continues below it.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(0.0f, x - origin.x), row_height));
  return layout;
}

// The texts are copied into the closures, so the items stay valid after the line is gone. No
// priority is set here, so when room is short the free space goes first, then the size, then the
// status.
std::vector<RowItem> status_bar_items(const StatusBarLine& line) {
  std::vector<RowItem> items;
  auto text_size = [](const std::string& text) {
    const ImVec2 s = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size());
    return ItemSize{s.x, s.y};
  };
  auto label = [](const std::string& text) { ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size()); };

  const bool alert = line.plain != 1;
  // The toolkit draws isolation marks as boxes: they are dropped.
  const std::string status = drop_isolation_marks(line.status_text);
  items.push_back(RowItem{CompactKind::Fixed, [text = status, text_size](UiContext&, bool) { return text_size(text); },
                          [text = status, alert, label](UiContext& ui, bool) {
                            if (!alert) return label(text);
                            const ThemeVisuals v = theme_visuals(!ui.dark_mode());
                            ImGui::PushStyleColor(ImGuiCol_Text, faded(v.colors.status_alert));
                            label(text);
                            ImGui::PopStyleColor();
                          }});
  // Takes up the leftover width, pushing the size and free space texts to the right.
  items.push_back(RowItem{CompactKind::Space, {}, {}});
  auto compactable = [&](const std::string& compact_text, const std::string& full_text) {
    // Returns a reference to a string held by the closure itself, so no text is copied on each
    // frame.
    auto pick = [compact_text, full_text](bool expanded) -> const std::string& {
      return expanded ? full_text : compact_text;
    };
    items.push_back(RowItem{CompactKind::Compactable,
                            [pick, text_size](UiContext&, bool expanded) { return text_size(pick(expanded)); },
                            [pick, label](UiContext&, bool expanded) { label(pick(expanded)); }});
  };
  // The size line's prefix is not translated.
  if (line.size_text) compactable(*line.size_text, "Size: " + *line.size_text);
  if (line.free_space_text)
    compactable(*line.free_space_text,
                drop_isolation_marks(l10n::tr("status-free-space", {{"space", *line.free_space_text}})));
  return items;
}

}  // namespace qv::ui
