// Headless frames of the central view in the Tree and List modes: the mode
// commands and their radio tick, the header (zoom-out, crumbs, an acted
// header stopping the frame), selected rows and each row's menu (Tree and
// List), keys, type-ahead, the search empty states, and the placeholder
// behind a held write lock.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <thread>

#include "app_fs/app/transitions.hpp"
#include "app_fs/search/search_state.hpp"
#include "app_fs/view/zoom.hpp"
#include "app_fs/view_model/type_ahead_search.hpp"
#include "fstree/skipped_directory.hpp"
#include "fsviews/breadcrumb_bar.hpp"
#include "fsviews/tree_view_module.hpp"
#include "fsviews/view_modes.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "view_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

using test::CountingRepaint;
using test::FakeHost;

struct View {
  ui::testing::HeadlessUi h;
  RenderContext app;
  SnapshotHandle handle;
  std::vector<std::string> ran;
  std::shared_ptr<const std::vector<DriveInfo>> drives;  // what the host lists
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  NodeId docs, report, readme, src, main_c;

  View() {
    l10n::set_ui_language("en-US");
    auto s = std::make_unique<Snapshot>("/data/root");
    docs = folder(*s, "docs");
    report = file(*s, "docs/report", 300);
    readme = file(*s, "docs/readme", 100);
    src = folder(*s, "src");
    main_c = file(*s, "src/main.c", 50);
    file(*s, "src/util.c", 20);
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/data/root"});
    app.session.snapshots->active = 0;
    app.repaint = repaint;
    app.column_lists.size = {0, 1, 2};
    app.column_lists.files = {0, 4};
    app.column_lists.advanced = {0, 10, 2};
    app.state.insert(AppHostFactory{[this](RenderContext& a) -> std::unique_ptr<AppHost> {
      return std::make_unique<FakeHost>(a, &ran, &drives);
    }});
  }
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(ui::testing::HeadlessUi::width, ui::testing::HeadlessUi::height));
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
      show_view_mode(show_tree_or_list, effective_view_mode(app.view_mode, app.column_mode), app, ui);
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
  void click_row(std::string_view label) {
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == ui::Role::Row && r.label == label && r.rect.y0 > kViewHeaderHeight + 20) {
        h.click(r.rect.x0 + 300, (r.rect.y0 + r.rect.y1) / 2);
        frames(2);
        return;
      }
    ADD_FAILURE() << "no row " << label;
  }
  // The list sorted by name, the table holding the keyboard on docs' row.
  void list_with_keyboard_on_docs() {
    app.view_mode = ViewMode::List;
    app.sort_column = TreeColumnKind::Name;
    app.sort_descending = false;
    app.tree_focus = NodeKey{docs, 0};
    frames();
    click_row("docs");  // the table takes the keyboard
  }
  // The table row of that label (not a root's location label inside it).
  const ui::WidgetRecord* row(std::string_view label) {
    const ui::WidgetRecord* found = nullptr;
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == ui::Role::Row && r.label == label && r.rect.y0 > kViewHeaderHeight + 20 &&
          (!found || r.rect.width() > found->rect.width()))
        found = &r;
    return found;
  }
  // A right click, then the frames after it: the menus they draw are what
  // `ran` holds from then on (the press frame still draws a menu open before).
  void right_click(float x, float y) {
    h.click(x, y, 1);
    frames(2);
    ran.clear();
    frames(2);
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // The table's rows, below the view header and the column header.
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == ui::Role::Row && r.rect.y0 > kViewHeaderHeight + 20 &&
          (out.empty() || out.back() != r.label))  // a root row's location label is a row record too
        out.push_back(r.label);
    return out;
  }
};

TEST(ViewModeCommands, ShortcutsTicksAndSearchMode) {
  RenderContext app;
  auto tree = view_mode_command(ViewMode::Tree);
  auto list = view_mode_command(ViewMode::List);
  EXPECT_EQ(ui::format_shortcuts(tree->default_shortcuts()), "Ctrl+Num1");
  EXPECT_EQ(ui::format_shortcuts(list->default_shortcuts()), "Ctrl+Num2");
  EXPECT_TRUE(tree->is_exclusive());
  EXPECT_EQ(tree->checked(app), true);
  ui::testing::HeadlessUi h;
  list->run(app, h.ui());
  EXPECT_EQ(app.view_mode, ViewMode::List);
  EXPECT_EQ(list->checked(app), true);
  EXPECT_EQ(tree->checked(app), false);
  // In search mode the list is the effective mode; Tree leaves search first.
  app.view_mode = ViewMode::Tree;
  enter_search_mode(app);
  EXPECT_EQ(list->checked(app), true);
  tree->run(app, h.ui());
  EXPECT_EQ(app.column_mode, ColumnMode::Size);
  EXPECT_EQ(app.view_mode, ViewMode::Tree);
  // The duplicates view stays effective in search mode.
  app.view_mode = ViewMode::DuplicateFinder;
  app.column_mode = ColumnMode::Search;
  EXPECT_EQ(view_mode_command(ViewMode::DuplicateFinder)->checked(app), true);
}

TEST(TreeView, RootRowsExpandedAndRightExpands) {
  View v;
  v.frames();
  EXPECT_EQ(v.rows(), (std::vector<std::string>{"/data/root", "docs", "src"}));
  // The first row took the focus; Down, Right expands docs.
  v.h.key(ui::Key::ArrowDown);
  v.frames(2);
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.docs, 0}));
  v.h.key(ui::Key::ArrowRight);
  v.frames(2);
  EXPECT_EQ(v.rows(), (std::vector<std::string>{"/data/root", "docs", "report", "readme", "src"}));
}

// Only an explicitly marked row is drawn selected: what lies below a
// selected folder shows it in its checkbox, not as a selected row.
TEST(TreeView, OnlyMarkedRowsAreDrawnSelected) {
  View v;
  v.app.tree_table.set_expanded(NodeKey{v.docs, 0}, 1);
  v.app.selection.replace(MarkMap{{NodeKey{v.docs, 0}, 1}, {NodeKey{v.main_c, 0}, 1}});
  v.app.tree_table.set_expanded(NodeKey{v.src, 0}, 1);
  v.frames();
  for (const auto& [label, selected] : std::vector<std::pair<std::string, bool>>{
           {"docs", true}, {"report", false}, {"readme", false}, {"src", false}, {"main.c", true}}) {
    const ui::WidgetRecord* r = v.row(label);
    ASSERT_NE(r, nullptr) << label;
    EXPECT_EQ(r->state.selected, selected) << label;
  }
}

// A right click opens the menu of the row under the pointer, whose items
// the host fills for that row's node; the root row's name is part of it.
TEST(TreeView, ARightClickOpensTheMenuOfThatRowOnly) {
  View v;
  v.app.tree_table.set_expanded(NodeKey{v.docs, 0}, 1);
  v.frames();
  auto menus = [&] { return std::set<std::string>(v.ran.begin(), v.ran.end()); };
  // The root's name is drawn by its location label: a click on the text
  // itself selects the root, a right click opens the root's menu.
  const ui::WidgetRecord* text = nullptr;
  for (const ui::WidgetRecord& r : v.h.ui().a11y().records())
    if (r.role == ui::Role::Row && r.label == "/data/root" && r.rect.y0 > kViewHeaderHeight + 20 &&
        (!text || r.rect.width() < text->rect.width()))
      text = &r;
  ASSERT_NE(text, nullptr);
  ASSERT_LT(text->rect.width(), v.row("/data/root")->rect.width()) << "the label lies inside its row";
  const float x = (text->rect.x0 + text->rect.x1) / 2, y = (text->rect.y0 + text->rect.y1) / 2;
  v.h.click(x, y);
  v.frames(2);
  EXPECT_EQ(v.app.selection.marks->marks(), (MarkMap{{NodeKey{kRootId, 0}, 1}}));
  v.right_click(x, y);
  EXPECT_EQ(menus(), std::set<std::string>{"menu /data/root"});
  // Each row's own menu, whichever was open before.
  v.app.selection.replace(MarkMap{{NodeKey{v.docs, 0}, 1}});
  for (const std::string label : {"report", "readme", "docs"}) {
    const ui::WidgetRecord* r = v.row(label);
    ASSERT_NE(r, nullptr) << label;
    v.right_click(r->rect.x0 + 300, (r->rect.y0 + r->rect.y1) / 2);
    EXPECT_EQ(menus(), std::set<std::string>{"menu " + label});
  }
}

// The List's rows have a menu each as well, the first row's included,
// whichever row is selected.
TEST(TreeView, InTheListARightClickOpensTheMenuOfThatRowOnly) {
  View v;
  v.list_with_keyboard_on_docs();
  v.app.selection.replace(MarkMap{{NodeKey{v.src, 0}, 1}});
  v.frames();
  for (const std::string label : {"docs", "/data/root", "src", "docs"}) {
    const ui::WidgetRecord* r = v.row(label);
    ASSERT_NE(r, nullptr) << label;
    v.right_click(r->rect.x1 - 40, (r->rect.y0 + r->rect.y1) / 2);
    EXPECT_EQ(std::set<std::string>(v.ran.begin(), v.ran.end()), std::set<std::string>{"menu " + label}) << label;
  }
}

// The table moves up on ArrowUp; on the first List row the press hands
// the keyboard to the search field instead.
TEST(TreeView, ArrowUpOnTheFirstListRowAsksForTheSearchField) {
  View v;
  v.list_with_keyboard_on_docs();
  const std::vector<std::string> listed = v.rows();
  ASSERT_GE(listed.size(), 2u);
  ASSERT_EQ(listed[0], "/data/root");
  ASSERT_EQ(listed[1], "docs");
  v.h.key(ui::Key::ArrowUp);
  v.frames(2);
  EXPECT_EQ(v.app.tree_focus, (NodeKey{kRootId, 0}));
  EXPECT_FALSE(v.app.search_field_focus_request) << "a row below the first moves up";
  v.h.key(ui::Key::ArrowUp);
  v.frames(2);
  EXPECT_TRUE(v.app.search_field_focus_request);
  EXPECT_EQ(v.app.tree_focus, (NodeKey{kRootId, 0}));
}

TEST(TreeView, LeftAndRightFoldOnlyInTheTree) {
  View v;
  v.list_with_keyboard_on_docs();
  const std::vector<std::string> listed = v.rows();
  for (ui::Key key : {ui::Key::ArrowRight, ui::Key::ArrowLeft}) {
    v.h.key(key);
    v.frames(2);
    EXPECT_EQ(v.app.tree_focus, (NodeKey{v.docs, 0}));
    EXPECT_EQ(v.rows(), listed);
    EXPECT_FALSE(v.app.tree_table.stored_expansion(NodeKey{v.docs, 0}));  // the tree's expansion untouched
  }
}

TEST(TreeView, TypeAheadFocusesTheNextMatchAndSelectsIt) {
  View v;
  v.app.tree_table.set_expanded(NodeKey{v.docs, 0}, 1);
  v.frames();
  v.h.text("rep");
  v.frame();  // a small tree: the frame that reads the text
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.report, 0}));
  EXPECT_EQ(v.app.selection.marks->marks(), (MarkMap{{NodeKey{v.report, 0}, 1}}));
  // A second burst more than a second later starts afresh.
  v.h.clock().advance(std::chrono::milliseconds(1500));
  v.h.text("s");
  v.frames(2);
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.src, 0}));
  // With checkbox selection the match is focused, not selected.
  v.app.checkbox_selection = true;
  v.h.clock().advance(std::chrono::milliseconds(1500));
  v.h.text("doc");
  v.frames(2);
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.docs, 0}));
  EXPECT_EQ(v.app.selection.marks->marks(), (MarkMap{{NodeKey{v.src, 0}, 1}}));
}

TEST(TreeView, TypeAheadOverALargeTreeLandsOnALaterFrame) {
  View v;
  NodeId many = 0;
  {
    auto guard = v.handle.write();
    Snapshot& s = **guard;
    many = folder(s, "many");
    // More rows than are searched in a frame, before "docs/report".
    for (int i = 0; i < static_cast<int>(kTypeAheadScanRows) + 100; ++i) file(s, "many/f" + std::to_string(i), 1000);
  }
  v.app.tree_table.set_expanded(NodeKey{many, 0}, 1);
  v.app.tree_table.set_expanded(NodeKey{v.docs, 0}, 1);
  v.frames();
  const std::optional<NodeKey> before = v.app.tree_focus;
  v.h.text("rep");
  v.frame();
  EXPECT_EQ(v.app.tree_focus, before);  // not scanned in the frame
  const TypeAheadSearch* search = v.app.state.get<TypeAheadSearch>();
  ASSERT_NE(search, nullptr);
  EXPECT_LE(search->names_read(), kTypeAheadScanRows);
  int frames = 0;
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       v.app.tree_focus != NodeKey{v.report, 0} && std::chrono::steady_clock::now() < end; ++frames) {
    std::this_thread::sleep_for(1ms);
    v.frame();
  }
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.report, 0}));
  EXPECT_EQ(v.app.selection.marks->marks(), (MarkMap{{NodeKey{v.report, 0}, 1}}));
  // The focused row is known where it was found: the next frames scroll to it.
  v.frames(3);
  ASSERT_NE(v.widget("report"), nullptr);
}

TEST(TreeView, ARootAtAListedVolumeShowsItsFreeSpace) {
  View v;
  auto free_space = [&] {
    for (const ui::WidgetRecord& r : v.h.ui().a11y().records())
      if (r.label.ends_with(" free")) return r.label;
    return std::string();
  };
  v.frames();
  EXPECT_EQ(free_space(), "");  // no list yet
  DriveInfo elsewhere, data;
  elsewhere.path = "/data/other";
  elsewhere.available_space = 1'000'000;
  data.path = "/data/root";
  data.available_space = 5'000'000'000;
  v.drives = std::make_shared<const std::vector<DriveInfo>>(std::vector<DriveInfo>{elsewhere});
  v.frames();
  EXPECT_EQ(free_space(), "");
  v.drives = std::make_shared<const std::vector<DriveInfo>>(std::vector<DriveInfo>{elsewhere, data});
  v.frames();
  EXPECT_EQ(free_space(), "\u20685 GB\u2069 free");  // the size isolated as Fluent does
}

TEST(TreeView, CrumbsFocusInTheTreeAndSetTheRootInTheList) {
  View v;
  v.app.tree_focus = NodeKey{v.main_c, 0};
  v.app.tree_table.set_expanded(NodeKey{v.src, 0}, 1);
  v.frames();
  ASSERT_NE(v.widget("main.c"), nullptr);
  v.click("src");
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.src, 0}));
  EXPECT_FALSE(v.app.view_root);
  // The list with a view root: "Search all locations" and the root's crumbs.
  v.app.view_mode = ViewMode::List;
  set_view_root(v.app, NodeKey{v.src, 0});
  v.frames();
  ASSERT_NE(v.widget("Search all locations"), nullptr);
  EXPECT_EQ(v.rows(), (std::vector<std::string>{"main.c", "util.c"}));
  v.click("Search all locations");
  EXPECT_FALSE(v.app.view_root);
}

TEST(TreeView, EnterOpensAFolderInTheListAndRevealsInTheTree) {
  View v;
  v.list_with_keyboard_on_docs();
  v.h.key(ui::Key::Enter);
  v.frames(2);
  EXPECT_EQ(v.app.view_root, (NodeKey{v.docs, 0}));
  v.frames(2);
  EXPECT_EQ(v.rows(), (std::vector<std::string>{"readme", "report"}));
  v.app.view_mode = ViewMode::Tree;
  v.app.view_root.reset();
  v.app.tree_focus = NodeKey{v.src, 0};
  v.frames();
  v.click_row("src");
  v.h.key(ui::Key::Enter);
  v.frames(2);
  EXPECT_EQ(v.ran, (std::vector<std::string>{"reveal_in_file_manager src"}));
}

TEST(TreeView, SearchEmptyStates) {
  View v;
  enter_search_mode(v.app);
  v.app.search_text = "zzz";
  SearchResult empty;
  empty.request = search_request_from_view(v.app);
  empty.matches = std::make_shared<const std::vector<NodeKey>>();
  v.app.search_results = empty;
  v.frames();
  EXPECT_NE(v.widget("No matches"), nullptr);
  // Scoped to a folder: the folder's name and the button widening the search.
  v.app.view_root = NodeKey{v.src, 0};
  empty.request = search_request_from_view(v.app);
  v.app.search_results = empty;
  v.frames();
  EXPECT_NE(v.widget("No matches in src"), nullptr);
  v.click("Search all locations");
  EXPECT_FALSE(v.app.view_root);
  // Results for another request: the table without rows, not the empty state.
  v.app.search_results = empty;
  v.frames();
  EXPECT_EQ(v.widget("No matches"), nullptr);
}

TEST(TreeView, AnActedHeaderDrawsNoTable) {
  View v;
  // At the root the header has no parent to go to: the button is greyed out.
  v.frames();
  ASSERT_NE(v.widget("Go to parent folder"), nullptr);
  EXPECT_FALSE(v.widget("Go to parent folder")->state.enabled);
  v.app.tree_focus = NodeKey{v.main_c, 0};
  v.app.tree_table.set_expanded(NodeKey{v.src, 0}, 1);
  v.frames();
  const ui::WidgetRecord* up = v.widget("Go to parent folder");
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(up->state.enabled);
  const ui::Rect at = up->rect;
  v.h.click((at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2);
  bool saw_frame_without_rows = false;
  for (int i = 0; i < 3; ++i) {
    v.frame();
    saw_frame_without_rows |= v.rows().empty();
  }
  EXPECT_TRUE(saw_frame_without_rows);
  EXPECT_EQ(v.app.tree_focus, (NodeKey{v.src, 0}));
}

// Skipped link folders beside docs and src: one to src, three outside the
// open snapshot (a folder, a file, nothing).
struct Links {
  testing::TempFolder outside;
  View v;
  Links() {
    outside.folder("there");
    outside.file("plain", "x");
    auto w = v.handle.write();
    Snapshot& s = **w;
    const std::pair<const char*, std::string> links[] = {{"to_src", "src"},
                                                         {"to_folder", outside / "there"},
                                                         {"to_file", outside / "plain"},
                                                         {"to_nothing", outside / "gone"}};
    for (const auto& [name, target] : links)
      s.mark_skipped(folder(s, name), SkippedDirectory{SkipReason::Link, target});
  }
  const ui::WidgetRecord* row(std::string_view label) {
    for (const ui::WidgetRecord& r : v.h.ui().a11y().records())
      if (r.role == ui::Role::Row && r.label == label && r.rect.y0 > kViewHeaderHeight + 20) return &r;
    return nullptr;
  }
  // The link button drawn in the row.
  const ui::WidgetRecord* link_of(std::string_view label) {
    const ui::WidgetRecord* r = row(label);
    if (r == nullptr) return nullptr;
    for (const ui::WidgetRecord& w : v.h.ui().a11y().records()) {
      const float middle = (w.rect.y0 + w.rect.y1) / 2;
      if (w.role == ui::Role::Link && middle > r->rect.y0 && middle < r->rect.y1) return &w;
    }
    return nullptr;
  }
};

// A link's target in the snapshot is shown in the tree; a target outside
// the open snapshots is opened with the desktop's handler once it is found
// to be an existing folder; a file or nothing there opens nothing.
TEST(TreeView, LinksGoToTheirTargetOrOpenAnOutsideFolder) {
  Links l;
  testing::JobPump pump{l.v.app};
  l.v.frames();
  struct Case {
    const char* row;
    std::vector<std::string> ran;
  };
  const Case cases[] = {{"to_src", {}},
                        {"to_folder", {"open " + l.outside / "there"}},
                        {"to_file", {}},
                        {"to_nothing", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    l.v.ran.clear();
    l.v.app.tree_focus.reset();
    const ui::WidgetRecord* link = l.link_of(c.row);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->state.enabled);
    l.v.h.click((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2);
    l.v.frames(2);
    ASSERT_TRUE(pump.run_until_idle());
    EXPECT_EQ(l.v.ran, c.ran);
    if (std::string_view(c.row) == "to_src") {
      EXPECT_EQ(l.v.app.tree_focus, (NodeKey{l.v.src, 0})) << "the target is focused in the tree";
    }
    l.v.frames(2);
  }
}

// Why a folder is not scanned shows with the pointer anywhere on its row,
// not only over its short label; a plain row shows nothing.
TEST(TreeView, ASkippedFolderExplainsItselfAnywhereOnItsRow) {
  Links l;
  l.v.frames();
  auto tooltip_shown = [] {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w && w->Active;
  };
  for (const char* name : {"to_file", "src"}) {
    SCOPED_TRACE(name);
    const ui::WidgetRecord* row = l.row(name);
    ASSERT_NE(row, nullptr);
    const float y = (row->rect.y0 + row->rect.y1) / 2;
    for (float x : {row->rect.x1 - 20, row->rect.x0 + 300}) {
      l.v.h.move(x, y);
      l.v.frames(2);
      EXPECT_EQ(tooltip_shown(), std::string_view(name) == "to_file") << x;
    }
  }
  const ui::WidgetRecord* link = l.link_of("to_file");
  ASSERT_NE(link, nullptr);
  l.v.h.move((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2);
  l.v.frames(2);
  EXPECT_TRUE(tooltip_shown()) << "over the link too";
}

TEST(TreeView, AHeldWriteLockGivesThePlaceholderAndARepaintAfter16ms) {
  View v;
  v.frames();
  auto guard = v.handle.write();
  v.repaint->later.clear();
  v.frame();
  EXPECT_TRUE(v.rows().empty());
  ASSERT_FALSE(v.repaint->later.empty());
  EXPECT_EQ(v.repaint->later.back(), std::chrono::milliseconds(16));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(TreeView, ASettledViewAsksForNoFrames) {
  View v;
  v.frames(5);
  v.h.repaint_due();
  int due = 0;
  for (int i = 0; i < 5; ++i) {
    v.frame();
    due += v.h.repaint_due() ? 1 : 0;
  }
  EXPECT_EQ(due, 0);  // the table holds the keyboard focus, and nothing moves
  EXPECT_EQ(v.repaint->now, 0);
}

}  // namespace
}  // namespace qv
