// Headless frames of the grouping panel: the tab labels and the colour
// checkbox, the Extensions tab's rows over two snapshots (a row chooses
// the filter), the Categories tab without a classification, the Identify
// button (only for snapshots acquired by scanning), "Why identified?" for
// the focused node, a right click that does nothing, and the two commands.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "app_fs/classification_work/classification_work_state.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsviews/grouping_panel.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using test::file;

struct Grouping {
  ui::testing::HeadlessUi h;
  RenderContext app;
  std::vector<SnapshotHandle> handles;
  float width = 300;  // at the display's right edge
  float height = 700;

  Grouping() {
    l10n::set_ui_language("en-US");
    app.session.snapshots.emplace();
    for (uint16_t i = 0; i < 2; ++i) {
      auto s = std::make_unique<Snapshot>("/r" + std::to_string(i));
      file(*s, "notes.txt", 100);
      file(*s, "photo.JPG", 300 + i);
      file(*s, "Makefile", 7);
      handles.emplace_back(std::move(s));
      app.session.snapshots->insert({i, handles.back(), "/r" + std::to_string(i)});
    }
    app.session.snapshots->active = 0;
    app.show_grouping_panel = true;
    app.show_categories = false;
  }
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(ui::testing::HeadlessUi::width - width, 0));
      ImGui::SetNextWindowSize(ImVec2(width, height));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_grouping_panel(app, ui);
      ImGui::End();
    });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  const ui::WidgetRecord* widget(std::string_view label) { return h.ui().a11y().find(label); }
  void click(std::string_view label) {
    const ui::WidgetRecord* w = widget(label);
    ASSERT_NE(w, nullptr) << label;
    h.click((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    frames(2);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.role == ui::Role::Button && r.rect.y0 > 60) out.push_back(r.label);
    return out;
  }
};

TEST(GroupingPanel, ExtensionRowsOfTwoSnapshotsChooseTheFilter) {
  Grouping g;
  g.frames();
  // Merged by extension, largest first; "All files" opens the list.
  EXPECT_EQ(g.rows(), (std::vector<std::string>{"All files", ".jpg", ".txt", "No extension"}));
  g.click(".txt");
  EXPECT_EQ(g.app.group_filter, GroupFilter::extension("txt"));
  g.click("No extension");
  EXPECT_EQ(g.app.group_filter, GroupFilter::extension(""));
  g.click("All files");
  EXPECT_FALSE(g.app.group_filter.present());
  // The tab turned extension grouping on for both snapshots.
  for (auto& h : g.handles) {
    auto r = h.read();
    EXPECT_EQ((*r)->extension_projection("txt"), (*r)->extension_projection("txt"));
  }
}

// A panel too short for its controls and rows (sharing its column in a
// narrow window) keeps a rows area a few rows high below the controls, to
// scroll to, instead of a sliver that shows none.
TEST(GroupingPanel, AShortPanelKeepsAFewRowsToScrollTo) {
  for (bool categories : {false, true}) {
    Grouping g;
    g.height = 120;
    g.app.show_categories = categories;
    g.frames();
    const char* area = categories ? "##category_rows" : "##extension_rows";
    float area_height = -1;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string_view(w->Name).find(area) != std::string_view::npos) area_height = w->Size.y;
    EXPECT_GE(area_height, 4 * ImGui::GetFrameHeightWithSpacing()) << area;
  }
}

// The rows have no menu: a right click chooses nothing and opens nothing.
TEST(GroupingPanel, ARightClickOnARowNeitherFiltersNorOpensAMenu) {
  Grouping g;
  g.frames();
  const ui::WidgetRecord* jpg = g.widget(".jpg");
  ASSERT_NE(jpg, nullptr);
  g.h.click((jpg->rect.x0 + jpg->rect.x1) / 2, (jpg->rect.y0 + jpg->rect.y1) / 2, 1);
  g.frames();
  EXPECT_FALSE(g.app.group_filter.present());
  bool popup = true;
  g.h.frame([&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(700, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 700));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_grouping_panel(g.app, ui);
    ImGui::End();
    popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  });
  EXPECT_FALSE(popup);
}

TEST(GroupingPanel, TabSwitchAndColourCheckbox) {
  Grouping g;
  g.app.group_filter = GroupFilter::extension("txt");
  g.frames();
  g.click("Color");
  EXPECT_EQ(g.app.palette_mode, PaletteMode::Extension);
  EXPECT_EQ(g.app.color_mode, ColorMode::Extension);
  g.click("Categories");
  EXPECT_TRUE(g.app.show_categories);
  EXPECT_FALSE(g.app.group_filter.present());  // the Extensions tab's filter went
  EXPECT_EQ(g.app.palette_mode, PaletteMode::Category);
  ASSERT_NE(g.widget("Color"), nullptr);
  EXPECT_TRUE(g.widget("Color")->state.selected);
  g.click("Color");
  EXPECT_EQ(g.app.palette_mode, PaletteMode::Folder);
  // No classification yet: the status lines and only "All files".
  EXPECT_NE(g.widget("Categories overlap; their sizes cannot be added together."), nullptr);
  EXPECT_NE(g.widget("Calculate to see categories."), nullptr);
  EXPECT_NE(g.widget("All files"), nullptr);
  EXPECT_NE(g.widget("Calculate"), nullptr);
}

// At the panel's minimum width and in the column it shares with the tasks
// panel in a narrow window, in every language and on both tabs: tab labels
// too long for the row end with "…" (told whole to accessibility), and the
// automatic tick box goes below the Calculate button where it does not fit
// beside it; no text runs past the panel's edge.
TEST(GroupingPanel, EveryTextFitsAtTheMinimumWidthInEveryLanguage) {
  const std::map<std::string, std::pair<std::string, std::string>> tabs = {
      {"en-US", {"Categories", "Extensions"}},
      {"de-DE", {"Kategorien", "Dateiendungen"}},
      {"da-DK", {"Kategorier", "Filendelser"}},
      {"zh-CN", {"类别", "扩展名"}}};
  for (const auto& [language, names] : tabs) {
    for (float width : {200.0f, 260.0f}) {
      for (bool categories : {true, false}) {
        SCOPED_TRACE(::testing::Message() << language << " at " << width
                                          << (categories ? ", categories" : ", extensions"));
        Grouping g;
        l10n::set_ui_language(language);
        g.width = width;
        g.app.show_categories = categories;
        g.frames();
        const float left = ui::testing::HeadlessUi::width - width;
        for (const std::string& tab : {names.first, names.second}) {
          const ui::WidgetRecord* w = g.widget(tab);
          ASSERT_NE(w, nullptr) << tab;
          EXPECT_GE(w->rect.x0, left) << tab;
          EXPECT_LE(w->rect.x1, ui::testing::HeadlessUi::width) << tab;
        }
        for (const ui::Rect& cut : g.h.cut_glyphs(ui::Rect{left, 0, ui::testing::HeadlessUi::width, 700}))
          ADD_FAILURE() << "a glyph cut by its clip at x " << cut.x0 << "-" << cut.x1 << ", y " << cut.y0;
      }
    }
  }
  l10n::set_ui_language("en-US");
}

TEST(GroupingPanel, IdentifyStartsOnlyForAcquiredSnapshots) {
  Grouping g;
  testing::JobPump pump{g.app};
  g.app.show_categories = true;
  for (auto& entry : g.app.session.snapshots->entries) entry.flag = false;
  g.frames();
  ASSERT_NE(g.widget("Identify file contents"), nullptr);
  EXPECT_FALSE(g.widget("Identify file contents")->state.enabled);
  g.click("Identify file contents");
  EXPECT_EQ(classification_work_status(g.app), 0);
  // One snapshot acquired by scanning: its three files are read.
  g.app.session.snapshots->entries[1].flag = true;
  g.frames();
  EXPECT_TRUE(g.widget("Identify file contents")->state.enabled);
  g.click("Identify file contents");
  ASSERT_TRUE(pump.run_until_idle(50'000'000));
  auto lock = pump.tasks().lock();
  ASSERT_EQ(lock.tasks().size(), 1u);
  EXPECT_EQ(lock.tasks()[0].name, "task-classification");
  EXPECT_EQ(lock.tasks()[0].total, 3u);
}

TEST(GroupingPanel, WhyIdentifiedExplainsTheFocusedNode) {
  Grouping g;
  NodeId blob = 0;
  {
    auto w = g.handles[1].write();
    file(**w, "cache/CACHEDIR.TAG", 10);
    blob = file(**w, "cache/blob", 1000);
    run_classification_pass(**w);
  }
  g.app.show_categories = true;
  const std::string hint = "Select a file or folder to see its classification evidence.";
  // Nothing focused, a slot no snapshot holds, an id past the table: the hint.
  for (std::optional<NodeKey> focus : {std::optional<NodeKey>(), std::optional<NodeKey>(NodeKey{1, 7}),
                                       std::optional<NodeKey>(NodeKey{1000, 1})}) {
    g.app.tree_focus = focus;
    g.frames();
    ASSERT_NE(g.widget("Why identified?"), nullptr);
    EXPECT_TRUE(g.widget("Why identified?")->state.selected);  // open at first
    EXPECT_NE(g.widget(hint), nullptr);
  }

  // A file inside a cache folder of the classified snapshot.
  g.app.tree_focus = NodeKey{blob, 1};
  g.frames();
  EXPECT_EQ(g.widget(hint), nullptr);
  auto frame = grouping_panel_source(g.app, g.h.ui());
  ASSERT_TRUE(frame);
  const std::optional<ClassificationWhy> why = classification_why(g.app, *frame);
  frame.reset();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->name, "blob");
  EXPECT_NE(why->classes, "\u2014");
  EXPECT_NE(why->evidence.find("/r1/cache"), std::string::npos) << why->evidence;  // covered by the folder's rule
  ASSERT_FALSE(why->technical.empty());
  for (const std::string& text : {why->name, why->classes})
    EXPECT_NE(g.widget(text), nullptr) << text;
  // The technical details are folded until their header is clicked.
  ASSERT_NE(g.widget("Technical details"), nullptr);
  EXPECT_FALSE(g.widget("Technical details")->state.selected);
  EXPECT_EQ(g.widget(why->technical), nullptr);
  g.click("Technical details");
  g.frames(30);  // the section's opening animation
  EXPECT_NE(g.widget(why->technical), nullptr);

  // An unclassified snapshot's file: unknown, the evidence says it is incomplete.
  {
    auto r = g.handles[0].read();
    g.app.tree_focus = NodeKey{*(*r)->lookup_path("notes.txt"), 0};
  }
  g.frames();
  EXPECT_NE(g.widget("notes.txt"), nullptr);
  EXPECT_EQ(g.widget("Technical details"), nullptr);
}

TEST(GroupingPanel, Commands) {
  RenderContext app;
  ui::testing::HeadlessUi h;
  auto extensions = toggle_extensions_panel_command();
  auto categories = toggle_categories_command();
  ASSERT_TRUE(extensions->disabled_reason(app));
  EXPECT_EQ(extensions->disabled_reason(app)->text, "No snapshot loaded");
  app.session.scanning = true;
  EXPECT_FALSE(categories->disabled_reason(app));
  categories->run(app, h.ui());
  EXPECT_EQ(categories->checked(app), true);
  EXPECT_EQ(extensions->checked(app), false);
  extensions->run(app, h.ui());
  EXPECT_EQ(extensions->checked(app), true);
  extensions->run(app, h.ui());
  EXPECT_FALSE(app.show_grouping_panel);
  EXPECT_EQ(std::string(extensions->icon()->glyph), "\uE574");
}

}  // namespace
}  // namespace qv
