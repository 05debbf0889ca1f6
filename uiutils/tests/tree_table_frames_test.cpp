// The tree table in real toolkit frames: clicks with modifiers and on
// checkboxes, the expander, highlights, keys through the input frame, the
// context menu, and only visible rows being painted.

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <set>
#include <string>

#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/tree_table.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;
using State = TreeTableState<NodeKey, NodeKeyHash>;

NodeKey k(NodeId id) { return {id, 0}; }

// Rows named "row N"; node 0 has children 1..n-1, each of them none except
// node 1, which has child n.
class Rows final : public TreeTableRows<NodeKey> {
 public:
  explicit Rows(size_t n) : n_(n) { tops_ = {k(0)}; }
  std::span<const NodeKey> top_level() const override { return tops_; }
  bool has_children(const NodeKey& key) const override { return key.node == 0 || key.node == 1; }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override {
    if (key.node == 0)
      for (NodeId i = 1; i < n_; ++i) out.push_back(k(i));
    if (key.node == 1) out.push_back(k(static_cast<NodeId>(n_)));
  }
  std::optional<NodeKey> parent(const NodeKey& key) const override {
    if (key.node == 0) return std::nullopt;
    return k(key.node == n_ ? 1 : 0);
  }
  uint8_t default_expanded(const NodeKey& key) const override { return key.node == 0 ? 1 : 0; }
  // Like the real cells, each senses hover for its hover text.
  void paint_cell(UiContext& ui, size_t column, const NodeKey& key, CellArea& cell) override {
    ++painted[key.node];
    interact(ui, cell.rect(), widget_id("cell " + std::to_string(column)), SenseHover);
  }
  // Every row has a menu but row 3.
  bool has_menu(const NodeKey& key) const override { return key.node != 3; }
  void menu(UiContext&, const NodeKey& key) override {
    menu_key = key;
    menus.insert(key.node);
  }

  std::map<NodeId, int> painted;
  std::optional<NodeKey> menu_key;
  std::set<NodeId> menus;  // the rows whose menu was drawn

 private:
  size_t n_;
  std::vector<NodeKey> tops_;
};

struct Table {
  HeadlessUi h;
  Rows rows;
  State state;
  std::vector<TableColumn> columns{TableColumn{"Name", std::nullopt, CellMargin{8, 2, 2, 2}, false, 0},
                                   TableColumn{"Size", 85.0f, CellMargin{}, true, 2}};
  TreeTableSelection<NodeKey> selection;
  std::vector<SelectionRequest> requests;  // of every frame
  bool select_all = false;
  std::map<NodeId, uint8_t> checks;
  std::map<NodeId, uint8_t> marked;
  bool a_left_over = false;

  explicit Table(size_t n = 6) : rows(n) {
    h.ui().a11y().set_recording(true);
    selection.label = [](const NodeKey& key) { return "row " + std::to_string(key.node); };
    selection.check_state = [this](const NodeKey& key) {
      auto it = checks.find(key.node);
      return it == checks.end() ? uint8_t{0} : it->second;
    };
    selection.selected = [this](const NodeKey& key) {
      auto it = marked.find(key.node);
      return it == marked.end() ? uint8_t{0} : it->second;
    };
  }
  void draw(UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
    ImGui::Begin("table", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    TreeTableConfig config;
    config.columns = columns;
    config.table_id = ImGui::GetID("tree");
    config.reuse_cached_rows = true;
    config.take_focus_when_free = true;
    show_tree_table(ui, config, state, rows, selection);
    requests.insert(requests.end(), selection.out.requests.begin(), selection.out.requests.end());
    select_all = select_all || selection.out.select_all;
    for (const KeyEvent& e : ui.input().keys())
      if (e.key == Key::A && e.pressed && !e.consumed) a_left_over = true;
    ImGui::End();
  }
  // Until no input waits, then one more frame (the repaint a change asks for).
  void settle() {
    h.settle([this](UiContext& ui) { draw(ui); });
    h.frame([this](UiContext& ui) { draw(ui); });
  }
  Rect row_rect(NodeId id) {
    const WidgetRecord* r = h.ui().a11y().find("row " + std::to_string(id));
    EXPECT_TRUE(r) << id;
    return r ? r->rect : Rect{};
  }
  void click_row(NodeId id, Modifiers mods = {}, int button = 0) {
    Rect r = row_rect(id);
    // The pointer rests on the row for a frame before the press, as a
    // user's does: rows give way to the widgets that held the hover before.
    h.move(r.x0 + 200, (r.y0 + r.y1) / 2);
    settle();
    h.press(button, mods);
    h.release(button, mods);
    settle();
  }
};

// The column without a width takes what the others leave, down to a floor:
// a table narrower than its fixed columns still shows the names.
TEST(TreeTableFrames, TheFlexibleColumnKeepsItsFloorInANarrowTable) {
  HeadlessUi h;
  const std::vector<TableColumn> columns{TableColumn{"Name", std::nullopt, CellMargin{}, false, 0},
                                         TableColumn{"Percent", 85.0f, CellMargin{}, false, 1},
                                         TableColumn{"Size", 85.0f, CellMargin{}, true, 2}};
  TreeTableConfig config;
  config.columns = columns;
  config.column_spacing = 2;
  h.frame([&](UiContext&) {
    for (auto [available, name] : {std::pair{1000.0f, 826.0f}, std::pair{300.0f, 126.0f},
                                   std::pair{274.0f, min_flexible_column_width}, std::pair{150.0f, min_flexible_column_width},
                                   std::pair{0.0f, min_flexible_column_width}})
      EXPECT_EQ(table_detail::geometry(config, available).flexible_width, name) << available;
  });
  // Names of a fixed width beside a flexible folder column: the folder
  // gives way to nothing before the size column leaves the view.
  const std::vector<TableColumn> beside_folder{TableColumn{"Name", 300.0f, CellMargin{}, false, 0},
                                               TableColumn{"Folder", std::nullopt, CellMargin{}, false, 1},
                                               TableColumn{"Size", 85.0f, CellMargin{}, true, 2}};
  config.columns = beside_folder;
  h.frame([&](UiContext&) {
    for (auto [available, folder] : {std::pair{1000.0f, 611.0f}, std::pair{450.0f, 61.0f}, std::pair{389.0f, 0.0f},
                                     std::pair{200.0f, 0.0f}})
      EXPECT_EQ(table_detail::geometry(config, available).flexible_width, folder) << available;
  });
}

TEST(TreeTableFrames, ClicksMakeRequestsByModifiers) {
  struct Case {
    std::string name;
    bool additive;
    Modifiers mods;
    SelectionRequestKind kind;
  };
  const std::vector<Case> cases = {
      {"plain click selects", false, {}, SelectionRequestKind::Single},
      {"Ctrl toggles", false, {.ctrl = true}, SelectionRequestKind::Toggle},
      {"Shift ranges", false, {.shift = true}, SelectionRequestKind::Range},
      {"Ctrl+Shift adds a range", false, {.ctrl = true, .shift = true}, SelectionRequestKind::AdditiveRange},
      {"with checkboxes a click only focuses", true, {}, SelectionRequestKind::Focus},
      {"with checkboxes Shift adds a range", true, {.shift = true}, SelectionRequestKind::AdditiveRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    t.selection.additive = c.additive;
    t.settle();
    EXPECT_EQ(t.state.focused, k(0));  // taken when free
    t.click_row(3, c.mods);
    ASSERT_EQ(t.requests.size(), 1u);
    EXPECT_EQ(t.requests[0].kind, c.kind);
    EXPECT_EQ(t.requests[0].key, k(3));
    EXPECT_EQ(t.requests[0].fallback_anchor, k(0));
    EXPECT_EQ(t.state.focused, k(3));
    EXPECT_EQ(t.state.scroll_pending, 0) << "clicks never scroll";
  }
}


// A user's click holds the button for several frames: the row keeps the
// press (its id is computed, not taken from the id stack) and selects.
TEST(TreeTableFrames, AClickHeldOverSeveralFramesSelects) {
  Table t;
  t.settle();
  const Rect r = t.row_rect(3);
  t.h.move(r.x0 + 200, (r.y0 + r.y1) / 2);
  t.settle();
  t.h.press();
  for (int i = 0; i < 4; ++i) t.h.frame([&t](UiContext& ui) { t.draw(ui); });
  EXPECT_TRUE(t.requests.empty()) << "nothing before the release";
  t.h.release();
  t.settle();
  ASSERT_EQ(t.requests.size(), 1u);
  EXPECT_EQ(t.requests[0].kind, SelectionRequestKind::Single);
  EXPECT_EQ(t.requests[0].key, k(3));
  EXPECT_EQ(t.state.focused, k(3));
}

TEST(TreeTableFrames, CheckboxClickTogglesAndRowsWithoutStateMakeNoRequest) {
  Table t;
  t.selection.additive = true;
  t.checks[4] = kNoCheckbox;
  t.settle();
  const WidgetRecord* box = t.h.ui().a11y().find("row 2");
  ASSERT_TRUE(box);
  // The checkbox record comes first (it is drawn inside the row).
  Rect cb;
  for (const WidgetRecord& r : t.h.ui().a11y().records())
    if (r.role == Role::CheckBox && r.label == "row 2") cb = r.rect;
  ASSERT_GT(cb.width(), 0);
  t.h.click((cb.x0 + cb.x1) / 2, (cb.y0 + cb.y1) / 2);
  t.settle();
  ASSERT_EQ(t.requests.size(), 1u);
  EXPECT_EQ(t.requests[0].kind, SelectionRequestKind::Toggle);
  EXPECT_EQ(t.requests[0].key, k(2));

  t.requests.clear();
  t.click_row(4);
  EXPECT_TRUE(t.requests.empty());
  EXPECT_EQ(t.state.focused, k(4));  // focused all the same
  t.settle();
  std::vector<std::string> focused_rows;
  for (const WidgetRecord& r : t.h.ui().a11y().records())
    if (r.role == Role::Row && r.state.focused) focused_rows.push_back(r.label);
  EXPECT_EQ(focused_rows, std::vector<std::string>{"row 4"});  // described as focused for assistive tools
}

TEST(TreeTableFrames, TheExpanderTogglesWithoutRequestOrFocus) {
  Table t;
  t.settle();
  EXPECT_FALSE(t.h.ui().a11y().find("row 6"));  // row 1 starts collapsed
  // The expander sits after the depth's indentation in the Name column.
  Rect r = t.row_rect(1);
  const float indent = ImGui::GetStyle().IndentSpacing;
  t.h.click(r.x0 + 8 + indent + 8, (r.y0 + r.y1) / 2);
  t.settle();
  EXPECT_EQ(t.state.stored_expansion(k(1)), 1);
  EXPECT_TRUE(t.h.ui().a11y().find("row 6"));
  EXPECT_TRUE(t.requests.empty());
  EXPECT_EQ(t.state.focused, k(0));
}

TEST(TreeTableFrames, HighlightsBySelectionAndFocus) {
  Table t;
  t.marked[2] = 1;
  t.settle();
  const ThemeVisuals v = theme_visuals(!t.h.ui().dark_mode());
  Rect selected = t.row_rect(2), plain = t.row_rect(3);
  EXPECT_EQ(t.h.filled_at(selected.x0 + 300, (selected.y0 + selected.y1) / 2), v.selection_fill.to_imu32());
  EXPECT_NE(t.h.filled_at(plain.x0 + 300, (plain.y0 + plain.y1) / 2), v.selection_fill.to_imu32());
}

TEST(TreeTableFrames, KeysMoveTheFocusAndCommandAWaitsForACheckbox) {
  Table t;
  t.settle();
  t.h.key(Key::ArrowDown);
  t.settle();
  EXPECT_EQ(t.state.focused, k(1));
  ASSERT_EQ(t.requests.size(), 1u);
  EXPECT_EQ(t.requests[0].kind, SelectionRequestKind::Single);

  // Every row without a checkbox state: Command+A stays for other handlers.
  Table none;
  none.checks = {{0, kNoCheckbox}, {1, kNoCheckbox}, {2, kNoCheckbox}, {3, kNoCheckbox}, {4, kNoCheckbox},
                 {5, kNoCheckbox}};
  none.settle();
  none.h.key(Key::A, {.ctrl = true});
  none.settle();
  EXPECT_FALSE(none.select_all);
  EXPECT_TRUE(none.a_left_over);

  t.h.key(Key::A, {.ctrl = true});
  t.settle();
  EXPECT_TRUE(t.select_all);
  EXPECT_FALSE(t.a_left_over);
}

TEST(TreeTableFrames, SecondaryClickFocusesAndOpensTheMenu) {
  Table t;
  t.settle();
  t.click_row(5, {}, 1);
  t.settle();
  EXPECT_EQ(t.state.focused, k(5));
  EXPECT_EQ(t.rows.menu_key, k(5));
  EXPECT_TRUE(t.requests.empty());
  // Another row's right click: from then on only that row's menu is drawn;
  // a row without a menu opens none (and still takes the focus).
  for (const auto& [row, menus] : std::vector<std::pair<NodeId, std::set<NodeId>>>{{2, {2}}, {3, {}}, {4, {4}}}) {
    t.click_row(row, {}, 1);
    t.rows.menus.clear();
    t.settle();
    EXPECT_EQ(t.state.focused, k(row));
    EXPECT_EQ(t.rows.menus, menus) << row;
  }
}

TEST(TreeTableFrames, OnlyVisibleRowsArePainted) {
  Table t(5000);
  t.settle();
  t.rows.painted.clear();
  t.h.frame([&](UiContext& ui) { t.draw(ui); });
  // 700 points of display at 24 points a row: about 30 rows, two cells each.
  EXPECT_LE(t.rows.painted.size(), 32u);
  EXPECT_TRUE(t.rows.painted.contains(0));
  EXPECT_FALSE(t.rows.painted.contains(100));
  // End scrolls to the last row, which is then painted.
  t.h.key(Key::End);
  t.settle();
  t.rows.painted.clear();
  t.h.frame([&](UiContext& ui) { t.draw(ui); });
  EXPECT_TRUE(t.rows.painted.contains(4999));
  EXPECT_LE(t.rows.painted.size(), 32u);
}

}  // namespace
}  // namespace qv::ui
