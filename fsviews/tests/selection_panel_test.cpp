// Headless frames of the selection panel's entry list: the rows of an
// inclusion with exceptions and a nested inclusion, their labels, sizes and
// buttons and what the buttons do to the marks, buttons dimmed and double
// clicks ignored while the palette is open, and a double click revealing
// the node in the tree view; plus the two commands.

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_fs/transitions.hpp"
#include "fsviews/selection_panel.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

struct Selection {
  ui::testing::HeadlessUi h;
  RenderContext app;
  SnapshotHandle handle;
  NodeId f, e1, e2, inner, hidden;

  Selection() {
    l10n::set_ui_language("en-US");
    auto s = std::make_unique<Snapshot>("/r");
    file(*s, "F/a", 2038);
    inner = file(*s, "F/E1/x", 10);
    e1 = s->node(inner).parent;
    f = s->node(e1).parent;
    file(*s, "F/E2/y", 20);
    e2 = folder(*s, "F/E2");
    hidden = file(*s, ".secret", 5, 0, flag::HIDDEN_NAME);
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/r"});
    app.session.snapshots->active = 0;
  }
  void mark(MarkMap marks) { app.selection.replace(std::move(marks)); }
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 400));
      ImGui::SetNextWindowSize(ImVec2(1000, 300));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_selection_body(app, ui);
      ImGui::End();
    });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.role == ui::Role::Row) out.push_back(r.label);
    return out;
  }
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.role == ui::Role::Button && r.rect.y0 >= 400) out.push_back(r.label);
    return out;
  }
  const ui::WidgetRecord* widget(std::string_view label) { return h.ui().a11y().find(label); }
  void click(std::string_view label, bool twice = false) {
    const ui::WidgetRecord* w = widget(label);
    ASSERT_NE(w, nullptr) << label;
    const float x = w->role == ui::Role::Row ? w->rect.x0 + 200 : (w->rect.x0 + w->rect.x1) / 2;
    const float y = (w->rect.y0 + w->rect.y1) / 2;
    h.click(x, y);
    if (twice) {
      frame();
      h.click(x, y);
    }
    frames(3);
  }
};

TEST(SelectionPanel, CommandsAndAvailability) {
  RenderContext app;
  ui::testing::HeadlessUi h;
  auto panel = toggle_selection_panel_command();
  auto boxes = toggle_selection_checkboxes_command();
  EXPECT_EQ(ui::format_shortcuts(panel->default_shortcuts()), "Ctrl+J");
  ASSERT_TRUE(panel->disabled_reason(app));
  EXPECT_EQ(panel->disabled_reason(app)->text, "No item selected");
  app.selection.replace(MarkMap{{NodeKey{1, 0}, 1}});
  EXPECT_FALSE(panel->disabled_reason(app));
  EXPECT_FALSE(selection_panel_available(app));  // no snapshot open
  panel->run(app, h.ui());
  EXPECT_EQ(panel->checked(app), true);
  panel->run(app, h.ui());
  EXPECT_EQ(panel->checked(app), false);
  // The checkboxes switch keeps the marks and drops both anchors.
  app.tree_anchor.anchor = NodeKey{1, 0};
  const uint64_t revision = app.selection.revision;
  boxes->run(app, h.ui());
  EXPECT_TRUE(app.checkbox_selection);
  EXPECT_FALSE(app.tree_anchor.anchor);
  EXPECT_EQ(app.selection.revision, revision);
}

TEST(SelectionPanel, RowsLabelsSizesAndButtons) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.inner, 0}, 1}, {NodeKey{s.e2, 0}, 0}});
  s.frames();
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"/r/F (with exceptions)", "Except: E1", "Included: x", "Except: E2"}));
  EXPECT_EQ(s.buttons(), (std::vector<std::string>{"Remove", "Include again", "Remove inclusion", "Include again"}));
  // "Remove inclusion": x falls back under its exception.
  s.click("Remove inclusion");
  EXPECT_EQ(s.app.selection.marks->marks(), (MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.e2, 0}, 0}}));
  s.frames();
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"/r/F (with exceptions)", "Except: E1", "Except: E2"}));
  // "Include again" on E1 leaves E2.
  const ui::WidgetRecord* again = s.widget("Include again");
  ASSERT_NE(again, nullptr);
  s.h.click((again->rect.x0 + again->rect.x1) / 2, (again->rect.y0 + again->rect.y1) / 2);
  s.frames(3);
  EXPECT_EQ(s.app.selection.marks->marks(), (MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e2, 0}, 0}}));
  // "Remove" takes the exceptions with it: nothing stays selected.
  s.click("Remove");
  EXPECT_TRUE(s.app.selection.marks->empty());
}

TEST(SelectionPanel, CollapsingAnEntryHidesItsRows) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.e2, 0}, 0}});
  s.frames();
  ASSERT_EQ(s.rows().size(), 3u);
  s.app.selection_panel_table.set_expanded(NodeKey{s.f, 0}, 0);
  s.frames();
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"/r/F (with exceptions)"}));
}

TEST(SelectionPanel, UnderThePaletteButtonsAreDimmedAndDoubleClicksIgnored) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.hidden, 0}, 1}});
  s.app.palette_open = true;
  s.frames();
  const ui::WidgetRecord* remove = s.widget("Remove");
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(remove->state.enabled);
  s.click("Remove");
  EXPECT_FALSE(s.app.selection.marks->empty());
  s.click("/r/.secret", true);
  EXPECT_FALSE(s.app.tree_focus);
}

TEST(SelectionPanel, DoubleClickRevealsInTheTree) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.hidden, 0}, 1}});
  enter_search_mode(s.app);
  s.frames();
  s.click("/r/.secret", true);
  EXPECT_EQ(s.app.tree_focus, (NodeKey{s.hidden, 0}));
  EXPECT_TRUE(s.app.show_hidden_files);
  EXPECT_EQ(s.app.column_mode, ColumnMode::Size);
  EXPECT_EQ(s.app.view_mode, ViewMode::Tree);
}

}  // namespace
}  // namespace qv
