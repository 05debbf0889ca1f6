// The grouping panel's list rows: which rows a list has, their labels,
// swatches and selection, what choosing one asks for, and the rows in
// real toolkit frames (the keyboard choosing the next row, long labels).

#include <gtest/gtest.h>
#include <imgui.h>

#include "l10n/messages.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/list_item.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

TEST(GroupList, RowsLabelsSwatchesAndSelection) {
  // A named group, "unknown" and the empty name: in the first case only "unknown" gets the grey
  // swatch, while the empty category is keyed like a named one. Among the extensions it is the
  // empty name that turns grey.
  const std::vector<GroupRow> categories = {{"document.pdf", 2048}, {"unknown", 10}, {"", 1}};
  const std::vector<GroupRow> extensions = {{"txt", 5}, {"", 7}};
  struct Case {
    std::string name;
    GroupListKind kind;
    ColorMode colors;
    GroupFilter filter;
    std::vector<SwatchKind> swatches;  // of the group rows
    // An index past the last row, such as 99, means that no row is selected.
    size_t selected;                   // index of the selected row (0: All files)
  };
  const std::vector<Case> cases = {
      {"categories coloured by category", GroupListKind::Categories, ColorMode::Classification, {},
       {SwatchKind::Keyed, SwatchKind::Grey, SwatchKind::Keyed}, 0},
      {"categories while coloured by extension", GroupListKind::Categories, ColorMode::Extension,
       GroupFilter::category("unknown"), {SwatchKind::None, SwatchKind::None, SwatchKind::None}, 2},
      {"extensions coloured by extension", GroupListKind::Extensions, ColorMode::Extension,
       GroupFilter::extension(""), {SwatchKind::Keyed, SwatchKind::Grey}, 2},
      {"an extension filter selects no category", GroupListKind::Categories, ColorMode::None,
       GroupFilter::extension("unknown"), {SwatchKind::None, SwatchKind::None, SwatchKind::None}, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupListSettings settings;
    settings.color_mode = c.colors;
    settings.filter = c.filter;
    const auto& rows = c.kind == GroupListKind::Categories ? categories : extensions;
    const std::vector<GroupListItem> items = group_list_items(c.kind, rows, settings);
    // "All files" comes first, so group i sits at items[i + 1].
    ASSERT_EQ(items.size(), rows.size() + 1);
    // No name at all marks "All files"; a group whose name is empty holds "" instead, and the two
    // must not be mixed up.
    EXPECT_EQ(items[0].name, std::nullopt);
    EXPECT_EQ(items[0].label, l10n::tr("classification-all"));
    EXPECT_EQ(items[0].swatch, SwatchKind::None);
    EXPECT_EQ(items[0].value, std::nullopt);
    // With 99 no index matches, so "All files" must be unselected too: a filter of the other kind
    // is still a filter, even though this list cannot show it.
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].selected, i == c.selected) << i;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(items[i + 1].name, rows[i].name);
      EXPECT_EQ(items[i + 1].swatch, c.swatches[i]) << i;
      EXPECT_EQ(items[i + 1].value, format_size(rows[i].size, SizeFormat{}, false));
    }
  }

  GroupListSettings by_category;
  by_category.color_mode = ColorMode::Classification;
  const auto items = group_list_items(GroupListKind::Categories, categories, by_category);
  // The colour key is a hash of the group's name, not its position, so a group keeps its key when
  // the rows are reordered.
  EXPECT_EQ(items[1].color_key, fnv1a32("document.pdf"));
  EXPECT_EQ(items[3].color_key, 2166136261u) << "the empty name keys by the offset basis";
  // The labels do not depend on the colour mode: an extension gets a leading dot, and the empty
  // one a translated text instead of a bare dot.
  const auto ext = group_list_items(GroupListKind::Extensions, extensions, by_category);
  EXPECT_EQ(ext[1].label, ".txt");
  EXPECT_EQ(ext[2].label, l10n::tr("extensions-none"));

  // With no groups only "All files" is left, selected without a filter.
  const auto empty = group_list_items(GroupListKind::Extensions, {}, GroupListSettings{});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].selected);
}

TEST(GroupList, ChoosingARow) {
  // A default item has no name, which makes it the "All files" row.
  const GroupListItem all{};
  GroupListItem pdf;
  pdf.name = "document.pdf";
  GroupListItem txt;
  txt.name = "txt";
  struct Case {
    std::string name;
    GroupListKind kind;
    const GroupListItem* item;
    ViewMode mode;
    // A filter and a flag for going to the tree view. Only the category chosen in the duplicate
    // finder sets the flag; "All files" chosen there leaves the view alone.
    GroupListChoice expected;
  };
  const std::vector<Case> cases = {
      {"All files clears the filter", GroupListKind::Categories, &all, ViewMode::Tree, {GroupFilter{}, false}},
      {"All files in the duplicate finder stays there", GroupListKind::Extensions, &all, ViewMode::DuplicateFinder,
       {GroupFilter{}, false}},
      {"a category in the duplicate finder goes to the tree", GroupListKind::Categories, &pdf,
       ViewMode::DuplicateFinder, {GroupFilter::category("document.pdf"), true}},
      {"an extension in the list view", GroupListKind::Extensions, &txt, ViewMode::List,
       {GroupFilter::extension("txt"), false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_group_item(c.kind, *c.item, c.mode), c.expected);
  }
}

TEST(GroupList, SwatchColours) {
  const ThemeVisuals v = theme_visuals(true);
  const Palette p = chart_palette(v.dark_mode, v.panel_fill);
  EXPECT_EQ(swatch_color(p, SwatchKind::Grey, 5), p.fallback);
  // Keys wrap around the palette: size + 3 lands on index 3, so a 32-bit hash can serve as a key
  // without being reduced first.
  EXPECT_EQ(swatch_color(p, SwatchKind::Keyed, p.colors.size() + 3), p.colors[3]);
  EXPECT_EQ(swatch_color(p, SwatchKind::None, 3), std::nullopt);
}

// Draws the extension list in a headless window and feeds each choice back into the settings,
// keeping a log in chosen. The draw function captures this, so a copy of the object would still
// draw with the members of the first one.
struct ListFrames {
  HeadlessUi h;
  std::vector<GroupRow> rows = {{"txt", 5}, {"md", 7}};
  GroupListSettings settings;
  std::vector<GroupListChoice> chosen;
  std::function<void(UiContext&)> draw = [this](UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, HeadlessUi::height));
    ImGui::Begin("groups", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (auto c = group_filter_list(ui, GroupListKind::Extensions, rows, settings)) {
      chosen.push_back(*c);
      // Set after the list is drawn, so the rows show the new selection from the next frame on.
      settings.filter = c->filter;
    }
    ImGui::End();
  };
};

TEST(GroupListFrames, DownOnAllFilesFiltersToTheFirstGroupANextFrame) {
  ListFrames t;
  // Starting on "md" gives the click on "All files" a filter to clear and leaves ".txt" unchosen
  // until the arrow key reaches it.
  t.settings.filter = GroupFilter::extension("md");
  t.h.settle(t.draw);
  const WidgetRecord* all = t.h.ui().a11y().find(l10n::tr("classification-all"));
  ASSERT_TRUE(all);
  const Rect r = all->rect;
  EXPECT_FLOAT_EQ(r.height(), 28);
  const WidgetRecord* first = t.h.ui().a11y().find(".txt");
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(first->rect.y0, r.y1) << "rows touch";
  // The pointer moves and frames run before the press, so the row is already under it when the
  // button goes down.
  t.h.move(r.x0 + 50, (r.y0 + r.y1) / 2);
  t.h.settle(t.draw);
  t.h.press();
  t.h.release();
  t.h.settle(t.draw);
  ASSERT_EQ(t.chosen.size(), 1u);
  EXPECT_EQ(t.chosen[0].filter, GroupFilter{});
  // The click left the focus on "All files", so Down goes to the row below it, ".txt".
  t.h.key(Key::ArrowDown);
  t.h.settle(t.draw);
  // The choice follows the key by a frame, so one more is drawn after settling.
  t.h.frame(t.draw);
  ASSERT_EQ(t.chosen.size(), 2u);
  EXPECT_EQ(t.chosen[1].filter, GroupFilter::extension("txt"));
}

// Assistive technology learns which row of the list is the chosen one.
TEST(GroupListFrames, RowsReportWhetherTheyAreSelected) {
  ListFrames t;
  for (const GroupFilter& filter : {GroupFilter{}, GroupFilter::extension("md")}) {
    t.settings.filter = filter;
    t.h.settle(t.draw);
    for (const std::string& label : {l10n::tr("classification-all"), std::string(".txt"), std::string(".md")}) {
      const WidgetRecord* row = t.h.ui().a11y().find(label);
      ASSERT_TRUE(row) << label;
      // Without a filter only "All files" may report itself selected; with "md" only ".md" may,
      // and "All files" must not.
      const bool chosen = filter.present() ? label == ".md" : label == l10n::tr("classification-all");
      EXPECT_EQ(row->state.selected, chosen) << label;
    }
  }
}

TEST(GroupListFrames, ALongLabelIsCutBeforeTheSizeText) {
  ListFrames t;
  // Two hundred letters cannot fit a window 300 wide, so the label has to give way to the size
  // text.
  t.rows = {{std::string(200, 'x'), 123456789}};
  t.h.settle(t.draw);
  t.h.frame(t.draw);
  // The label's glyphs end at least 12 points before the value's begin:
  // scan the row's middle line for text pixels from the right.
  const WidgetRecord* row = t.h.ui().a11y().find("." + std::string(200, 'x'));
  // The record is found by the whole label, dot included: the cut shortens what is drawn, not what
  // assistive technology reads.
  ASSERT_TRUE(row);
  const float y = (row->rect.y0 + row->rect.y1) / 2;
  ImDrawData* data = ImGui::GetDrawData();
  ASSERT_TRUE(data);
  // Text quads: vertices with texture coordinates off the white pixel.
  std::vector<std::pair<float, float>> spans;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    // Glyphs are quads of four vertices off the white pixel; other shapes
    // sample the white pixel.
    for (int i = 0; i + 3 < list->VtxBuffer.Size;) {
      const ImDrawVert* v = &list->VtxBuffer[i];
      if (v[0].uv.x == white.x && v[0].uv.y == white.y) {
        // Other shapes vary in their number of vertices. Stepping over them one at a time brings i
        // to the first vertex of the next glyph, where a step of four could land in the middle of
        // one.
        ++i;
        continue;
      }
      // Vertices 0 and 2 are opposite corners of the quad, so they are enough for its bounds.
      const float x0 = std::min(v[0].pos.x, v[2].pos.x), x1 = std::max(v[0].pos.x, v[2].pos.x);
      const float y0 = std::min(v[0].pos.y, v[2].pos.y), y1 = std::max(v[0].pos.y, v[2].pos.y);
      // Only glyphs crossing the row's middle line count, which keeps text at other heights out.
      if (y0 <= y && y <= y1) spans.push_back({x0, x1});
      i += 4;
    }
  }
  ASSERT_FALSE(spans.empty());
  std::sort(spans.begin(), spans.end());
  float widest_gap = 0;
  // Distance from the end of one glyph to the start of the next: spans 190 to 200 and 215 to 222
  // give 15. Letters of one text stand close together, so the widest gap is the one between label
  // and size. Had the label run into the size text, no wide gap would be left.
  for (size_t i = 1; i < spans.size(); ++i) widest_gap = std::max(widest_gap, spans[i].first - spans[i - 1].second);
  EXPECT_GE(widest_gap, 12.0f);
  // The size text ends at least 8 points before the row's right edge, with half a point allowed
  // for rounding.
  EXPECT_LE(spans.back().second, row->rect.x1 - 8 + 0.5f);
}

}  // namespace
}  // namespace qv::ui
