/*
 * Checks the application commands without a real window: their order, labels and shortcuts, when
 * they are available, and what running them changes in a RenderContext. Commands collects them for
 * lookup by id, and open_snapshot installs a tiny tree whose node ids the zoom tests rely on. Most
 * tests set fields of the context directly, run a command and compare the fields afterwards. The
 * last tests cover the zoom target for each view mode and the choice of a snapshot source.
 */
#include "fsviews/shell_commands.hpp"

#include <gtest/gtest.h>

#include "app_fs/app/command_hooks.hpp"
#include "app_fs/session/session.hpp"
#include "app_fs/view/zoom.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::Key;
using ui::Shortcut;

// Every application command, as the shell and the toolbar create them.
struct Commands {
  // Initialised before the constructor body runs, so the shell's own commands come first and the
  // others are appended.
  std::vector<std::unique_ptr<ui::Command>> list = shell_commands();
  Commands() {
    l10n::set_ui_language("en-US");
    list.push_back(show_memory_window_command());
    list.push_back(stop_scan_command());
    list.push_back(column_mode_command(ColumnMode::Size));
    list.push_back(column_mode_command(ColumnMode::Files));
    list.push_back(column_mode_command(ColumnMode::Search));
    list.push_back(toggle_search_command());
    list.push_back(options_menu_command());
  }
  // Throws on an unknown id, so a misspelt one fails the test with its name instead of
  // dereferencing a null pointer.
  ui::Command& operator[](std::string_view id) {
    for (auto& c : list)
      if (c->id() == id) return *c;
    throw std::runtime_error("no command " + std::string(id));
  }
};

// A snapshot "/r" with the folder "docs" (id 1) holding "a" (id 2).
SnapshotHandle open_snapshot(RenderContext& app, std::string path = "/r") {
  auto handle = SnapshotHandle::make(path);
  {
    // The block ends the write access before the snapshot is installed. A writer that is still
    // active would leave commands such as the zoom without a target.
    auto write = handle.write();
    // The order of the two calls fixes the ids: the root is 0, docs becomes 1 and a becomes 2. The
    // zoom tests use these numbers directly.
    const NodeId docs = (*write)->add_folder_node(test::name(**write, "docs"), kRootId, 0);
    (*write)->add_file_node(test::name(**write, "a"), docs, 1, 0, 0, false, 1, std::nullopt);
  }
  install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), path, handle, true);
  // Leaves the session as after a finished scan, so the stop and close commands do not see one
  // running.
  app.session.scanning = false;
  return handle;
}

TEST(ApplicationCommands, RegistrationOrderAndFixedAnswers) {
  Commands c;
  std::vector<std::string_view> ids;
  for (auto& command : shell_commands()) ids.push_back(command->id());
  EXPECT_EQ(ids, (std::vector<std::string_view>{"quit", "open_command_palette", "focus_search", "toggle_hidden_files",
                                                "close_snapshot", "cancel_search", "zoom_out_one_level", "export_svg",
                                                "open_website", "open_licenses"}));
  // Several default shortcuts of one command are joined with " / ".
  EXPECT_EQ(format_shortcuts(c["quit"].default_shortcuts()), "Ctrl+Q / Alt+F4");
  EXPECT_EQ(format_shortcuts(c["open_command_palette"].default_shortcuts()), "Ctrl+Shift+P");
  EXPECT_EQ(format_shortcuts(c["close_snapshot"].default_shortcuts()), "Ctrl+W / Ctrl+F4");
  EXPECT_EQ(format_shortcuts(c["zoom_out_one_level"].default_shortcuts()), "Alt+ArrowUp");
  EXPECT_EQ(c["quit"].label(), "Quit");
  EXPECT_EQ(c["show_memory_window"].label(), "Memory…");
  EXPECT_EQ(c["mode_files"].description(), "Show file counts per folder in the tree column.");
  EXPECT_EQ(c["cancel_search"].icon()->glyph, ui::icons::close.glyph);
  EXPECT_FALSE(c["toggle_hidden_files"].icon().has_value());
}

TEST(ApplicationCommands, Availability) {
  struct Case {
    const char* what;
    std::function<void(RenderContext&)> setup;
    std::string_view id;
    std::string reason;  // empty: enabled
  };
  auto loaded = [](RenderContext& app) { open_snapshot(app); };
  auto scanning = [](RenderContext& app) { app.session.scanning = true; };
  // A load in progress is represented by a task with a path alone; no snapshot is open at that
  // time.
  auto loading = [](RenderContext& app) { app.current_task = CurrentTask{"/x.fssz", nullptr}; };
  auto searching = [](RenderContext& app) { app.column_mode = ColumnMode::Search; };
  auto nothing = [](RenderContext&) {};
  // Closing is also offered while a load or a scan runs with no snapshot open yet. Exporting needs
  // both a snapshot and a chart view, so with a snapshot loaded the reason changes from the
  // missing snapshot to the wrong view.
  const Case cases[] = {
      {"", nothing, "quit", ""},
      {"", nothing, "focus_search", "No snapshot loaded"},
      {"", searching, "focus_search", ""},
      {"", scanning, "toggle_search", ""},
      {"", loaded, "toggle_hidden_files", ""},
      {"", nothing, "toggle_hidden_files", "No snapshot loaded"},
      {"", nothing, "close_snapshot", "No snapshot loaded"},
      {"a load runs", loading, "close_snapshot", ""},
      {"a scan runs", scanning, "close_snapshot", ""},
      {"", nothing, "cancel_search", "Not searching"},
      {"", searching, "cancel_search", ""},
      {"", nothing, "export_svg", "No snapshot loaded"},
      {"", loaded, "export_svg", "Switch to Map or Ring view"},
      {"", [&](RenderContext& app) { loaded(app), app.view_mode = ViewMode::RingChart; }, "export_svg", ""},
      {"", nothing, "stop_scan", "No scan in progress"},
      {"", scanning, "stop_scan", ""},
      {"", nothing, "zoom_out_one_level", "Already at root"},
      {"", nothing, "mode_files", ""},
  };
  for (const auto& c : cases) {
    // Each row gets fresh commands and a fresh context, so no state carries over from the row
    // before.
    Commands commands;
    RenderContext app;
    c.setup(app);
    auto reason = commands[c.id].disabled_reason(app);
    // An enabled command has no reason at all, which is turned into the empty text the table uses
    // for it.
    EXPECT_EQ(reason ? reason->text : "", c.reason) << c.id << " " << c.what;
    // A command that is unavailable for these reasons is still listed, just disabled.
    EXPECT_FALSE(reason && reason->hidden);
  }
}

TEST(ApplicationCommands, ColumnModesCheckTheEffectiveColumnSet) {
  Commands c;
  RenderContext app;
  // The stored mode stays Files throughout this part. The duplicates view merely overrides what
  // counts as checked, so going back to the tree checks Files again.
  app.column_mode = ColumnMode::Files;
  app.view_mode = ViewMode::DuplicateFinder;
  EXPECT_EQ(c["mode_size"].checked(app), true) << "the duplicates view shows the Size set";
  EXPECT_EQ(c["mode_files"].checked(app), false);
  app.view_mode = ViewMode::Tree;
  EXPECT_EQ(c["mode_files"].checked(app), true);
  app.column_mode = ColumnMode::Search;
  EXPECT_EQ(c["mode_search"].checked(app), true);
  EXPECT_EQ(c["mode_size"].checked(app), false);
  EXPECT_EQ(c["mode_files"].checked(app), false);
  EXPECT_TRUE(c["mode_size"].is_exclusive());
  // No value means the command has no checked state, which differs from being unchecked.
  EXPECT_FALSE(c["quit"].checked(app).has_value());
}

TEST(ApplicationCommands, ChoosingAColumnModeWhileSearchingLeavesSearchFirst) {
  Commands c;
  ui::testing::HeadlessUi h;
  RenderContext app;
  // The view that search has to remember: focusing the search switches to the list, and leaving it
  // must bring the map back.
  app.view_mode = ViewMode::TreeMap;
  // Running succeeds although no snapshot is open; the reason for being disabled is a separate
  // question that run does not repeat here.
  ASSERT_TRUE(c["focus_search"].run(app, h.ui()));
  EXPECT_EQ(app.column_mode, ColumnMode::Search);
  EXPECT_EQ(app.view_mode, ViewMode::List);
  EXPECT_TRUE(app.search_field_focus_request);
  // Puts a query and a result in place, so there is something for leaving the search to clear.
  app.search_text = "abc";
  app.search_results = SearchResult{};
  ASSERT_TRUE(c["mode_size"].run(app, h.ui()));
  EXPECT_EQ(app.view_mode, ViewMode::TreeMap) << "the saved view mode is back";
  EXPECT_EQ(app.column_mode, ColumnMode::Size);
  EXPECT_FALSE(app.search_text.has_value());
}

TEST(ApplicationCommands, RunSteps) {
  Commands c;
  ui::testing::HeadlessUi h;
  RenderContext app;
  EXPECT_TRUE(c["quit"].run(app, h.ui()));
  EXPECT_TRUE(h.viewport().close_sent);

  // Opening the palette moves the selection back to the first entry but keeps the typed query, so
  // both start with values that differ from the defaults.
  app.palette_query = "kept";
  app.palette_selected = 4;
  EXPECT_TRUE(c["open_command_palette"].run(app, h.ui()));
  EXPECT_TRUE(app.palette_open && app.palette_focus);
  EXPECT_EQ(app.palette_selected, 0u);
  EXPECT_EQ(app.palette_query, "kept");

  // These four find nothing to act on in this context and report that by returning false.
  EXPECT_FALSE(c["cancel_search"].run(app, h.ui())) << "not searching: refuses";
  EXPECT_FALSE(c["stop_scan"].run(app, h.ui()));
  EXPECT_FALSE(c["close_snapshot"].run(app, h.ui()));
  EXPECT_FALSE(c["export_svg"].run(app, h.ui()));

  app.session.scanning = true;
  app.session.scan_cancel = std::make_shared<std::atomic<bool>>(false);
  EXPECT_TRUE(c["stop_scan"].run(app, h.ui()));
  // Stopping sets the shared flag, which the code doing the scan can poll through its own copy of
  // the pointer.
  EXPECT_TRUE(app.session.scan_cancel->load());

  int closes = 0;
  // Closing goes through this hook. The command accepts now, unlike above, because the session
  // still counts as scanning.
  app.state.get_or_create<CommandHooks>().close_all_snapshots = [&](RenderContext&) { ++closes; };
  EXPECT_TRUE(c["close_snapshot"].run(app, h.ui()));
  EXPECT_EQ(closes, 1);

  EXPECT_TRUE(c["toggle_hidden_files"].run(app, h.ui()));
  EXPECT_TRUE(app.show_hidden_files);
  EXPECT_TRUE(c["show_memory_window"].run(app, h.ui()));
  EXPECT_TRUE(app.memory_window_open);
}

TEST(ZoomOutTarget, ByViewMode) {
  struct Case {
    const char* what;
    ViewMode view;
    ColumnMode column;
    // Left empty, these leave the matching field of the context unset.
    std::optional<NodeKey> focus, root;
    std::optional<NodeId> chart;
    std::optional<NodeKey> target;
  };
  // All rows use the tree root 0, docs 1, a 2. In the search row the list root 1 wins over the
  // focus 2, so the target is 0, not 1. In the map row the chart focus 1 gives 0, while the tree
  // focus 2 would have given 1. The tree and map views have no target at the root, whereas the
  // list yields the root itself, its own parent.
  const Case cases[] = {
      {"tree: the focused node's parent", ViewMode::Tree, ColumnMode::Size, NodeKey{2, 0}, {}, {}, NodeKey{1, 0}},
      {"tree at the root", ViewMode::Tree, ColumnMode::Size, NodeKey{0, 0}, {}, {}, std::nullopt},
      {"tree without focus", ViewMode::Tree, ColumnMode::Size, {}, {}, {}, std::nullopt},
      {"list with the root as its root: no root test", ViewMode::List, ColumnMode::Size, {}, NodeKey{0, 0}, {},
       NodeKey{0, 0}},
      {"list without a root: the focus", ViewMode::List, ColumnMode::Size, NodeKey{1, 0}, {}, {}, NodeKey{0, 0}},
      {"search in the tree view uses the list rule", ViewMode::Tree, ColumnMode::Search, NodeKey{2, 0},
       NodeKey{1, 0}, {}, NodeKey{0, 0}},
      {"map: the chart focus", ViewMode::TreeMap, ColumnMode::Size, NodeKey{2, 0}, {}, 1, NodeKey{0, 0}},
      {"map at the root", ViewMode::TreeMap, ColumnMode::Size, {}, {}, 0, std::nullopt},
      {"duplicates: the focused node", ViewMode::DuplicateFinder, ColumnMode::Size, NodeKey{2, 0}, {}, {},
       NodeKey{1, 0}},
      {"an id beyond the table", ViewMode::Tree, ColumnMode::Size, NodeKey{77, 0}, {}, {}, std::nullopt},
      {"a source not loaded", ViewMode::Tree, ColumnMode::Size, NodeKey{2, 9}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    RenderContext app;
    open_snapshot(app);
    app.view_mode = c.view;
    app.column_mode = c.column;
    app.tree_focus = c.focus;
    app.view_root = c.root;
    app.chart_focus = c.chart;
    EXPECT_EQ(zoom_out_target(app), c.target) << c.what;
  }
  RenderContext app;
  auto handle = open_snapshot(app);
  app.tree_focus = NodeKey{2, 0};
  // Held to the end of the test, so the command below is also asked while the snapshot is locked.
  auto write = handle.write();
  EXPECT_FALSE(zoom_out_target(app).has_value()) << "a writer holds the snapshot: no target this frame";
  Commands commands;
  // The command cannot tell a locked snapshot from the top of the tree: without a target it gives
  // the same reason.
  EXPECT_EQ(commands["zoom_out_one_level"].disabled_reason(app)->text, "Already at root");
}

TEST(ZoomOutOneLevel, TheListRootGoesUpAndAtTheTopShowsTheWholeList) {
  Commands c;
  ui::testing::HeadlessUi h;
  RenderContext app;
  open_snapshot(app);
  app.view_mode = ViewMode::List;
  // The list root goes from docs (1) to the root (0). The next run finds the root's parent equal
  // to the root and clears the field, so the run still does something at the top.
  app.view_root = NodeKey{1, 0};
  ASSERT_TRUE(c["zoom_out_one_level"].run(app, h.ui()));
  EXPECT_EQ(app.view_root, (NodeKey{0, 0}));
  ASSERT_TRUE(c["zoom_out_one_level"].run(app, h.ui()));
  EXPECT_FALSE(app.view_root.has_value()) << "the root's parent is itself: the root is cleared";

  app.view_mode = ViewMode::Tree;
  // In the tree view the same command moves the focus instead, here from a (2) to docs (1).
  app.tree_focus = NodeKey{2, 0};
  ASSERT_TRUE(c["zoom_out_one_level"].run(app, h.ui()));
  EXPECT_EQ(app.tree_focus, (NodeKey{1, 0}));
}

TEST(ResolveSnapshotSource, PreferredThenOnlyThenCurrent) {
  RenderContext app;
  EXPECT_FALSE(resolve_snapshot_source(0, app.session).has_value()) << "nothing open";
  open_snapshot(app, "/a");
  EXPECT_EQ(resolve_snapshot_source(std::nullopt, app.session), 0) << "the only one";
  // Source 5 is not open, so the preference is dropped and the single open snapshot is used.
  EXPECT_EQ(resolve_snapshot_source(5, app.session), 0);
  open_snapshot(app, "/b");
  // With two open, the preference matters: 0 is chosen although 1 is the current source.
  EXPECT_EQ(resolve_snapshot_source(0, app.session), 0) << "preferred and open";
  // An unknown preference no longer has a single snapshot to fall back on, so the current source
  // decides. That is the one installed last, as the next line pins down.
  EXPECT_EQ(resolve_snapshot_source(7, app.session), app.session.current_source());
  EXPECT_EQ(app.session.current_source(), 1);
}

}  // namespace
}  // namespace qv
