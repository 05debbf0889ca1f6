// The Name cell and the tree header in real toolkit frames: the error's
// hover over the whole cell, the hand-offs of a clicked link and of the
// hash icon, and the header's sort clicks, boundary drags and columns menu.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include "app_fs/render_context.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"
#include "app_fs/view_model/tree_cell_texts.hpp"
#include "app_fs/view_model/tree_columns.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "quorvan_core/tree_header.hpp"
#include "quorvan_core/tree_view/name_cell.hpp"
#include "quorvan_core/tree_view/tree_cells.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

// The cell under test, in screen coordinates: 600 wide and 24 high.
constexpr Rect kCell{20, 40, 620, 64};

// Draws the body in one undecorated window that starts at the origin and fills the headless
// screen. Without saved settings, no stored position can shift it away from the fixed coordinates
// the tests use.
void in_window(UiContext& ui, const std::function<void(UiContext&)>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
  ImGui::Begin("cells", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body(ui);
  ImGui::End();
}

// Whether a hover text was shown in the last frame.
bool tooltip_shown() {
  ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
  // A window can still be found by name after it has stopped being shown, so its existence alone
  // would not prove a hover text.
  return w && w->Active;
}

// Draws one Name cell from row. The draw function reads row through the captured this, so a test
// can change the row between frames, but the fixture must not be copied or moved.
struct NameCell {
  HeadlessUi h;
  RowRenderContext row;
  std::function<void(UiContext&)> draw = [this](UiContext& ui) {
    in_window(ui, [this](UiContext& u) {
      CellArea cell(kCell, false, ImGui::GetStyle().ItemSpacing.x);
      paint_name_cell(u, cell, row);
    });
  };
  NameCell() {
    row.name = "report.txt";
    row.is_file = true;
  }
  // Moves the pointer to x at half the cell's height, lets the frames settle and draws one more,
  // so that tooltip_shown looks at a frame drawn with the pointer at rest.
  void hover(float x) {
    h.move(x, (kCell.y0 + kCell.y1) / 2);
    h.settle(draw);
    h.frame(draw);
  }
};

TEST(NameCellFrames, AnErrorIsTheHoverTextOfTheWholeCell) {
  NameCell plain;
  // The same cell without an error shows no hover text, which proves that the texts below come
  // from error_text.
  plain.hover(kCell.x0 + 40);
  EXPECT_FALSE(tooltip_shown());

  NameCell failed;
  failed.row.error_text = "Permission denied";
  // Over the icon, over the name and over the empty space after it.
  for (float x : {kCell.x0 + 8, kCell.x0 + 40, kCell.x1 - 40}) {
    SCOPED_TRACE(x);
    failed.hover(x);
    EXPECT_TRUE(tooltip_shown());
  }
  // At 660 the pointer is 40 past the cell's right edge at 620.
  failed.hover(kCell.x1 + 40);
  EXPECT_FALSE(tooltip_shown());
}

TEST(NameCellFrames, AClickedLinkLeavesItsTargetOnce) {
  struct Case {
    std::string name;
    std::optional<NodeKey> target;
    std::string path;
  };
  // One case for each way a link can be given: a node key, a path alone, and neither, which leaves
  // the link disabled.
  for (const Case& c : {Case{"open target", NodeKey{42, 3}, ""}, Case{"outside the open snapshots", std::nullopt,
                                                                       "/elsewhere"},
                        Case{"no target", std::nullopt, ""}}) {
    SCOPED_TRACE(c.name);
    const bool enabled = c.target || !c.path.empty();
    NameCell t;
    t.row.is_file = false;
    t.row.skip = SkipInfo{"Folder link", "to /elsewhere", c.target, true, c.path};
    t.h.settle(t.draw);
    const WidgetRecord* link = t.h.ui().a11y().find("Folder link");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role, Role::Link);
    EXPECT_EQ(link->state.enabled, enabled);
    // When the name's slot runs to the cell's edge at 620, the link starts at 620 - 16 - 4 = 600,
    // past the 580 asked for here.
    EXPECT_GT(link->rect.x0, kCell.x1 - 40) << "the link sits at the right edge";
    t.h.move((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2);
    // Frames are drawn with the pointer over the link before the press, so that the link is
    // already hovered when the button goes down.
    t.h.settle(t.draw);
    EXPECT_FALSE(tooltip_shown()) << "the row, not the link, explains the folder";
    t.h.press();
    t.h.release();
    t.h.settle(t.draw);
    const std::optional<LinkClick> clicked = take_link_target(t.h.ui());
    if (enabled)
      EXPECT_EQ(clicked, (LinkClick{c.target, c.path}));
    else
      EXPECT_EQ(clicked, std::nullopt);
    // The first take removed the target, so one click cannot be followed twice.
    EXPECT_EQ(take_link_target(t.h.ui()), std::nullopt);
  }
}

TEST(TreeCellFrames, NumberCellsDescribeTheirTextWhereItStands) {
  HeadlessUi h;
  // Fixes the language so that the formatted numbers do not depend on what another test selected.
  l10n::set_ui_language("en-US");
  RowRenderContext row;
  row.size = 3'000'000;
  row.folders = 1234;
  struct Case {
    void (*paint)(UiContext&, CellArea&, const RowRenderContext&);
    std::string text;  // what the cell shows
  };
  // The size text is compared without isolation marks because value drops them from the label it
  // describes.
  for (const Case& c : {Case{paint_size_cell, drop_isolation_marks(size_cell_text(row))},
                        Case{paint_folders_cell, folders_cell_text(row)}}) {
    h.settle([&](UiContext& ui) {
      in_window(ui, [&](UiContext& u) {
        CellArea cell(kCell, true, ImGui::GetStyle().ItemSpacing.x);
        c.paint(u, cell, row);
      });
    });
    // Keeps the last label recorded; the window holds a single cell, so that is the cell's own
    // text.
    const WidgetRecord* label = nullptr;
    for (const WidgetRecord& r : h.ui().a11y().records())
      if (r.role == Role::Label) label = &r;
    ASSERT_TRUE(label) << c.text;
    EXPECT_EQ(label->label, c.text);
    // Without a digit check, two equally empty texts would pass the comparison above.
    EXPECT_NE(c.text.find_first_of("0123456789"), std::string::npos) << c.text;
    // The cell is right-aligned, so the text has to end within 8 of its right edge, beyond 612.
    EXPECT_GT(label->rect.x1, kCell.x1 - 8) << "right-aligned in the cell: " << c.text;
    EXPECT_GE(label->rect.x0, kCell.x0) << c.text;
  }
}

TEST(NameCellFrames, TheHashIconsResponseIsLeftForTheRowsMenu) {
  NameCell t;
  t.row.hash_status = HashStatusView{"Hashed", 1, true, false, 0, 1};
  t.h.settle(t.draw);
  EXPECT_EQ(take_hash_icon_response(t.h.ui()), std::nullopt);  // nothing until it is used
  const WidgetRecord* icon = nullptr;
  for (const WidgetRecord& r : t.h.ui().a11y().records())
    if (r.role == Role::Button) icon = &r;
  ASSERT_TRUE(icon);
  // Copied because the loop below draws further frames, and the position is needed in both rounds.
  const Rect rect = icon->rect;
  EXPECT_LE(rect.x1, kCell.x1);
  EXPECT_GT(rect.x0, kCell.x1 - 60) << "the icon and its badge sit at the right edge";
  // Button 1 is the secondary button and 0 the primary one; both must leave a response, each with
  // its own flag set. Taking it at the end of a round leaves nothing over for the next.
  for (int button : {1, 0}) {
    SCOPED_TRACE(button);
    t.h.move((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    t.h.settle(t.draw);
    t.h.press(button);
    t.h.release(button);
    t.h.settle(t.draw);
    auto r = take_hash_icon_response(t.h.ui());
    ASSERT_TRUE(r);
    EXPECT_EQ(button == 0 ? r->clicked : r->secondary_clicked, true);
    EXPECT_EQ(take_hash_icon_response(t.h.ui()), std::nullopt);
  }
}

// Draws the tree header from a RenderContext. The columns are rebuilt from the context in each
// frame, so a change to its lists or widths, by a test or by the header itself, shows up when the
// next frame is drawn. Reading columns before drawing again gives the previous state.
struct Header {
  HeadlessUi h;
  RenderContext context;
  ColumnMode mode = ColumnMode::Size;
  std::vector<TreeColumn> columns;
  std::function<void(UiContext&)> draw = [this](UiContext& ui) {
    columns = build_tree_columns(column_list(context.column_lists, static_cast<uint8_t>(mode)), false);
    apply_stored_widths(columns);
    in_window(ui, [this](UiContext& u) { tree_header_ui(u, context, columns, 2, mode); });
  };
  Header() {
    context.column_lists.size = default_column_kinds(0);
    context.column_lists.files = default_column_kinds(1);
    context.column_lists.advanced = default_column_kinds(2);
    h.settle(draw);
  }
  // Replaces the default width by the stored one. A column without a width is the flexible one and
  // stays so, even if a width is stored for its kind.
  void apply_stored_widths(std::vector<TreeColumn>& cs) {
    for (TreeColumn& c : cs)
      for (const auto& [code, width] : width_list(context.column_widths, static_cast<uint8_t>(mode)))
        if (code == kind_byte(c.kind) && c.width) c.width = width;
  }
  // The left edge of a column's cell in the last frame.
  float left_of(TreeColumnKind kind) {
    // Repeats the header's layout: columns start after the window padding, stand 2 apart, and the
    // flexible one takes the rest. On a width of 800 with padding 8, four columns and 300 of fixed
    // widths, the flexible column gets 800 - 16 - 300 - 6 = 478.
    float x = ImGui::GetStyle().WindowPadding.x;
    const float fixed_total = [&] {
      float f = 0;
      for (const TreeColumn& c : columns) f += c.width.value_or(0);
      return f;
    }();
    const float flexible =
        HeadlessUi::width - 2 * ImGui::GetStyle().WindowPadding.x - fixed_total - 2 * float(columns.size() - 1);
    for (const TreeColumn& c : columns) {
      if (c.kind == kind) return x;
      x += c.width.value_or(flexible) + 2;
    }
    // Marks the test as failed but lets it go on with 0, since this helper has to return a number.
    ADD_FAILURE() << "no column " << int(kind_byte(kind));
    return 0;
  }
  float y() { return ImGui::GetStyle().WindowPadding.y + 10; }
  void click(float x, int button = 0) {
    h.move(x, y());
    h.settle(draw);
    h.press(button);
    h.release(button);
    h.settle(draw);
  }
};

TEST(TreeHeaderFrames, TitleClicksSortAndClassificationNeverDoes) {
  Header t;
  ASSERT_EQ(t.context.sort_column, TreeColumnKind::Size);
  ASSERT_TRUE(t.context.sort_descending);
  // Size (the last column) is right-aligned: its title ends at the cell's
  // right margin.
  const TreeColumn& size = t.columns.back();
  ASSERT_EQ(size.kind, TreeColumnKind::Size);
  // Ten left of where the right-aligned title ends, so the click lands on the title itself.
  t.click(t.left_of(TreeColumnKind::Size) + *size.width - static_cast<float>(size.margin.right) - 10);
  EXPECT_EQ(t.context.sort_column, TreeColumnKind::Size);
  EXPECT_FALSE(t.context.sort_descending) << "a second click on the sort column turns the order";
  t.click(t.left_of(TreeColumnKind::Name) + 20);
  EXPECT_EQ(t.context.sort_column, TreeColumnKind::Name);

  // A fresh fixture, because the clicks above have already changed the sort.
  Header shown;
  shown.context.column_lists.size.insert(shown.context.column_lists.size.begin() + 1,
                                         kind_byte(TreeColumnKind::Classification));
  // The columns have to be rebuilt with the inserted kind before left_of can find it.
  shown.h.settle(shown.draw);
  shown.click(shown.left_of(TreeColumnKind::Classification) + 20);
  EXPECT_EQ(shown.context.sort_column, TreeColumnKind::Size);
  EXPECT_TRUE(shown.context.sort_descending);
}

TEST(TreeHeaderFrames, DraggingABoundaryStoresTheColumnsWidth) {
  Header t;
  // Right of the flexible Name column a boundary sizes the column on its
  // right, from that column's left edge: dragging left widens Size.
  ASSERT_EQ(t.columns.back().kind, TreeColumnKind::Size);
  // The gap between columns is 2 wide, so 1 left of the column's edge is its middle.
  const float boundary = t.left_of(TreeColumnKind::Size) - 1;
  const float before = *t.columns.back().width;
  t.h.move(boundary, t.y());
  t.h.settle(t.draw);
  t.h.press();
  t.h.settle(t.draw);
  t.h.move(boundary - 30, t.y());
  t.h.settle(t.draw);
  // The second move goes to 40 left of the start, not 40 further. The stored width must be before
  // + 40, so the steps of 30 and 40 are not added up to 70.
  t.h.move(boundary - 40, t.y());
  t.h.settle(t.draw);
  t.h.release();
  t.h.settle(t.draw);
  const ColumnWidthList& stored = width_list(t.context.column_widths, 0);
  // Several frames of dragging leave a single entry for the column, not one for each move.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, kind_byte(TreeColumnKind::Size));
  EXPECT_FLOAT_EQ(stored[0].second, before + 40);
  EXPECT_EQ(t.context.sort_column, TreeColumnKind::Size) << "a drag is no sort click";
}

TEST(TreeHeaderFrames, TheColumnsMenuShowsAndHidesColumns) {
  Header t;
  // The menu's entries (the header's titles are buttons of the same names).
  auto menu_entry = [&](const std::string& label) -> const WidgetRecord* {
    for (const WidgetRecord& r : t.h.ui().a11y().records())
      if (r.role == Role::CheckBox && r.label == label) return &r;
    return nullptr;
  };
  const std::string classification = l10n::tr("classification-column");
  // No checkbox of that name exists until the menu is opened.
  EXPECT_FALSE(menu_entry(classification));
  t.click(t.left_of(TreeColumnKind::Name) + 200, 1);
  t.h.frame(t.draw);  // the menu is measured, hidden, in its first frame
  const WidgetRecord* name = menu_entry(l10n::tr("tree-col-name"));
  const WidgetRecord* entry = menu_entry(classification);
  ASSERT_TRUE(name && entry) << "a secondary click opens the menu";
  EXPECT_FALSE(name->state.enabled) << "Name cannot be hidden";
  EXPECT_TRUE(name->state.selected);
  EXPECT_FALSE(entry->state.selected);
  // Both rectangles are copied before the clicks draw new frames, so the record pointers are not
  // used after that.
  const Rect name_rect = name->rect, entry_rect = entry->rect;
  const size_t before = t.context.column_lists.size.size();

  auto click_at = [&](Rect r) {
    t.h.move(r.x0 + 6, (r.y0 + r.y1) / 2);
    t.h.settle(t.draw);
    t.h.press();
    t.h.release();
    t.h.settle(t.draw);
  };
  click_at(entry_rect);
  ASSERT_EQ(t.context.column_lists.size.size(), before + 1);
  // A column that is switched on goes to second place, right after Name, and not to the end.
  EXPECT_EQ(t.context.column_lists.size[1], kind_byte(TreeColumnKind::Classification));
  // Clicking the disabled Name entry must change nothing: the list keeps its length and Name stays
  // in front.
  click_at(name_rect);
  EXPECT_EQ(t.context.column_lists.size.size(), before + 1);
  EXPECT_EQ(t.context.column_lists.size.front(), kind_byte(TreeColumnKind::Name));

  // Hiding the sort column moves the sort to a column still shown.
  const WidgetRecord* size = menu_entry(l10n::tr("tree-col-size"));
  // The menu is still open after the two clicks above, otherwise this entry could not be found.
  ASSERT_TRUE(size);
  click_at(size->rect);
  const ColumnCodes& list = t.context.column_lists.size;
  EXPECT_EQ(std::count(list.begin(), list.end(), kind_byte(TreeColumnKind::Size)), 0);
  EXPECT_NE(t.context.sort_column, TreeColumnKind::Size);
  // The new sort column has to be one of those still listed, so that the sort stays visible in the
  // header.
  EXPECT_EQ(std::count(list.begin(), list.end(), kind_byte(t.context.sort_column)), 1);
}

}  // namespace
}  // namespace qv::ui
