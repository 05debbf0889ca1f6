// Tree columns and the header's rules: which columns a kind list builds,
// normalised lists, sorting clicks, resizing and the columns menu.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app_fs/view_model/tree_columns.hpp"
#include "app_fs/view_model/tree_header_rules.hpp"

namespace qv {
namespace {

using K = TreeColumnKind;
// Kind lists and stored widths hold plain bytes, while sorting and layouts use the enum; this
// converts for the tables below.
constexpr uint8_t b(K k) { return kind_byte(k); }

// Reduces layouts to their order, so a whole column list can be compared at once.
std::vector<K> kinds_of(const std::vector<TreeColumnLayout>& columns) {
  std::vector<K> out;
  for (const auto& c : columns) out.push_back(c.kind);
  return out;
}

TEST(TreeColumns, Build) {
  struct Case {
    std::string name;
    std::vector<uint8_t> kinds;
    // The flag alone decides about the Folder column: kind 10 in the list does nothing without it,
    // and the last case gets Folder without listing 10.
    bool show_folder;
    std::vector<K> columns;
  };
  const std::vector<Case> cases = {
      {"an empty list gives Name alone", {}, false, {K::Name}},
      {"display order", {5, 2}, false, {K::Name, K::Size, K::Modified}},
      {"repeats and unknown kinds", {2, 2, 12}, false, {K::Name, K::Size}},
      {"Folder listed but not asked for", {10}, false, {K::Name}},
      {"Folder asked for", {10}, true, {K::Name, K::Folder}},
      {"Classification before Percent", {11, 1}, false, {K::Name, K::Classification, K::Percent}},
      {"every kind", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11}, true,
       {K::Name, K::Folder, K::Classification, K::Percent, K::Size, K::Modified, K::Folders, K::Files, K::Duplicates,
        K::ScanTime, K::CompressedSize, K::CompressionRatio}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = tree_column_layouts(c.kinds, c.show_folder);
    EXPECT_EQ(kinds_of(columns), c.columns);
    // Exactly one flexible column; only the last has the right margin 8.
    int flexible = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      // A column without a width is the flexible one, which takes the space the others leave; the
      // negated optional adds 1 for it.
      flexible += !columns[i].width;
      EXPECT_EQ(columns[i].margin.right, i + 1 == columns.size() ? 8 : 2);
    }
    EXPECT_EQ(flexible, 1);
  }
  auto alone = tree_column_layouts({}, false);
  // Name alone is also the last column, so it gets the right margin 8 instead of 2.
  EXPECT_EQ(alone[0].margin, (CellMargin{8, 8, 2, 2}));
  auto with_folder = tree_column_layouts(std::vector<uint8_t>{2}, true);
  // Once Folder is shown, Name gives up the flexible role and needs a fixed width.
  EXPECT_EQ(with_folder[0].width, 300.0f);
  EXPECT_FALSE(with_folder[1].width);  // Folder is the flexible one
  EXPECT_TRUE(with_folder[2].right_aligned);
  EXPECT_EQ(with_folder[2].width, 85.0f);
}

TEST(TreeColumns, StoredWidthsAndGeometry) {
  auto columns = tree_column_layouts(std::vector<uint8_t>{2, 5}, false);
  // Name's entry must be ignored, Size's replaces the default of 85, and Modified has none and
  // keeps its 100.
  std::vector<std::pair<uint8_t, float>> stored{{b(K::Name), 500}, {b(K::Size), 120}};
  apply_stored_widths(columns, stored);
  EXPECT_FALSE(columns[0].width);  // the flexible column never takes a stored width
  EXPECT_EQ(columns[1].width, 120.0f);
  EXPECT_EQ(columns[2].width, 100.0f);
  // The 4 is two gaps of 2 between three columns, leaving 376.
  EXPECT_EQ(flexible_column_width(600, columns, 2), 600 - 120 - 100 - 4);
  // The fixed columns and gaps need 224 of the 100 points; the result stops at 0 rather than going
  // negative.
  EXPECT_EQ(flexible_column_width(100, columns, 2), 0);
  // Content height 18 plus 4 for the cell margins.
  EXPECT_EQ(table_row_height(18, columns), 22);
}

TEST(TreeHeader, SortClicks) {
  K column = K::Name;
  bool descending = false;
  // A click on another column selects it and starts descending; a click on the current one only
  // flips the direction. The result tells whether anything changed.
  EXPECT_TRUE(sort_by_column(column, descending, K::Size));
  EXPECT_EQ(column, K::Size);
  EXPECT_TRUE(descending);
  EXPECT_TRUE(sort_by_column(column, descending, K::Size));
  EXPECT_FALSE(descending);
  EXPECT_TRUE(sort_by_column(column, descending, K::Modified));
  EXPECT_EQ(column, K::Modified);
  EXPECT_TRUE(descending);
  // Classification cannot be sorted by: the click is refused and leaves both column and direction
  // as they were.
  EXPECT_FALSE(sort_by_column(column, descending, K::Classification));
  EXPECT_EQ(column, K::Modified);
  EXPECT_TRUE(descending);
}

TEST(TreeHeader, Resizing) {
  // 85 - 50 = 35 is raised to the minimum of 60; the last argument is the upper limit.
  EXPECT_EQ(resized_column_width(85, -50, false, 800), 60);
  EXPECT_EQ(resized_column_width(85, 2000, false, 800), 800);
  EXPECT_EQ(resized_column_width(85, -20, true, 800), 105);  // a left edge moves the other way
  // Here the limits cross, 40 being below 60, and the minimum wins. A plain std::clamp would be
  // undefined with such bounds.
  EXPECT_EQ(resized_column_width(85, 10, false, 40), 60);    // a header narrower than 60
  // Name flexible first: the boundary after it resizes the column on its right.
  EXPECT_EQ(resize_target(0, 0), (ResizeTarget{1, true}));
  // From the flexible column on, a boundary resizes its right neighbour by that column's left
  // edge, hence the true, which reverses the drag direction. Boundaries before it, or without any
  // flexible column, resize the column on their left.
  EXPECT_EQ(resize_target(2, 1), (ResizeTarget{3, true}));
  EXPECT_EQ(resize_target(0, 2), (ResizeTarget{0, false}));
  EXPECT_EQ(resize_target(1, std::nullopt), (ResizeTarget{1, false}));

  ColumnWidthList widths;
  EXPECT_TRUE(store_column_width(widths, b(K::Size), 120));
  // Widths of 60 points and more are 2^-18 apart at the least, so only an
  // equal width differs by less than 2^-23.
  EXPECT_FALSE(store_column_width(widths, b(K::Size), 120));
  // The next float above 120 is 2^-17 away, so even the smallest possible change is stored.
  EXPECT_TRUE(store_column_width(widths, b(K::Size), std::nextafter(120.0f, 121.0f)));
  EXPECT_TRUE(store_column_width(widths, b(K::Size), 121));
  EXPECT_TRUE(store_column_width(widths, b(K::Percent), 90));
  // One entry per kind: 121 replaced 120 in place. New kinds are appended, so Percent follows Size
  // despite its lower code.
  EXPECT_EQ(widths, (ColumnWidthList{{b(K::Size), 121}, {b(K::Percent), 90}}));
}

TEST(TreeHeader, ColumnsMenu) {
  using E = ColumnsMenuEvent;
  struct Case {
    std::string name;
    // Selects which of the three column lists the event edits and what Reset restores.
    ColumnMode mode;
    // Matters when the sort column is Folder, which has no entry in the kind list: the list view
    // keeps it, the duplicate finder does not.
    ViewMode view_mode;
    K sort;
    ColumnCodes list;
    E event;
    ColumnCodes after;
    K sort_after;
    ColumnsMenuOutcome outcome;
  };
  const ViewMode tree = ViewMode::Tree, list_view = ViewMode::List, duplicates = ViewMode::DuplicateFinder;
  const ColumnMode size = ColumnMode::Size, files = ColumnMode::Files, search = ColumnMode::Search;
  // Applied events leave a normalised list, and a sort column that is no longer available is
  // replaced. Ignored events start from the unsorted {2, 0} on purpose: getting it back unchanged
  // shows that not even the normalisation ran. Their {} outcome means neither applied nor sort
  // changed.
  const std::vector<Case> cases = {
      {"hiding the sort column Size picks the last visible kind", size, tree, K::Size, {0, 1, 2}, {E::Hide, b(K::Size)},
       {0, 1}, K::Percent, {true, true}},
      {"hiding it in Files mode prefers Files", files, tree, K::Percent, {0, 1, 4}, {E::Hide, b(K::Percent)}, {0, 4},
       K::Files, {true, true}},
      {"showing a kind normalises the list", size, tree, K::Size, {0, 1, 2}, {E::Show, b(K::Classification)},
       {0, 11, 1, 2}, K::Size, {true, false}},
      {"reset of the Search columns", search, tree, K::Name, {0, 1}, {E::Reset, 0}, {0, 2, 5, 3, 4}, K::Name,
       {true, false}},
      {"Folder stays the sort column of a list", size, list_view, K::Folder, {0, 1, 2}, {E::Hide, b(K::Percent)},
       {0, 2}, K::Folder, {true, false}},
      {"but not in the duplicate finder", search, duplicates, K::Folder, {0, 1, 2}, {E::Hide, b(K::Percent)}, {0, 2},
       K::Size, {true, true}},
      {"hiding every other column leaves Name", size, tree, K::Percent, {0, 1}, {E::Hide, b(K::Percent)}, {0},
       K::Name, {true, true}},
      {"events for Name are ignored", size, tree, K::Size, {2, 0}, {E::Hide, b(K::Name)}, {2, 0}, K::Size, {}},
      {"showing a listed kind is ignored", size, tree, K::Size, {2, 0}, {E::Show, b(K::Size)}, {2, 0}, K::Size, {}},
      {"hiding an absent kind is ignored", size, tree, K::Modified, {2, 0}, {E::Hide, b(K::Percent)}, {2, 0},
       K::Modified, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnVisibility lists;
    // Written through the returned reference, so the list enters the call exactly as given,
    // unsorted ones included.
    column_list(lists, static_cast<uint8_t>(c.mode)) = c.list;
    // A copy, since the call updates the sort column in place and the case is const.
    K sort = c.sort;
    ColumnsMenuOutcome outcome = apply_columns_menu_event(lists, c.mode, c.view_mode, sort, c.event);
    EXPECT_EQ(column_list(lists, static_cast<uint8_t>(c.mode)), c.after);
    EXPECT_EQ(sort, c.sort_after);
    EXPECT_EQ(outcome.applied, c.outcome.applied);
    EXPECT_EQ(outcome.sort_changed, c.outcome.sort_changed);
  }
  auto menu = columns_menu_kinds();
  EXPECT_EQ(menu.size(), 11u);
  EXPECT_EQ(menu[1], K::Classification);
  // 12 is the first code past the known kinds 0 to 11; it gets a fallback title, as stored lists
  // may hold unknown codes.
  EXPECT_EQ(column_title_id(12), "tree-col-unknown");
  EXPECT_EQ(column_title_id(b(K::Classification)), "classification-column");
}

}  // namespace
}  // namespace qv
