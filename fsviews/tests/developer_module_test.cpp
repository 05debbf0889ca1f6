// The developer commands over two small snapshots: availability in order,
// what their runs record, the paste recording, and the two windows in
// real toolkit frames.
#include "fsviews/developer_module.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>

#include "app_fs/session/developer_edits.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/write_hold.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// "/root" holding docs (1) with a (2), and notes (3).
SnapshotHandle make_snapshot(std::string root) {
  // Ids follow the order of the adds, and the tests write them as literals: NodeKey{2, 0} is "a"
  // only while docs is added first and "a" second. The write guard lives until the return, so
  // nobody reads a half-built tree.
  SnapshotHandle handle = SnapshotHandle::make(root);
  auto w = handle.write();
  Snapshot& s = **w;
  // Names go into the snapshot's own name pool. Two snapshots built here hold equal names in
  // separate pools, which decides the form a paste records between them.
  const NodeId docs = s.add_folder_node(*s.names().intern("docs"), kRootId, 0);
  s.add_file_node(*s.names().intern("a"), docs, 10, 0, 0, false, 1, std::nullopt);
  s.add_file_node(*s.names().intern("notes"), kRootId, 5, 0, 0, false, 1, std::nullopt);
  return handle;
}

// Both snapshots have the same shape, so an id alone never tells which one is meant; only the slot
// in the NodeKey does. The pump takes a reference to app and has to be declared after it.
struct Developer : ::testing::Test {
  ui::testing::HeadlessUi h;
  RenderContext app;
  testing::JobPump pump{app};
  SnapshotHandle primary = make_snapshot("/data");
  SnapshotHandle other = make_snapshot("/other");
  std::vector<std::unique_ptr<ui::Command>> commands = developer_commands();
  std::vector<std::unique_ptr<ui::NodeCommand>> node_commands = developer_node_commands();

  Developer() {
    // The expected reasons and button labels are English, so the language is fixed before any
    // command is asked for text.
    l10n::set_ui_language("en-US");
    // Windows::click finds widgets through these records, so without recording each lookup would
    // fail.
    h.ui().a11y().set_recording(true);
    app.session.snapshots.emplace();
    // Slot 0 holds the primary snapshot and is made active below; slot 1 serves as the second
    // snapshot that may be copied from but not edited.
    app.session.snapshots->insert({0, primary, "/data", true});
    app.session.snapshots->insert({1, other, "/other", true});
    app.session.snapshots->active = 0;
  }
  DeveloperState& state() { return app.state.get_or_create<DeveloperState>(); }
  ui::NodeCommand& node_command(std::string_view id) {
    for (auto& c : node_commands)
      if (c->id() == id) return *c;
    // A misspelled id ends the test here instead of yielding a reference to nothing.
    throw std::runtime_error("no command");
  }
  // Folds the three answers into one string that a table can compare: empty for available,
  // "hidden", or the text shown to the user. The view frame is rebuilt on each call, so a change
  // to app made just before is seen.
  std::string reason(std::string_view id, NodeKey node) {
    auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    auto r = node_command(id).disabled_reason(NodeCommandContext{app, *frame, node});
    return r ? (r->hidden ? "hidden" : r->text) : "";
  }
  void run(std::string_view id, NodeKey node) {
    // The command gets a real UiContext only inside a toolkit frame, so the view frame and the
    // context are built in the callback. The command's answer is dropped; the tests judge it by
    // the state it leaves.
    h.frame([&](ui::UiContext& ui) {
      auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
      NodeCommandContext context{app, *frame, node};
      node_command(id).run(context, ui);
    });
  }
  // The bytes are copied into a string while the temporary read guard still exists.
  std::string name(const SnapshotHandle& s, NodeId id) { return std::string((*s.read())->node_name_bytes(id)); }
};

TEST_F(Developer, RegisteredInOrder) {
  std::vector<std::string_view> ids;
  for (auto& c : commands) ids.push_back(c->id());
  for (auto& c : node_commands) ids.push_back(c->id());
  EXPECT_EQ(ids, (std::vector<std::string_view>{"toggle_developer_mode", "edit_snapshot_properties", "copy_as_text",
                                                "copy_node", "paste_nodes", "remove_node", "rename_node"}));
  AppBuilder builder;
  // The same commands reach the builder by two routes: the two plain ones in its own list, the
  // five node commands in a shared NodeCommandList resource.
  DeveloperModule().register_module(builder);
  EXPECT_EQ(builder.commands.size(), 2u);
  EXPECT_EQ(builder.resources.get<NodeCommandList>()->commands.size(), 5u);
  EXPECT_EQ(builder.named_windows.size(), 2u);
  EXPECT_EQ(builder.named_windows[0].name, "dev_rename");
  EXPECT_EQ(builder.named_windows[1].name, "dev_snapshot_properties");
}

TEST_F(Developer, ToggleWithF12AndAvailabilityInOrder) {
  ui::Command& toggle = *commands[0];
  EXPECT_EQ(toggle.default_shortcuts().size(), 1u);
  EXPECT_EQ(toggle.default_shortcuts()[0], (ui::Shortcut{0, 0, 0, 0, 0, ui::Key::F12}));
  EXPECT_TRUE(toggle.icon().has_value());
  EXPECT_EQ(toggle.checked(app), false);

  // file and other_file share node id 2 and differ only in slot, so differing reasons for them can
  // come only from the snapshot.
  const NodeKey root{kRootId, 0}, file{2, 0}, other_file{2, 1};
  // Off: everything but the toggle is hidden.
  EXPECT_TRUE(commands[1]->disabled_reason(app)->hidden);
  for (auto& c : node_commands) EXPECT_EQ(reason(c->id(), file), "hidden") << c->id();

  h.frame([&](ui::UiContext& ui) { toggle.run(app, ui); });
  EXPECT_TRUE(app.developer_mode);
  EXPECT_EQ(toggle.checked(app), true);
  struct Case {
    std::string_view id;
    NodeKey node;
    std::string reason;
  };
  // Copying from the second snapshot is allowed while removing and renaming there are refused. The
  // root rows use slot 0, so their refusal is about the root itself and not about the snapshot.
  const Case cases[] = {
      {"copy_as_text", root, ""},
      {"copy_node", root, "Cannot copy the root folder"},
      {"copy_node", other_file, ""},
      {"paste_nodes", file, "Nothing copied"},
      {"remove_node", root, "Cannot remove the root folder"},
      {"remove_node", other_file, "Only primary snapshot can be edited"},
      {"remove_node", file, ""},
      {"rename_node", root, "Cannot rename the root folder"},
      {"rename_node", other_file, "Only primary snapshot can be edited"},
      {"rename_node", file, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reason(c.id, c.node), c.reason) << c.id;
  EXPECT_FALSE(commands[1]->disabled_reason(app).has_value());

  // paste_nodes in order: source gone, target gone, no target.
  run("copy_node", other_file);
  EXPECT_EQ(reason("paste_nodes", file), "");
  // No snapshot was put in slot 7, so the target is missing although the copied source is still
  // loaded.
  EXPECT_EQ(reason("paste_nodes", NodeKey{2, 7}), "The target snapshot is no longer loaded");
  EXPECT_EQ(reason("paste_nodes", empty_node_key), "The target snapshot is no longer loaded");
  // The copied node lives in slot 1. Dropping "/other" takes away the source while the target in
  // slot 0 stays, which leaves only the source check to fail.
  app.session.snapshots->remove_path("/other");
  EXPECT_EQ(reason("paste_nodes", file), "The source snapshot is no longer loaded");
}

TEST_F(Developer, RecordPasteSameOrTransferableIntoTheFolderTheLaterWins) {
  app.developer_mode = true;
  // Node 1 is docs and node 2 lies in it, so the paste records folder 1 as its target. Nothing is
  // inserted here: the run only leaves a pending paste in the state.
  run("copy_node", NodeKey{1, 0});
  run("paste_nodes", NodeKey{2, 0});  // a file: its parent receives it
  ASSERT_TRUE(state().pending_paste.has_value());
  EXPECT_TRUE(std::holds_alternative<TransferableSubtree::SamePool>(state().pending_paste->nodes.form));
  EXPECT_EQ(state().pending_paste->target_folder, 1u);
  EXPECT_EQ(state().pending_paste->target_slot, 0u);
  EXPECT_TRUE(app.rows_dirty);

  // Node 1 of slot 1 comes from another name pool, so its names have to travel with it. Within one
  // snapshot the nodes could keep referring to the shared pool.
  run("copy_node", NodeKey{1, 1});
  run("paste_nodes", NodeKey{kRootId, 0});
  EXPECT_TRUE(std::holds_alternative<TransferableSubtree::WithNames>(state().pending_paste->nodes.form))
      << "another snapshot: a transferable set";
  EXPECT_EQ(state().pending_paste->target_folder, kRootId) << "the later paste replaced the earlier one";
  EXPECT_EQ(state().copied_node, (NodeKey{1, 1})) << "a paste keeps the copy";
}

TEST_F(Developer, CopyAsTextAndEditProperties) {
  app.developer_mode = true;
  run("copy_as_text", NodeKey{kRootId, 0});
  EXPECT_EQ(h.clipboard(), (*primary.read())->subtree_text(kRootId));
  // True means the command took the request, not that the window is open: it answers true again
  // below while the snapshot is locked and the window stays closed.
  h.frame([&](ui::UiContext& ui) { EXPECT_TRUE(commands[1]->run(app, ui)); });
  EXPECT_TRUE(state().properties_open);
  EXPECT_EQ(state().root_path_text, "/data");
  // A held write lock: the bounded read misses and the window opens on a
  // later frame, once the snapshot can be read.
  state().properties_open = false;
  {
    testing::WriteHold busy(primary, 5s);
    h.frame([&](ui::UiContext& ui) { EXPECT_TRUE(commands[1]->run(app, ui)); });
    EXPECT_FALSE(state().properties_open);
  }  // released
  // The command is not run a second time. The request made under the lock is carried on by the
  // pumped frames, which open the window and fill in the path.
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_TRUE(state().properties_open);
  EXPECT_EQ(state().root_path_text, "/data");
}

// The windows, drawn by frames like the window pass does.
struct Windows : Developer {
  // Both windows are drawn in each frame without a check here; rename_target and properties_open
  // decide which one shows.
  void draw(ui::UiContext& ui) {
    draw_rename_window(app, ui);
    draw_snapshot_properties_window(app, ui);
  }
  void settle() {
    h.settle([this](ui::UiContext& ui) { draw(ui); });
    // One more frame follows the settling, so the records and state read next come from a frame
    // drawn in the settled layout.
    h.frame([this](ui::UiContext& ui) { draw(ui); });
  }
  // Clicks the middle of the widget with this label: a rect from x 10 to 50 is hit at 30. The
  // record comes from frames already drawn, so settle() has to run before the first click. False
  // means no such label was found, not that the click had no effect.
  bool click(std::string_view label) {
    const ui::WidgetRecord* r = h.ui().a11y().find(label);
    if (r == nullptr) return false;
    h.click((r->rect.x0 + r->rect.x1) / 2, (r->rect.y0 + r->rect.y1) / 2);
    settle();
    return true;
  }
};

TEST_F(Windows, RenameOkStartsTheEditWithTheNameAsTypedAndCloses) {
  app.developer_mode = true;
  run("rename_node", NodeKey{2, 0});
  EXPECT_EQ(state().rename_text, "a");
  settle();
  // Set directly, as if typed. The spaces must survive: a rename keeps the text as it is, unlike
  // the root path, which is trimmed.
  state().rename_text = "  spaced ";
  ASSERT_TRUE(click("OK"));
  EXPECT_FALSE(state().rename_target.has_value());
  EXPECT_TRUE(state().rename_text.empty());
  // Closing the window only starts the edit; the name in the snapshot changes once the pumped work
  // is done.
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(name(primary, 2), "  spaced ");
}

// OK and Apply pressed while a writer holds the snapshot keep the window
// and its text and go on by themselves once it is free.
TEST_F(Windows, OkAndApplyWaitForABusySnapshot) {
  app.developer_mode = true;
  run("rename_node", NodeKey{2, 0});
  settle();
  state().rename_text = "later";
  {
    testing::WriteHold busy(primary, 5s);
    // The click itself succeeds because the button was found. The window and its text show that
    // the edit is still waiting.
    ASSERT_TRUE(click("OK"));
    EXPECT_TRUE(state().rename_target.has_value()) << "still open";
    EXPECT_EQ(state().rename_text, "later");
  }  // released
  // No second click: drawing further frames is enough to finish the press made under the lock.
  settle();
  EXPECT_FALSE(state().rename_target.has_value());
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(name(primary, 2), "later");

  state().properties_open = true;
  settle();
  state().root_path_text = "/new/root";
  {
    testing::WriteHold busy(primary, 5s);
    ASSERT_TRUE(click("Apply"));
    EXPECT_TRUE(state().properties_open) << "still open";
    // The request appears only together with the closing of the window, so a waiting Apply leaves
    // no half-finished request.
    EXPECT_FALSE(state().requested_root_path.has_value());
  }  // released
  settle();
  EXPECT_FALSE(state().properties_open);
  ASSERT_TRUE(state().requested_root_path.has_value());
  EXPECT_EQ(state().requested_root_path->path, "/new/root");
}

TEST_F(Windows, CancelAndTheCloseButtonChangeNothingAndReopeningShowsTheCurrentName) {
  app.developer_mode = true;
  run("rename_node", NodeKey{2, 0});
  settle();
  state().rename_text = "typed";
  ASSERT_TRUE(click("Cancel"));
  EXPECT_FALSE(state().rename_target.has_value());
  run("rename_node", NodeKey{2, 0});
  // Opening reads the name from the snapshot again, so a cancelled text does not come back.
  EXPECT_EQ(state().rename_text, "a") << "not the text typed before";
  settle();
  // The title bar's close button.
  const ui::WidgetRecord* window = h.ui().a11y().find("Rename");
  ASSERT_NE(window, nullptr);
  // The offsets from the window's top right corner land on the close button. They depend on the
  // title bar's font size and padding, so a style change may need new numbers.
  h.click(window->rect.x1 - 13, window->rect.y0 + 9);
  settle();
  EXPECT_FALSE(state().rename_target.has_value());
  EXPECT_EQ(name(primary, 2), "a");
}

TEST_F(Windows, ApplyTrimsTheRootPathAndIgnoresWhiteSpaceOnly) {
  struct Case {
    std::string typed;
    std::optional<std::string> requested;
  };
  // Trimming covers Unicode spaces too: the ideographic space U+3000 goes from the end of the
  // first path, and the no-break space U+00A0 leaves nothing of the second. Empty text closes the
  // window without a request.
  const Case cases[] = {{" \t/new/root\u3000", "/new/root"}, {" \u00A0 ", std::nullopt}};
  for (const Case& c : cases) {
    // Without the reset the second case would still find "/new/root" from the first and not the
    // expected nullopt.
    state().requested_root_path.reset();
    state().properties_open = true;
    settle();
    state().root_path_text = c.typed;
    ASSERT_TRUE(click("Apply"));
    EXPECT_FALSE(state().properties_open);
    EXPECT_TRUE(state().root_path_text.empty());
    EXPECT_EQ(state().requested_root_path ? std::optional(state().requested_root_path->path) : std::nullopt,
              c.requested);
  }
  state().properties_open = true;
  settle();
  ASSERT_TRUE(click("Cancel"));
  EXPECT_FALSE(state().properties_open);
}

}  // namespace
}  // namespace qv
