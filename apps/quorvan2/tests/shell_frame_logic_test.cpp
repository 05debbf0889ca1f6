/*
 * Runs shortcut dispatch, the file-operation step and the CJK language check against headless UI
 * state. A chord is queued as key input, a frame draws an optional modal, dispatch offers the
 * press to the commands in registration order, and a widget-like key query afterwards counts what
 * was left over. Run counters and the leftover count add up over a whole test, so later
 * expectations include earlier chords. The file-operation test drives its step through one frame
 * and reads the scan queue held in the application state.
 */
#include "quorvan2/shell_frame_logic.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/jobs/node_scans.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::Key;
using ui::Modifiers;
using ui::Shortcut;

// Command double whose run always reports success and counts itself. Tests switch it on and off
// through the public reason: nullopt is enabled, a text with false is disabled but visible, and
// true as the second value is hidden. The id and shortcut accessors return views into its own
// members, so they are valid only as long as the command lives.
class Counting final : public ui::Command {
 public:
  Counting(std::string id, std::vector<Shortcut> keys) : id_(std::move(id)), keys_(std::move(keys)) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return id_; }
  std::span<const Shortcut> default_shortcuts() const override { return keys_; }
  std::optional<ui::DisabledReason> disabled_reason(const RenderContext&) const override { return reason; }
  bool run(RenderContext&, ui::UiContext&) override {
    ++runs;
    return true;
  }
  std::optional<ui::DisabledReason> reason;
  int runs = 0;

 private:
  std::string id_;
  std::vector<Shortcut> keys_;
};

const Modifiers ctrl{false, true, false, false};
const Modifiers ctrl_shift{false, true, true, false};

struct Dispatch {
  ui::testing::HeadlessUi h;
  RenderContext app;
  std::vector<std::unique_ptr<ui::Command>> commands;
  bool modal_open = false;
  int text_seen = 0;  // presses of P that reached a widget drawn after the dispatch

  // The returned reference outlives later add calls: when the vector grows it moves the
  // unique_ptrs, not the commands they own. The cast holds because the element just pushed is a
  // Counting.
  Counting& add(std::string id, std::vector<Shortcut> keys) {
    commands.push_back(std::make_unique<Counting>(std::move(id), std::move(keys)));
    return static_cast<Counting&>(*commands.back());
  }
  // The order is the point here. The modal is drawn before the dispatch so that it can block it,
  // and the key query comes after it so that it sees only presses the dispatch did not consume.
  void frame() {
    h.frame([this](ui::UiContext& ui) {
      ImGui::Begin("host");
      if (modal_open) ui::modal(ui, "blocking", true, [] { ImGui::TextUnformatted("modal"); });
      dispatch_shortcuts(app, ui, commands);
      if (ImGui::IsKeyPressed(static_cast<int>(Key::P), false)) ++text_seen;
      ImGui::End();
    });
  }
  // The second frame must not add a press: one chord leaves runs or text_seen one higher, not two.
  void chord(Key key, Modifiers mods) {
    h.key(key, mods);
    frame();
    frame();
  }
};

TEST(ShortcutDispatch, TheFirstEnabledCommandOfTheChordRunsOncePerFrame) {
  Dispatch d;
  auto& plain_p = d.add("plain_p", {Shortcut::cmd(Key::P)});
  // Needs Shift as well as Command, so it is the closer match for the chord, yet it loses to
  // plain_p, which was added first.
  auto& palette = d.add("palette", {Shortcut{0, 0, 1, 0, 1, Key::P}});
  d.chord(Key::P, ctrl_shift);
  EXPECT_EQ(plain_p.runs, 1) << "Command+P matches Ctrl+Shift+P too; registration order decides";
  EXPECT_EQ(palette.runs, 0);
  EXPECT_EQ(d.text_seen, 0) << "a consumed press reaches no widget";

  plain_p.reason = ui::DisabledReason{"Not now", false};
  d.chord(Key::P, ctrl_shift);
  EXPECT_EQ(palette.runs, 1) << "a disabled command leaves its press for the next";
  plain_p.reason = ui::DisabledReason{"", true};
  d.chord(Key::P, ctrl_shift);
  EXPECT_EQ(palette.runs, 2) << "hidden ones too";
  EXPECT_EQ(plain_p.runs, 1);
}

TEST(ShortcutDispatch, ADisabledCommandsPressReachesLaterWidgets) {
  Dispatch d;
  auto& p = d.add("plain_p", {Shortcut::cmd(Key::P)});
  p.reason = ui::DisabledReason{"Not now", false};
  d.chord(Key::P, ctrl);
  EXPECT_EQ(p.runs, 0);
  EXPECT_EQ(d.text_seen, 1);
}

TEST(ShortcutDispatch, NothingRunsWhileThePaletteOrAModalIsOpen) {
  Dispatch d;
  auto& quit = d.add("quit", {Shortcut::cmd(Key::Q)});
  d.app.palette_open = true;
  d.chord(Key::Q, ctrl);
  EXPECT_EQ(quit.runs, 0);
  d.app.palette_open = false;
  d.modal_open = true;
  // A frame without a press goes between each change of modal_open and the next chord, so the
  // modal has already been drawn, or left out, once when the key arrives.
  d.frame();
  d.chord(Key::Q, ctrl);
  EXPECT_EQ(quit.runs, 0);
  d.modal_open = false;
  d.frame();
  d.chord(Key::Q, ctrl);
  EXPECT_EQ(quit.runs, 1);
}

TEST(ShortcutDispatch, AHeldChordRunsOncePerFrameWithEachRepeat) {
  Dispatch d;
  auto& zoom = d.add("zoom", {Shortcut{1, 0, 0, 0, 0, Key::ArrowUp}});
  const Modifiers alt{true, false, false, false};
  // One press and two repeats are queued before a single dispatch, without a frame between them.
  // The first call has to take all three: if it took only one, the second call would find a repeat
  // and return true.
  d.h.ui().input().add_key(ui::KeyEvent{Key::ArrowUp, true, false, alt});
  d.h.ui().input().add_key(ui::KeyEvent{Key::ArrowUp, true, true, alt});
  d.h.ui().input().add_key(ui::KeyEvent{Key::ArrowUp, true, true, alt});
  EXPECT_TRUE(dispatch_shortcuts(d.app, d.h.ui(), d.commands));
  EXPECT_FALSE(dispatch_shortcuts(d.app, d.h.ui(), d.commands)) << "every press of the chord was taken";
  EXPECT_EQ(zoom.runs, 1);
}

// The file-operation step runs before the queued node scans: a trash
// cancelled before it started ends in this step, and the node scan waiting
// behind it starts looking up its folder in the same frame.
TEST(FileOperationStep, AnOperationEndingHereLeavesTheNodeScansFreeInTheSameFrame) {
  ui::testing::HeadlessUi h;
  RenderContext app;
  app.session.snapshots.emplace().insert(SnapshotCollection::Entry{0, SnapshotHandle::make("/data")});
  app.session.snapshots->active = 0;
  queue_node_scan(app, "docs", "/data/docs", NodeScanKind::FolderRescan, [](RenderContext&, NodeId) {});
  // The trash is queued after the node scan, yet the scan has to wait for it. The marker check
  // that follows proves the operation was registered, so finding it cleared later means the step
  // ended it.
  queue_file_operation(app, TrashInput{{TrashItem{NodeKey{1, 0}, "/data/old"}}});
  ASSERT_NE(app.file_operation_marker, no_file_operation);
  app.state.get<CurrentFileOperation>()->progress->cancel = true;

  h.frame([&](ui::UiContext& ui) { file_operation_step(app, ui); });
  EXPECT_EQ(app.file_operation_marker, no_file_operation);
  const NodeScanQueue* queue = app.state.get<NodeScanQueue>();
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(queue->requests.size(), 1u);
  EXPECT_TRUE(queue->requests.front().lookup.has_value()) << "the node scan started in the same frame";
}

TEST(CjkLanguage, LanguageOrScriptSubtag) {
  struct Case {
    std::string_view tag;
    bool cjk;
  };
  // Case and the separator do not matter (ZH_tw), and a Han script after another language is
  // enough (sr-Hans-RS). Subtags match whole, so zho is not zh, and a script standing alone in the
  // language position (hant) does not count.
  const Case cases[] = {{"zh-CN", true},   {"ja", true},       {"ko", true},       {"yue-Hant", true},
                        {"ZH_tw", true},   {"sr-Hans-RS", true}, {"en-US", false},   {"zho", false},
                        {"de-DE", false},  {"en-Latn", false},  {"hant", false},    {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_cjk_language(c.tag), c.cjk) << c.tag;
}

}  // namespace
}  // namespace qv
