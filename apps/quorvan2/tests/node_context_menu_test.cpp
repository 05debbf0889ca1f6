// The item commands in the tree view with the application's host: a row's
// context menu (reasons as hover text, an entry that runs, the targets of a
// file's entries inside a selected folder), the Delete key, which trashes
// once with the table focused and does nothing while a text field has the
// keyboard, and Escape from the search results.

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <functional>

#include "app/builder.hpp"
#include "app_fs/app/transitions.hpp"
#include "app_fs/content_work/content_scheduler.hpp"
#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/search/search_state.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "app_fs/view_model/view_inputs.hpp"
#include "fsviews/breadcrumb_bar.hpp"
#include "fsviews/content_commands.hpp"
#include "fsviews/file_commands.hpp"
#include "fsviews/node_scan_commands.hpp"
#include "fsviews/shell_commands.hpp"
#include "fsviews/tree_view_module.hpp"
#include "fsviews/view_modes.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/app_host.hpp"
#include "quorvan2/shell_frame_logic.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// The tree view in a headless window, over a small snapshot with one folder, docs, and three files
// in it. The application state keeps a pointer to the registry member, so a Window must stay where
// it was built.
struct Window {
  ui::testing::HeadlessUi h;
  RenderContext app;
  // The same snapshot that the session holds, so a test can read or change the tree that the view
  // shows.
  SnapshotHandle handle;
  ui::CommandRegistry registry;
  std::string field_text;
  bool with_field = false;
  std::function<void(ui::UiContext&)> before_view;  // the shell's step of the frame, when given
  // Where the text field was drawn in the latest frame; set only while with_field is on.
  ui::Rect field_rect;
  NodeId docs, report, pack;

  Window() {
    l10n::set_ui_language("en-US");
    auto s = std::make_unique<Snapshot>("/data/root");
    docs = folder(*s, "docs");
    report = file(*s, "docs/report", 300);
    file(*s, "docs/readme", 100);
    pack = file(*s, "docs/pack.zip", 50, 0, flag::EXPANDED_ARCHIVE);
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/data/root"});
    app.session.snapshots->active = 0;
    app.column_lists.size = {0, 1, 2};
    app.state.get_or_create<NodeCommandList>().commands = file_node_commands();
    app.state.get_or_create<RegisteredAppCommands>().registry = &registry;
    // The view gets its host from this factory, so the menus here are those of the real
    // application host.
    app.state.insert(AppHostFactory{[](RenderContext& a) -> std::unique_ptr<AppHost> {
      return std::make_unique<ShellAppHost>(a);
    }});
    // Opens docs, since the files inside it have no rows, and so nothing to click, while it is
    // closed.
    app.tree_table.set_expanded(NodeKey{docs, 0}, 1);
  }
  // More than one frame by default, because a popup is measured, hidden, in its first frame and
  // input shows its effect in a later one.
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i)
      h.frame([&](ui::UiContext& ui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(ui::testing::HeadlessUi::width, ui::testing::HeadlessUi::height));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        // Runs inside the window and ahead of the view, so shortcuts are looked at before the
        // table is drawn in the same frame.
        if (before_view) before_view(ui);
        if (with_field) {
          ui::text_field(ui, "search", field_text, {});
          // ImGui reports the rectangle of the last item, so it has to be read before anything
          // else is drawn.
          const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
          field_rect = ui::Rect{min.x, min.y, max.x, max.y};
        }
        show_view_mode(show_tree_or_list, effective_view_mode(app.view_mode, app.column_mode), app, ui);
        ImGui::End();
      });
  }
  // Searches the records of the latest frame and gives null when nothing matches. The pointer
  // leads into those records, so look the widget up again after drawing further frames.
  const ui::WidgetRecord* find(ui::Role role, std::string_view label) {
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == role && r.label == label) return &r;
    return nullptr;
  }
  void click_row(std::string_view label, int button = 0) {
    // The limit on y0 passes over records with the same label in the header area at the top of the
    // view.
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == ui::Role::Row && r.label == label && r.rect.y0 > kViewHeaderHeight + 20) {
        // Clicks 300 pixels from the row's left edge, away from the controls at its start, and
        // halfway down the row.
        h.click(r.rect.x0 + 300, (r.rect.y0 + r.rect.y1) / 2, button);
        frames(3);
        return;
      }
    ADD_FAILURE() << "no row " << label;
  }
  void hover(const ui::WidgetRecord& r) {
    // The position is taken from the record before frames are drawn, as drawing may replace the
    // records that r refers to.
    h.move((r.rect.x0 + r.rect.x1) / 2, (r.rect.y0 + r.rect.y1) / 2);
    frames(3);
  }
  // The number of task cards, which tells whether a command queued anything.
  size_t cards() {
    auto lock = app.state.get_or_create<TaskManager>().lock();
    return lock.tasks().size();
  }
};

TEST(NodeContextMenu, ShowsTheNodesCommandsWithTheirReasonsAndRunsTheChosenOne) {
  Window w;
  // Set before the first frame, so the trash entry is disabled when the menu opens and has a
  // reason to show.
  w.app.session.scanning = true;
  w.frames(3);
  w.click_row("report", 1);
  const ui::WidgetRecord* trash = w.find(ui::Role::MenuItem, "Move to Trash");
  ASSERT_NE(trash, nullptr) << "the row's menu is open";
  EXPECT_FALSE(trash->state.enabled) << "a scan runs";
  const ui::WidgetRecord* expand = w.find(ui::Role::MenuItem, "Expand all");
  ASSERT_NE(expand, nullptr);
  EXPECT_FALSE(expand->state.enabled) << "a file has nothing to expand";
  // The name of the file manager is inserted into the translated text, and the two escapes are the
  // Unicode isolate marks that Fluent puts around inserted values.
  const ui::WidgetRecord* reveal = w.find(ui::Role::MenuItem, "Show in \u2068File Manager\u2069");
  ASSERT_NE(reveal, nullptr);
  EXPECT_TRUE(reveal->state.enabled);

  w.hover(*w.find(ui::Role::MenuItem, "Move to Trash"));
  EXPECT_NE(w.find(ui::Role::Tooltip, "A scan is in progress"), nullptr) << "the reason is the hover text";

  const ui::WidgetRecord* copy_path = w.find(ui::Role::MenuItem, "Copy path");
  ASSERT_NE(copy_path, nullptr);
  w.h.click((copy_path->rect.x0 + copy_path->rect.x1) / 2, (copy_path->rect.y0 + copy_path->rect.y1) / 2);
  w.frames(3);
  EXPECT_EQ(w.h.clipboard(), "/data/root/docs/report");
  EXPECT_EQ(w.find(ui::Role::MenuItem, "Copy path"), nullptr) << "the menu closed";
}

// The menu of a file inside a selected folder: every item command takes
// the file, the row the user pointed at, and never widens to the folder
// (which Move to Trash would otherwise put in the trash whole).
TEST(NodeContextMenu, AFilesMenuInsideASelectedFolderActsOnTheFile) {
  const std::string file = "/data/root/docs/pack.zip";
  using Target = std::function<std::string(Window&)>;
  // The sources a file operation's card names: a copy or move names them
  // before its destination.
  const Target card = [](Window& w) {
    auto lock = w.app.state.get_or_create<TaskManager>().lock();
    if (lock.tasks().empty()) return std::string("no card");
    // The newest card, which is the one the clicked command made.
    const TaskRecord& task = lock.tasks().back();
    if (task.detail_text) return *task.detail_text;
    // Keeps the part before the arrow: "a → b" gives "a". Without an arrow, find returns npos and
    // substr keeps the whole label.
    return task.label.substr(0, task.label.find(" \u2192 "));
  };
  struct Case {
    std::vector<std::string> menu;  // the labels clicked, submenu first
    Target target;
  };
  const Case cases[] = {
      {{"Copy path"}, [](Window& w) { return w.h.clipboard(); }},
      {{"Copy to…"}, card},
      {{"Move to…"}, card},
      {{"Move to Trash"}, card},
      {{"Scan Archive"},
       [](Window& w) {
         const NodeScanQueue* q = w.app.state.get<NodeScanQueue>();
         // Exactly one request is accepted, so a command that queued both the folder and the file
         // would give "none". The request holds a path relative to the root, which is put in front
         // for the comparison.
         return q && q->requests.size() == 1 ? "/data/root/" + q->requests[0].relative_path : std::string("none");
       }},
      {{"Hashing", "Hash content"},
       [](Window& w) {
         const auto& request = w.app.state.get_or_create<ContentViewState>().pending_hash_request;
         // Here too one node must be requested; its full path then shows whether it is the file or
         // the folder.
         if (!request || request->size() != 1) return std::string("none");
         auto read = w.handle.read();
         return (*read)->full_path(request->front().node);
       }},
  };
  testing::TempFolder t;
  for (const Case& c : cases) {
    // A new window for each case, so no clipboard text, card or request of the previous command
    // can satisfy this one.
    Window w;
    // Declared after the window, so it is destroyed before the state it works on.
    testing::JobPump pump(w.app);
    // The constructor registered only the file commands. The archive and hashing entries have to
    // be added before the menu is first drawn.
    auto& commands = w.app.state.get_or_create<NodeCommandList>().commands;
    commands.push_back(scan_archive_command());
    for (auto& command : content_node_commands()) commands.push_back(std::move(command));
    // Each dialog of the process reads a file of its own.
    const std::string answers = t / ("answers-" + c.menu.back());
    // The answer is the temporary folder, which becomes the destination of the copy and move
    // cases. The stream is a temporary, so the file is closed and complete before a dialog reads
    // it.
    std::ofstream(answers) << t.path() << "\n";
    ::setenv("QUORVAN_DIALOG_ANSWERS", answers.c_str(), 1);
    // Selects the parent folder, not the file. This is what makes the case hard: a command that
    // took the selection would act on docs.
    w.app.selection.replace(MarkMap{{NodeKey{w.docs, 0}, 1}});
    w.frames(3);
    w.click_row("pack.zip", 1);
    for (const std::string& label : c.menu) {
      // Looked up anew for each label, since the entries of a submenu have records only after the
      // click on its parent has been drawn.
      const ui::WidgetRecord* item = w.find(ui::Role::MenuItem, label);
      ASSERT_NE(item, nullptr) << label;
      ASSERT_TRUE(item->state.enabled) << label;
      w.h.click((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2);
      w.frames(3);
    }
    // The dialogs and file operations run as jobs, so their cards are complete only when the pump
    // is idle. The answers variable has to stay set until then.
    EXPECT_TRUE(pump.run_until_idle()) << c.menu.back();
    ::unsetenv("QUORVAN_DIALOG_ANSWERS");
    EXPECT_EQ(c.target(w), file) << c.menu.back();
  }
}

// Escape while the search results hold the keyboard: the table gives it
// up, and the same press reaches the window's shortcuts and closes the
// search, as it does with nothing focused.
TEST(NodeContextMenu, OneEscapeClosesTheSearchFromItsResults) {
  Window w;
  const std::vector<std::unique_ptr<ui::Command>> commands = shell_commands();
  w.before_view = [&](ui::UiContext& ui) { dispatch_shortcuts(w.app, ui, commands); };
  enter_search_mode(w.app);
  w.app.search_text = "rep";
  SearchResult found;
  // Taken from the view after the mode and the text are set, so that the made-up result belongs to
  // the search being shown. No search has to run.
  found.request = search_request_from_view(w.app);
  found.matches = std::make_shared<const std::vector<NodeKey>>(std::vector<NodeKey>{NodeKey{w.report, 0}});
  w.app.search_results = found;
  w.frames(3);
  w.click_row("report");
  // Without the focus in the results, Escape would close the search by the simpler way and the
  // test would not cover the table.
  ASSERT_EQ(w.app.tree_focus, (NodeKey{w.report, 0})) << "the results hold the keyboard";
  ASSERT_EQ(w.app.column_mode, ColumnMode::Search);
  w.h.key(ui::Key::Escape);
  w.frames(2);
  EXPECT_NE(w.app.column_mode, ColumnMode::Search);
}

// A row's hash icon opens the row's menu in its compact form: only the
// hashing entries, at the top level. A secondary click on the row opens
// the full menu again, with those entries under "Hashing".
TEST(NodeContextMenu, TheHashIconOpensOnlyTheHashingEntries) {
  Window w;
  for (auto& command : content_node_commands())
    w.app.state.get<NodeCommandList>()->commands.push_back(std::move(command));
  (*w.handle.write())->set_content_state(w.docs, HashingRule::Include);
  w.frames(3);
  const ui::WidgetRecord* icon = w.find(ui::Role::Button, "Hashing: docs");
  ASSERT_NE(icon, nullptr) << "the rule set on docs shows its hash icon";
  // Both the primary and the secondary button on the icon have to open the compact menu.
  for (int button : {0, 1}) {
    SCOPED_TRACE(button);
    // Searched again in each round, because the frames drawn in between have replaced the records.
    icon = w.find(ui::Role::Button, "Hashing: docs");
    ASSERT_NE(icon, nullptr);
    w.h.click((icon->rect.x0 + icon->rect.x1) / 2, (icon->rect.y0 + icon->rect.y1) / 2, button);
    w.frames(3);
    EXPECT_NE(w.find(ui::Role::MenuItem, "Exclude from content hashing"), nullptr);
    EXPECT_EQ(w.find(ui::Role::MenuItem, "Move to Trash"), nullptr) << "only the hashing entries";
    EXPECT_EQ(w.find(ui::Role::MenuItem, "Hashing"), nullptr) << "at the top level";
    w.h.click(990, 690);  // elsewhere: the menu closes
    w.frames(3);
    EXPECT_EQ(w.find(ui::Role::MenuItem, "Exclude from content hashing"), nullptr);
  }
  // The same secondary button as in the second round, but on the row beside the icon, gives the
  // full menu.
  w.click_row("docs", 1);
  EXPECT_NE(w.find(ui::Role::MenuItem, "Move to Trash"), nullptr) << "the full menu";
  EXPECT_EQ(w.find(ui::Role::MenuItem, "Exclude from content hashing"), nullptr) << "inside the Hashing submenu";
}

// Calls the host's menu for a node and slot directly, without a tree row, inside a popup that the
// caller opened itself.
TEST(NodeContextMenu, TheChartsCallWithNodeAndSlot) {
  Window w;
  ShellAppHost shell(w.app);
  AppHost& host = shell;
  // Twice: the popup is measured, hidden, in its first frame.
  for (int i = 0; i < 2; ++i)
    w.h.frame([&](ui::UiContext& ui) {
      auto frame = build_view_frame(w.app, 0, std::chrono::steady_clock::now() + std::chrono::seconds(1));
      ASSERT_TRUE(frame);
      // Opened only in the first frame; ImGui keeps the popup open for the second.
      if (i == 0) ImGui::OpenPopup("cell");
      // ImGui wants EndPopup only when BeginPopup returned true, so both the menu and the end stay
      // inside the condition.
      if (ImGui::BeginPopup("cell")) {
        host.node_context_menu(ui, *frame, w.report, 0);
        ImGui::EndPopup();
      }
    });
  EXPECT_NE(w.find(ui::Role::MenuItem, "Move to Trash"), nullptr);
}

TEST(NodeContextMenu, DeleteTrashesOnceWithTheTableFocusedAndNotFromATextField) {
  Window w;
  w.frames(3);
  w.click_row("report");
  ASSERT_EQ(w.app.tree_focus, (NodeKey{w.report, 0}));
  w.h.key(ui::Key::Delete);
  w.frames(2);
  // Delete must have made an operation on one item, the focused row, with one card.
  auto* current = w.app.state.get<CurrentFileOperation>();
  ASSERT_NE(current, nullptr) << "Delete queued the trash";
  EXPECT_EQ(current->progress->kind, FileOperationKind::Trash);
  EXPECT_EQ(current->progress->total, 1u);
  EXPECT_EQ(w.cards(), 1u);
  // This test has no job pump, so the queued trash is still unfinished when the second press
  // arrives.
  w.h.key(ui::Key::Delete);
  w.frames(2);
  EXPECT_EQ(w.cards(), 1u) << "the running trash makes a second press do nothing";

  // A second window, so the operation queued above cannot hide a wrong Delete here.
  Window typed;
  typed.with_field = true;
  typed.frames(3);
  typed.click_row("report");
  // The table has the focus first, so the field really has to take the keyboard away from it.
  ASSERT_EQ(typed.app.tree_focus, (NodeKey{typed.report, 0}));
  typed.h.click((typed.field_rect.x0 + typed.field_rect.x1) / 2, (typed.field_rect.y0 + typed.field_rect.y1) / 2);
  typed.frames(2);
  typed.h.text("ab");
  // The caret stands behind "ab", where Delete has nothing to remove. The text therefore stays as
  // typed, and only a trash started by mistake would show.
  typed.h.key(ui::Key::Delete);
  typed.frames(3);
  EXPECT_EQ(typed.field_text, "ab") << "the field had the keys";
  EXPECT_EQ(typed.app.state.get<CurrentFileOperation>(), nullptr);
  EXPECT_EQ(typed.cards(), 0u);
}

}  // namespace
}  // namespace qv
