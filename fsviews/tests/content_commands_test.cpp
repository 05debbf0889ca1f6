// The content module's commands: availability, what they queue, the
// keep-updated toggle and the toolbar's find button.
#include "fsviews/content_commands.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/builder.hpp"
#include "app_fs/content_work/content_scheduler.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fsviews/content_module.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/tree_fixture.hpp"
#include "qvtest/write_hold.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Reason = std::optional<std::string>;
// An availability is compared as one optional text: empty means the command is offered, `left_out`
// stands for a hidden reason, and any other text is the reason shown to the user.
const Reason offered;
const Reason left_out = "(left out)";

// Two open snapshots: slot 0 (/r, acquired) and slot 3 (/q, opened from a file).
class ContentCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    h.ui().a11y().set_recording(true);
    {
      // Each write guard has a scope of its own, so it is released before the snapshot is put to
      // use.
      auto w = s0.write();
      a = test::file(**w, "d/a", 4);
      b = test::file(**w, "d/b", 4);
    }
    {
      auto w = s1.write();
      q = test::file(**w, "x", 4);
    }
    app.session.snapshots.emplace();
    // The entries share their snapshots with s0 and s1, so a test can write to or block a snapshot
    // through its own handle and the application sees it.
    app.session.snapshots->entries.emplace_back(0, s0, "/r", true);
    app.session.snapshots->entries.emplace_back(3, s1, "/q", false);
    // Above the highest slot in use, which is 3.
    app.session.snapshots->next_source = 4;
    app.session.snapshots->active = 0;
    for (auto& c : content_commands()) commands.push_back(std::move(c));
    for (auto& c : content_node_commands()) node_commands.push_back(std::move(c));
  }
  // Serves both command lists. It returns a reference and so throws for an unknown id, which fails
  // the test at once.
  template <class List>
  static auto& find(List& list, std::string_view id) {
    for (auto& c : list)
      if (c->id() == id) return *c;
    throw std::runtime_error("no command");
  }
  static Reason text_of(const std::optional<ui::DisabledReason>& r) {
    // A hidden reason becomes `left_out` whatever its text, so the tests do not depend on wording
    // the user never sees.
    if (!r) return std::nullopt;
    return r->hidden ? *left_out : r->text;
  }
  Reason reason(std::string_view id) { return text_of(find(commands, id).disabled_reason(app)); }
  std::shared_ptr<ViewFrame> frame() { return build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s); }
  bool run_node(std::string_view id, NodeKey clicked) {
    // The pointer stays in a local until the command has returned, so the view that the context
    // was built from is still alive during the run.
    auto view = frame();
    NodeCommandContext c{app, *view, clicked};
    return find(node_commands, id).run(c, h.ui());
  }
  Reason node_reason(std::string_view id, NodeKey clicked) {
    auto view = frame();
    NodeCommandContext c{app, *view, clicked};
    return text_of(find(node_commands, id).disabled_reason(c));
  }
  void mark(std::vector<NodeKey> keys) {
    // Replaces the selection as a whole instead of adding to it, so mark({}) clears it.
    MarkMap marks;
    for (NodeKey k : keys) marks[k] = kMarkIncluded;
    app.selection.marks = std::make_shared<const SelectionMarks>(std::move(marks));
  }
  // Empty while no request is waiting. The state is created on first use, so a test may ask before
  // a command has run.
  std::optional<std::vector<NodeKey>>& pending() {
    return app.state.get_or_create<ContentViewState>().pending_hash_request;
  }

  ui::testing::HeadlessUi h;
  RenderContext app;
  // Declared after app because it is built from it; being destroyed in reverse order, it also goes
  // first.
  testing::JobPump pump{app};
  SnapshotHandle s0 = SnapshotHandle::make("/r");
  SnapshotHandle s1 = SnapshotHandle::make("/q");
  // a and b belong to the first snapshot and q to the second, so their keys are {a, 0}, {b, 0} and
  // {q, 3}.
  NodeId a = 0, b = 0, q = 0;
  std::vector<std::unique_ptr<ui::Command>> commands;
  std::vector<std::unique_ptr<ui::NodeCommand>> node_commands;
};

// The commands "hash_content" and "keep_content_updated" appear in both lists, once for the
// application and once for a clicked node, while the three rule commands exist for nodes alone.
// Order is part of the comparison.
TEST_F(ContentCommandsTest, ModuleRegistersCommandsItemCommandsHookAndButton) {
  AppBuilder builder;
  ContentModule().register_module(builder);
  std::vector<std::string> ids;
  for (const auto& c : builder.commands.commands()) ids.emplace_back(c->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"find_content_duplicates", "identify_contents", "classify_files",
                                            "hash_content", "keep_content_updated"}));
  ids.clear();
  for (const auto& c : builder.resources.get_or_create<NodeCommandList>().commands) ids.emplace_back(c->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"hash_content", "keep_content_updated", "hash_include", "hash_exclude",
                                            "hash_inherit"}));
  EXPECT_EQ(builder.ui_hooks.size(), 1u);
  EXPECT_EQ(builder.toolbar_extensions().first.size(), 1u);
  EXPECT_EQ(find(commands, "hash_content").icon(), (ui::Icon{"\uE90D", true}));
  EXPECT_EQ(find(commands, "find_content_duplicates").label(), "Find content duplicates");
}

// Targets are chosen in steps. Marks come first, and marks that all lie in closed snapshots do not
// fall back to the focus: the second case has a usable focus on a and is still left out. Without
// marks the focused node counts, except in the duplicates view, where the focused row decides and
// the tree focus is ignored.
TEST_F(ContentCommandsTest, HashContentAvailability) {
  struct Case {
    const char* what;
    std::vector<NodeKey> marks;
    ViewMode mode;
    std::optional<NodeKey> tree_focus;
    std::optional<DuplicatesRowKey> row;
    Reason expected;
  };
  const NodeKey gone{1, 7};  // a node of a slot that is not open
  const Case cases[] = {
      {"a marked node of an open snapshot", {{a, 0}}, ViewMode::Tree, std::nullopt, std::nullopt, offered},
      {"marks only in closed snapshots, focus ignored", {gone}, ViewMode::Tree, NodeKey{a, 0}, std::nullopt,
       left_out},
      {"nothing focused", {}, ViewMode::Tree, std::nullopt, std::nullopt, "No item selected"},
      {"a focused node", {}, ViewMode::List, NodeKey{q, 3}, std::nullopt, offered},
      {"a focused node of a closed snapshot", {}, ViewMode::Tree, gone, std::nullopt, left_out},
      {"duplicates view: a group row", {}, ViewMode::DuplicateFinder, NodeKey{a, 0}, DuplicatesRowKey::group(5),
       "No item selected"},
      {"duplicates view: no row", {}, ViewMode::DuplicateFinder, NodeKey{a, 0}, std::nullopt, "No item selected"},
      {"duplicates view: a member row", {}, ViewMode::DuplicateFinder, std::nullopt,
       DuplicatesRowKey::member({b, 0}), offered},
      {"duplicates view: a member of a closed snapshot", {}, ViewMode::DuplicateFinder, std::nullopt,
       DuplicatesRowKey::member(gone), left_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All four inputs are set in every case, including the empty ones, so nothing remains from the
    // case before.
    mark(c.marks);
    app.view_mode = c.mode;
    app.tree_focus = c.tree_focus;
    app.duplicates_table.focused = c.row;
    EXPECT_EQ(reason("hash_content"), c.expected);
  }
}

// The command does not hash by itself: it leaves its targets in pending_hash_request, which holds
// one request at a time.
TEST_F(ContentCommandsTest, HashContentQueuesTheTargetsForTheNextFrame) {
  app.tree_focus = NodeKey{a, 0};
  ASSERT_TRUE(find(commands, "hash_content").run(app, h.ui()));
  ASSERT_TRUE(pending());
  EXPECT_EQ(*pending(), (std::vector<NodeKey>{{a, 0}}));

  // With no marks the clicked node q is the target, although the focus is still on a.
  EXPECT_TRUE(run_node("hash_content", {q, 3}));
  EXPECT_EQ(*pending(), (std::vector<NodeKey>{{q, 3}})) << "a second request replaces the first";
  // Now the clicked b is one of the marked nodes, so both marked nodes are queued, not b alone.
  mark({{a, 0}, {b, 0}});
  EXPECT_TRUE(run_node("hash_content", {b, 0}));
  EXPECT_EQ(*pending(), (std::vector<NodeKey>{{a, 0}, {b, 0}})) << "a selected node stands for the selection";
  EXPECT_EQ(node_reason("hash_content", {b, 0}), offered);
  EXPECT_EQ(node_reason("hash_content", {1, 7}), left_out) << "a node of a closed snapshot";
}

// A busy snapshot puts the request off to a later frame, for the same
// node, instead of dropping it.
TEST_F(ContentCommandsTest, HashContentWaitsForABusySnapshot) {
  app.tree_focus = NodeKey{a, 0};
  {
    // Blocks the snapshot for the length of this scope. The hold has to end before the frame
    // below, or the second attempt would find the snapshot busy too.
    testing::WriteHold busy(s0, 5s);
    // Counting first makes sure that the request checked below came from this run and not from the
    // set-up.
    const size_t before = pump.repaint().after_requests().size();
    EXPECT_TRUE(find(commands, "hash_content").run(app, h.ui()));
    EXPECT_FALSE(pending());
    ASSERT_GT(pump.repaint().after_requests().size(), before);
    EXPECT_EQ(pump.repaint().after_requests().back(), 16ms);
  }
  // An aliasing pointer with no owner: it points at the interface inside h without taking
  // ownership, so releasing app.gui does not destroy it.
  app.gui = std::shared_ptr<ui::UiContext>(std::shared_ptr<void>(), &h.ui());
  // The frame carries out the postponed request, and the target is still the node focused when the
  // command ran.
  pump.run_frame();
  ASSERT_TRUE(pending());
  EXPECT_EQ(*pending(), (std::vector<NodeKey>{NodeKey{a, 0}}));
}

TEST_F(ContentCommandsTest, KeepUpdatedAvailabilityAndToggle) {
  struct Case {
    const char* what;
    std::function<void(RenderContext&)> change;
    Reason expected;
  };
  const Case cases[] = {
      {"the current snapshot was scanned", [](RenderContext&) {}, offered},
      {"the current snapshot was opened from a file", [](RenderContext& c) { c.session.snapshots->active = 3; },
       left_out},
      {"the only snapshot was opened from a file",
       [](RenderContext& c) { c.session.snapshots->entries.erase(c.session.snapshots->entries.begin()); }, left_out},
      {"nothing loaded", [](RenderContext& c) { c.session.snapshots.reset(); }, left_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case changes a copy of the snapshot list, so closing or switching snapshots here leaves
    // the fixture intact for the toggles further down.
    RenderContext probe;
    probe.session.snapshots = app.session.snapshots;
    c.change(probe);
    EXPECT_EQ(text_of(find(commands, "keep_content_updated").disabled_reason(probe)), c.expected);
  }

  // Follows one list of roots through a series of toggles. Running the command adds "/r", the root
  // of the active snapshot, and the check mark then shows on the application command and on the
  // node command alike.
  ui::Command& keep = find(commands, "keep_content_updated");
  EXPECT_EQ(keep.checked(app), false);
  ASSERT_TRUE(keep.run(app, h.ui()));
  EXPECT_EQ(app.keep_content_updated, (std::vector<std::string>{"/r"}));
  EXPECT_EQ(keep.checked(app), true);
  {
    auto view = frame();
    NodeCommandContext node{app, *view, NodeKey{b, 0}};
    EXPECT_EQ(find(node_commands, "keep_content_updated").checked(node), true);
  }
  // Toggled roots are put in sorted order, not appended: "/a" lands before "/r" and "/z/" after
  // it.
  toggle_kept_root(app, "/a");
  toggle_kept_root(app, "/z/");
  EXPECT_EQ(app.keep_content_updated, (std::vector<std::string>{"/a", "/r", "/z/"}));
  // The node a lies in "/r", so this takes "/r" out again. Toggling "/z" then removes the entry
  // "/z/", and "/a" is left.
  ASSERT_TRUE(run_node("keep_content_updated", {a, 0}));
  toggle_kept_root(app, "/z");
  EXPECT_EQ(app.keep_content_updated, (std::vector<std::string>{"/a"})) << "a trailing separator makes no difference";
  {
    // While the snapshot is blocked, run still answers true but the list stays as it was.
    testing::WriteHold busy(s0, 5s);
    EXPECT_EQ(keep.checked(app), std::nullopt) << "no check mark while the snapshot is busy";
    EXPECT_TRUE(keep.run(app, h.ui())) << "put off, not dropped";
    EXPECT_EQ(app.keep_content_updated, (std::vector<std::string>{"/a"}));
  }
  // The hold is gone, so this frame performs the postponed toggle and "/r" comes back beside "/a".
  pump.run_frame();
  EXPECT_EQ(app.keep_content_updated, (std::vector<std::string>{"/a", "/r"}));
}

// Each queued change carries the revision and epoch of the snapshot its node belongs to, so marked
// nodes from two snapshots must get two different sources for their stamps.
TEST_F(ContentCommandsTest, HashRulesQueueOneChangePerTargetWithItsSnapshotsStamps) {
  {
    // A write after the set-up means that counters remembered from earlier would no longer match
    // those compared below. The guard is released before the command runs.
    auto w = s1.write();
    (*w)->set_content_state(q, HashingRule::Exclude);  // the second snapshot's counters move
  }
  mark({{a, 0}, {q, 3}});
  ASSERT_TRUE(run_node("hash_include", {q, 3}));
  // A reference, not a copy, so the last size check sees whatever the refused runs might have
  // added.
  const std::vector<HashRuleChange>& queue = app.state.get_or_create<ContentSchedulerState>().hash_rule_queue;
  ASSERT_EQ(queue.size(), 2u);
  auto r0 = s0.read();
  auto r1 = s1.read();
  EXPECT_EQ(queue[0].node, a);
  EXPECT_EQ(queue[0].revision, (*r0)->mutation_count());
  EXPECT_EQ(queue[0].epoch, (*r0)->epoch());
  EXPECT_EQ(queue[1].node, q);
  EXPECT_EQ(queue[1].revision, (*r1)->mutation_count());
  EXPECT_TRUE(queue[1].snapshot.same_as(s1));
  EXPECT_EQ(queue[1].rule, HashingRule::Include);

  // With the marks cleared, the clicked key is the sole possible target, so the two refusals
  // cannot be covered up by a selection.
  mark({});
  EXPECT_FALSE(run_node("hash_exclude", empty_node_key)) << "the empty key queues nothing";
  EXPECT_FALSE(run_node("hash_exclude", {1, 7})) << "nor a node of a closed snapshot";
  EXPECT_EQ(queue.size(), 2u);
}

// The button needs both conditions. The second and third cases keep the view and change the
// strategy, and the last one keeps the strategy and changes the view.
TEST_F(ContentCommandsTest, FindButtonOnlyInTheDuplicatesViewWithTheContentStrategy) {
  struct Case {
    ViewMode mode;
    DuplicateStrategy strategy;
    bool shown;
  };
  const Case cases[] = {
      {ViewMode::DuplicateFinder, DuplicateStrategy::Content, true},
      {ViewMode::DuplicateFinder, DuplicateStrategy::NameAndSize, false},
      {ViewMode::DuplicateFinder, DuplicateStrategy::FuzzyName, false},
      {ViewMode::Tree, DuplicateStrategy::Content, false},
  };
  for (const Case& c : cases) {
    app.view_mode = c.mode;
    app.duplicate_strategy = c.strategy;
    // Twice: a new window is measured, hidden, in its first frame.
    for (int i = 0; i < 2; ++i)
      h.frame([&](ui::UiContext& ui) {
        ImGui::Begin("toolbar");
        content_find_button(app, ui);
        ImGui::End();
      });
    // Looked up after the second frame; a null result means that no such button was drawn.
    const ui::WidgetRecord* button = h.ui().a11y().find("Find content duplicates");
    EXPECT_EQ(button != nullptr, c.shown) << static_cast<int>(c.mode) << " " << static_cast<int>(c.strategy);
    if (button) {
      EXPECT_TRUE(button->state.enabled);
    }
  }
}

}  // namespace
}  // namespace qv
