/*
 * Checks ShellAppHost with a windowless UI: commands by shortcut and by id, focusing a node, and
 * opening a path outside the application. The command tests share a Fixture whose fake commands
 * write to a log, which shows what ran and on which node. The open_path test replaces PATH for the
 * whole process while it runs and sets it again at its end.
 */
#include "quorvan2/app_host.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/builder.hpp"
#include "app_fs/node_commands/node_command_context.hpp"
#include "qvtest/temp_folder.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

// A command whose availability is fixed at construction and whose run leaves "id@node" in the log,
// such as "copy_path@7". Every instance has the same Delete shortcut, so only list order and
// availability decide which one a key press reaches.
class TestNodeCommand final : public ui::NodeCommand {
 public:
  // Neither the id's characters nor the log are copied; both must outlive the command. The fixture
  // passes string literals and its own member.
  TestNodeCommand(std::string_view id, bool enabled, std::vector<std::string>* log)
      : id_(id), enabled_(enabled), log_(log) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return std::string(id_); }
  std::span<const ui::Shortcut> default_shortcuts() const override { return shortcut_; }
  std::optional<ui::DisabledReason> disabled_reason(const NodeCommandContext&) const override {
    if (enabled_) return std::nullopt;
    return ui::DisabledReason{"not now", false};
  }
  // Does not look at enabled_, so a test can tell whether the host asked for availability first.
  bool run(NodeCommandContext& c, ui::UiContext&) override {
    log_->push_back(std::string(id_) + "@" + std::to_string(c.node.node));
    return true;
  }

 private:
  std::string_view id_;
  bool enabled_;
  std::vector<std::string>* log_;
  // A member, so the span from default_shortcuts stays valid as long as the command.
  ui::Shortcut shortcut_[1] = {ui::Shortcut{0, 0, 0, 0, 0, ui::Key::Delete}};
};

struct Fixture {
  HeadlessUi h;
  RenderContext app;
  // Declared after app, which it is constructed from.
  ShellAppHost host{app};
  std::vector<std::string> log;
  int view_storage = 0;
  const ViewFrame& view = *reinterpret_cast<const ViewFrame*>(&view_storage);

  Fixture() {
    // The order matters: a disabled command comes first, then an enabled copy_path, then a
    // disabled one with the same id. Skipping the disabled and taking the first match thus give
    // visible results.
    auto& list = app.state.get_or_create<NodeCommandList>().commands;
    list.push_back(std::make_unique<TestNodeCommand>("trash", false, &log));
    list.push_back(std::make_unique<TestNodeCommand>("copy_path", true, &log));
    list.push_back(std::make_unique<TestNodeCommand>("copy_path", false, &log));
  }
};

TEST(AppHostCommands, DispatchRunsTheFirstAvailableCommandWhoseShortcutWasPressed) {
  Fixture f;
  // The press reaches the next frame only; the second frame below has none.
  f.h.key(ui::Key::Delete);
  f.h.frame([&](ui::UiContext& ui) { f.host.dispatch_shortcuts(ui, f.view, NodeKey{7, 0}); });
  EXPECT_EQ(f.log, (std::vector<std::string>{"copy_path@7"})) << "trash is disabled; at most one runs";
  f.h.frame([&](ui::UiContext& ui) { f.host.dispatch_shortcuts(ui, f.view, NodeKey{7, 0}); });
  EXPECT_EQ(f.log.size(), 1u) << "no press, nothing runs";
}

TEST(AppHostCommands, AvailabilityRunAndFind) {
  Fixture f;
  EXPECT_FALSE(f.host.is_command_available(f.view, NodeKey{1, 0}, "trash"));
  EXPECT_TRUE(f.host.is_command_available(f.view, NodeKey{1, 0}, "copy_path")) << "the first of that id answers";
  EXPECT_FALSE(f.host.is_command_available(f.view, NodeKey{1, 0}, "move_to"));
  f.h.frame([&](ui::UiContext& ui) {
    EXPECT_TRUE(f.host.run_command(ui, f.view, NodeKey{3, 0}, "trash")) << "runs without asking availability";
    EXPECT_FALSE(f.host.run_command(ui, f.view, NodeKey{3, 0}, "nothing"));
  });
  EXPECT_EQ(f.log, (std::vector<std::string>{"trash@3"}));
  // An id has to match as a whole: a prefix finds nothing.
  EXPECT_EQ(f.host.find_command("copy_pat"), nullptr);
}

TEST(AppHostCommands, FocusNodeOnlyWhenASnapshotIsLoaded) {
  Fixture f;
  // No snapshot is loaded yet, so this call must leave the focus unset.
  f.h.frame([&](ui::UiContext& ui) { f.host.focus_node_if_loaded(ui, 5, 0); });
  EXPECT_FALSE(f.app.tree_focus.has_value());
  // Loads a snapshot under slot 0, so that node 0, its root, can take the focus.
  f.app.session.snapshots.emplace().insert(SnapshotCollection::Entry{0, SnapshotHandle::make("/")});
  f.h.frame([&](ui::UiContext& ui) { f.host.focus_node_if_loaded(ui, 0, 0); });
  EXPECT_EQ(f.app.tree_focus, (NodeKey{0, 0}));
  EXPECT_FALSE(f.app.chart_focus.has_value()) << "a root clears the chart focus";
}

// open_path hands the path, as it is, to the desktop's handler and does
// not wait for it: a start clears the status error; a handler that cannot
// be started leaves its error there. PATH holds only a stub folder.
TEST(AppHostOpenPath, StartsTheHandlerOrReportsWhyItCannot) {
  testing::TempFolder bin;
  // Kept as a copy, since setenv may invalidate the pointer getenv returned.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.path().c_str(), 1);
  Fixture f;

  f.app.status_error = "an earlier error";
  // The folder is still empty, so the handler cannot be found and the new error must replace the
  // earlier one.
  f.host.open_path("/data/a b/../c");
  EXPECT_EQ(f.app.status_error, "Failed to reveal path: xdg-open: not found");

  const std::string log = bin / "opened";
  // The stub writes each argument on a line of its own, so a path split at its space would show up
  // as two lines.
  bin.file("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + log + "\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  f.host.open_path("/data/a b/../c");
  EXPECT_FALSE(f.app.status_error.has_value());
  std::string opened;
  // The handler runs on its own, so the file may be missing or half written at first. The final
  // newline marks it complete; 500 tries of 10 ms allow about 5 seconds.
  for (int i = 0; i < 500 && !opened.ends_with('\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    opened = text.str();
  }
  // The ".." must still be there: the path is not normalised on the way.
  EXPECT_EQ(opened, "/data/a b/../c\n") << "one argument, unchanged";
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace qv
