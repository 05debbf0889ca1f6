// Headless frames of the selection panel's entry list: the rows of an
// inclusion with exceptions and a nested inclusion, their labels, sizes and
// buttons and what the buttons do to the marks, buttons dimmed and double
// clicks ignored while the palette is open, and a double click revealing
// the node in the tree view; plus the two commands, the head (summary,
// expand button, "Clear selection", the file commands for the whole
// selection) and the toolbar's checkbox switch.

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/builder.hpp"
#include "app_fs/app/transitions.hpp"
#include "app_fs/node_commands/node_command_context.hpp"
#include "fsviews/selection_panel.hpp"
#include "fsviews/selection_panel_module.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::file;
using test::folder;

// Holds a small snapshot "/r" and draws the panel body over it headlessly. Folder F has the file a
// and the folders E1 (with x) and E2 (with y), and .secret lies beside F with the hidden-name
// flag. Tests set marks, draw frames, then read the recorded widgets or click them.
struct Selection {
  ui::testing::HeadlessUi h;
  RenderContext app;
  SnapshotHandle handle;
  NodeId f, e1, e2, inner, hidden;

  Selection() {
    l10n::set_ui_language("en-US");
    auto s = std::make_unique<Snapshot>("/r");
    file(*s, "F/a", 2038);
    // The folder ids come from the parents: x's parent is E1 and E1's parent is F. They have to be
    // read before the snapshot moves into the handle below, since s is null afterwards.
    inner = file(*s, "F/E1/x", 10);
    e1 = s->node(inner).parent;
    f = s->node(e1).parent;
    file(*s, "F/E2/y", 20);
    e2 = folder(*s, "F/E2");
    hidden = file(*s, ".secret", 5, 0, flag::HIDDEN_NAME);
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    // The snapshot is installed as source 0, so a key such as NodeKey{s.f, 0} names a node of this
    // tree.
    app.session.snapshots->insert({0, handle, "/r"});
    app.session.snapshots->active = 0;
  }
  // Replaces the whole set of marks rather than adding to it. The value 1 marks an inclusion and 0
  // an exception.
  void mark(MarkMap marks) { app.selection.replace(std::move(marks)); }
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      // Placing the window at y 400 is what lets buttons() pick out the panel's buttons by
      // position. Move the one and the other has to follow.
      ImGui::SetNextWindowPos(ImVec2(0, 400));
      ImGui::SetNextWindowSize(ImVec2(1000, 300));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_selection_body(app, ui);
      ImGui::End();
    });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Returns the row labels in the order they were recorded, so comparing the result with a list
  // checks the order of the rows as well as their texts.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.role == ui::Role::Row) out.push_back(r.label);
    return out;
  }
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.role == ui::Role::Button && r.rect.y0 >= 400) out.push_back(r.label);
    return out;
  }
  // Gives nullptr if no recorded widget has the label; tests also use this to show that something
  // was not drawn.
  const ui::WidgetRecord* widget(std::string_view label) { return h.ui().a11y().find(label); }
  // Aims 200 pixels in from the left edge of a row, but at the middle of any other widget. The
  // fatal assertion for an unknown label leaves just this helper: the calling test is marked as
  // failed and still runs on.
  void click(std::string_view label, bool twice = false) {
    const ui::WidgetRecord* w = widget(label);
    ASSERT_NE(w, nullptr) << label;
    const float x = w->role == ui::Role::Row ? w->rect.x0 + 200 : (w->rect.x0 + w->rect.x1) / 2;
    const float y = (w->rect.y0 + w->rect.y1) / 2;
    h.click(x, y);
    if (twice) {
      // A frame is drawn between the two clicks, and both go to the position measured before the
      // first one.
      frame();
      h.click(x, y);
    }
    frames(3);
  }
};

TEST(SelectionPanel, CommandsAndAvailability) {
  RenderContext app;
  ui::testing::HeadlessUi h;
  auto panel = toggle_selection_panel_command();
  auto boxes = toggle_selection_checkboxes_command();
  EXPECT_EQ(ui::format_shortcuts(panel->default_shortcuts()), "Ctrl+J");
  // Fatal, because the next line dereferences the reason.
  ASSERT_TRUE(panel->disabled_reason(app));
  EXPECT_EQ(panel->disabled_reason(app)->text, "No item selected");
  // One mark is enough to enable the command, although the panel itself is not available without
  // an open snapshot, as the check after next shows.
  app.selection.replace(MarkMap{{NodeKey{1, 0}, 1}});
  EXPECT_FALSE(panel->disabled_reason(app));
  EXPECT_FALSE(selection_panel_available(app));  // no snapshot open
  panel->run(app, h.ui());
  EXPECT_EQ(panel->checked(app), true);
  panel->run(app, h.ui());
  EXPECT_EQ(panel->checked(app), false);
  // The checkboxes switch keeps the marks and drops both anchors.
  app.tree_anchor.anchor = NodeKey{1, 0};
  // The revision is taken before the switch, so an equal value afterwards shows that switching did
  // not count as a change to the selection.
  const uint64_t revision = app.selection.revision;
  boxes->run(app, h.ui());
  EXPECT_TRUE(app.checkbox_selection);
  EXPECT_FALSE(app.tree_anchor.anchor);
  EXPECT_EQ(app.selection.revision, revision);
}

TEST(SelectionPanel, RowsLabelsSizesAndButtons) {
  Selection s;
  // The nearest mark decides. F includes everything below it, E1 takes its subtree out, x comes
  // back in although it lies under E1, and E2 is out. Of the files, a and x are selected and y is
  // not.
  s.mark(MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.inner, 0}, 1}, {NodeKey{s.e2, 0}, 0}});
  s.frames();
  // The top entry shows its full path, while the marks below it show just the node's name after
  // "Except:" or "Included:".
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"/r/F (with exceptions)", "Except: E1", "Included: x", "Except: E2"}));
  // One button for each row, in row order. The wording depends on the kind of mark: a top
  // inclusion, an exception or an inclusion nested in an exception.
  EXPECT_EQ(s.buttons(), (std::vector<std::string>{"Remove", "Include again", "Remove inclusion", "Include again"}));
  // "Remove inclusion": x falls back under its exception.
  s.click("Remove inclusion");
  // The mark of x is erased, not set to 0, so x takes its state from E1 again.
  EXPECT_EQ(s.app.selection.marks->marks(), (MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.e2, 0}, 0}}));
  s.frames();
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"/r/F (with exceptions)", "Except: E1", "Except: E2"}));
  // "Include again" on E1 leaves E2.
  const ui::WidgetRecord* again = s.widget("Include again");
  ASSERT_NE(again, nullptr);
  s.h.click((again->rect.x0 + again->rect.x1) / 2, (again->rect.y0 + again->rect.y1) / 2);
  s.frames(3);
  EXPECT_EQ(s.app.selection.marks->marks(), (MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e2, 0}, 0}}));
  // "Remove" takes the exceptions with it: nothing stays selected.
  s.click("Remove");
  // Had just F's own mark been erased, the exception on E2 would remain and the map would not be
  // empty.
  EXPECT_TRUE(s.app.selection.marks->empty());
}

TEST(SelectionPanel, CollapsingAnEntryHidesItsRows) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.e2, 0}, 0}});
  s.frames();
  // Makes sure the exception rows were there before the collapse; otherwise a single row at the
  // end would prove nothing.
  ASSERT_EQ(s.rows().size(), 3u);
  // The expanded state is kept in the table under the entry's key, so the test can change it
  // without a click. The marks are not touched; the next frames simply leave out the rows below F.
  s.app.selection_panel_table.set_expanded(NodeKey{s.f, 0}, 0);
  s.frames();
  EXPECT_EQ(s.rows(), (std::vector<std::string>{"/r/F (with exceptions)"}));
}

// Entries have no menu: a right click focuses the entry and opens no
// popup (an empty one used to), and the marks stay as they were.
TEST(SelectionPanel, ARightClickFocusesAnEntryAndOpensNoMenu) {
  Selection s;
  const MarkMap marks{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.e2, 0}, 0}};
  s.mark(marks);
  s.frames();
  const ui::WidgetRecord* row = s.widget("Except: E1");
  ASSERT_NE(row, nullptr);
  // The last argument is the mouse button; 1 is the right one in ImGui.
  s.h.click(row->rect.x0 + 200, (row->rect.y0 + row->rect.y1) / 2, 1);
  s.frames();
  // Starts as true so that the test fails if the frame below never assigns it.
  bool popup = true;
  // Draws the same window as frame(), written out here because the popup query has to run inside
  // an ImGui frame, after the panel was drawn.
  s.h.frame([&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 400));
    ImGui::SetNextWindowSize(ImVec2(1000, 300));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_selection_body(s.app, ui);
    ImGui::End();
    // With these two flags ImGui ignores the name and reports a popup of any id at any level.
    popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  });
  EXPECT_FALSE(popup);
  EXPECT_EQ(s.app.selection_panel_table.focused, (NodeKey{s.e1, 0}));
  EXPECT_EQ(s.app.selection.marks->marks(), marks);
}

TEST(SelectionPanel, UnderThePaletteButtonsAreDimmedAndDoubleClicksIgnored) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.hidden, 0}, 1}});
  // Set before the first frame, so the buttons are recorded as disabled from the start.
  s.app.palette_open = true;
  s.frames();
  const ui::WidgetRecord* remove = s.widget("Remove");
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(remove->state.enabled);
  // The click lands on the dimmed button and must leave the mark in place.
  s.click("Remove");
  EXPECT_FALSE(s.app.selection.marks->empty());
  // The same double click sets the tree focus in the next test, where the palette is closed. Here
  // the focus has to stay empty.
  s.click("/r/.secret", true);
  EXPECT_FALSE(s.app.tree_focus);
}

TEST(SelectionPanel, DoubleClickRevealsInTheTree) {
  Selection s;
  s.mark(MarkMap{{NodeKey{s.hidden, 0}, 1}});
  // Starting in search mode makes the reveal do more work: it has to leave search for the Size
  // columns and the tree view. The target is a hidden file, so showing hidden files must be
  // switched on too, or the revealed node would not be visible.
  enter_search_mode(s.app);
  s.frames();
  s.click("/r/.secret", true);
  EXPECT_EQ(s.app.tree_focus, (NodeKey{s.hidden, 0}));
  EXPECT_TRUE(s.app.show_hidden_files);
  EXPECT_EQ(s.app.column_mode, ColumnMode::Size);
  EXPECT_EQ(s.app.view_mode, ViewMode::Tree);
}

// An item command that remembers the node of its last run.
class NodeRecorder final : public ui::NodeCommand {
 public:
  explicit NodeRecorder(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }
  // The prefix gives each button a label that tests can look up, for instance "do trash".
  std::string label() const override { return "do " + id_; }
  std::string description() const override { return {}; }
  // Never disabled by itself, so when such a button is recorded as disabled, the head has dimmed
  // it.
  std::optional<ui::DisabledReason> disabled_reason(const NodeCommandContext&) const override { return std::nullopt; }
  bool run(NodeCommandContext& context, ui::UiContext&) override {
    ran_for = context.node;
    return true;
  }
  // Empty until the first run, which is how a test can tell that a click did not reach the
  // command.
  std::optional<NodeKey> ran_for;

 private:
  std::string id_;
};

// Adds recording file commands to the fixture and draws the head row instead of the panel body.
struct Head : Selection {
  // Not owning: the objects belong to the command list in the app state. The index follows the id
  // order in the constructor, so commands[1] is the trash.
  std::vector<NodeRecorder*> commands;
  Head() {
    h.ui().a11y().set_recording(true);
    auto& list = app.state.get_or_create<NodeCommandList>();
    for (const char* id : {"copy_path", "trash", "rename", "move_to", "copy_to"}) {
      list.commands.push_back(std::make_unique<NodeRecorder>(id));
      // The pointer is taken after the push because the list owns the object by then. It stays
      // valid as the vector grows, since just the owning pointers move.
      commands.push_back(static_cast<NodeRecorder*>(list.commands.back().get()));
    }
  }
  void head_frames(int n = 3, float width = 1000) {
    for (int i = 0; i < n; ++i)
      h.frame([&](ui::UiContext& ui) {
        ImGui::SetNextWindowPos(ImVec2(0, 100));
        ImGui::SetNextWindowSize(ImVec2(width, 60));
        // Without window padding the row spans the full window width, so the 8 pixel margins the
        // tests measure are the row's own. ImGui reads the padding in Begin, hence the pop right
        // after it.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("head", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        draw_selection_head_frame(app, ui);
        ImGui::End();
      });
  }
  // Needed beside click(), which would draw the panel body after the click and not the head.
  void click_head(std::string_view label) {
    const ui::WidgetRecord* w = widget(label);
    ASSERT_NE(w, nullptr) << label;
    h.click((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    head_frames(3);
  }
  // Keeps labelled widgets that lie fully between y 100 and 160, the band where head_frames() puts
  // its window.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.rect.y0 >= 100 && r.rect.y1 <= 160 && !r.label.empty()) out.push_back(r.label);
    return out;
  }
};

TEST(SelectionHead, SummaryToggleAndFileCommandsForTheWholeSelection) {
  Head s;
  // One inclusion with two exceptions below it: one entry; only F/a counts.
  s.mark(MarkMap{{NodeKey{s.f, 0}, 1}, {NodeKey{s.e1, 0}, 0}, {NodeKey{s.e2, 0}, 0}});
  s.head_frames();
  const std::vector<std::string> labels = s.labels();
  // Fatal, as the checks below index into the list.
  ASSERT_GE(labels.size(), 7u);
  EXPECT_EQ(labels[0], "Show selection panel");
  EXPECT_EQ(labels[1], "Selection");
  EXPECT_EQ(test::plain(labels[2]), "1 entries · 1 files · 1 folders · 4.10 kB");
  EXPECT_EQ(labels[3], "Clear selection");
  // The file commands stand right to left from the row's end, the trash
  // rightmost; others of the list are not offered.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 4, labels.end()),
            (std::vector<std::string>{"do copy_path", "do copy_to", "do move_to", "do trash"}));
  const ui::WidgetRecord* trash = s.widget("do trash");
  // The row is 1000 wide and keeps a margin of 8, so the trash ends at x 992.
  EXPECT_NEAR(trash->rect.x1, 1000 - 8, 1.0f);
  s.click_head("do trash");
  // The command gets F, the node of the single entry, and not the files below it.
  EXPECT_EQ(s.commands[1]->ran_for, (NodeKey{s.f, 0}));
  // The expand button flips the panel's state.
  s.click_head("Show selection panel");
  EXPECT_TRUE(s.app.selection_panel_shown);
  // The label is the same in both states, so the same lookup finds the button again.
  s.click_head("Show selection panel");
  EXPECT_FALSE(s.app.selection_panel_shown);
}

TEST(SelectionHead, NarrowRowsGiveUpItemsRatherThanDrawThemOverOneAnother) {
  Head s;
  s.mark(MarkMap{{NodeKey{s.f, 0}, 1}});
  for (const char* language : {"en-US", "de-DE"}) {
    l10n::set_ui_language(language);
    // Larger than any expected count, so the first width passes the comparison. It restarts for
    // each language.
    std::size_t previous = 100;
    // The widths must fall from one step to the next, because each count is compared with the one
    // before.
    for (float width : {1000.0f, 700.0f, 500.0f, 350.0f, 200.0f, 60.0f}) {
      s.head_frames(3, width);
      std::vector<ui::Rect> rects;
      for (const auto& r : s.h.ui().a11y().records())
        if (r.rect.y0 >= 100 && r.rect.y1 <= 160 && !r.label.empty()) rects.push_back(r.rect);
      // Inside the row's margins, and apart.
      for (const ui::Rect& r : rects) {
        EXPECT_GE(r.x0, 8 - 0.5f) << language << " " << width;
        EXPECT_LE(r.x1, width - 8 + 0.5f) << language << " " << width;
      }
      // Each pair is tested once. Two items are apart when one ends before the other begins, with
      // half a pixel allowed for rounding; vertical positions are not compared.
      for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j)
          EXPECT_TRUE(rects[i].x1 <= rects[j].x0 + 0.5f || rects[j].x1 <= rects[i].x0 + 0.5f)
              << language << " " << width << ": items " << i << " and " << j << " overlap";
      // Fewer items as the row narrows; the expand button stays longest.
      EXPECT_LE(rects.size(), previous) << language << " " << width;
      previous = rects.size();
      if (width >= 60) {
        EXPECT_NE(s.widget(language == std::string_view("en-US") ? "Show selection panel" : "Auswahlbereich anzeigen"),
                  nullptr)
            << language << " " << width;
      }
    }
    // By now this is the count at width 60, where items must really have been dropped.
    EXPECT_LT(previous, 7u);
  }
  // The toolbar test further down looks up an English label without setting a language itself.
  l10n::set_ui_language("en-US");
}

TEST(SelectionHead, ClearSelectionIsDisabledUnderThePaletteAndRaisesTheRevisionOnce) {
  Head s;
  s.mark(MarkMap{{NodeKey{s.hidden, 0}, 1}});
  // Taken after marking, so the one step expected at the end belongs to the clearing alone, and
  // the ignored clicks must add nothing.
  const uint64_t revision = s.app.selection.revision;
  s.app.palette_open = true;
  s.head_frames();
  ASSERT_NE(s.widget("Clear selection"), nullptr);
  EXPECT_FALSE(s.widget("Clear selection")->state.enabled);
  EXPECT_FALSE(s.widget("do trash")->state.enabled);
  s.click_head("Clear selection");
  s.click_head("do trash");
  EXPECT_FALSE(s.app.selection.marks->empty());
  EXPECT_FALSE(s.commands[1]->ran_for);
  s.app.palette_open = false;
  s.head_frames();
  s.click_head("Clear selection");
  EXPECT_TRUE(s.app.selection.marks->empty());
  EXPECT_EQ(s.app.selection.revision, revision + 1);
  // A snapshot is still open, so it is the empty selection that makes the panel unavailable.
  EXPECT_FALSE(selection_panel_available(s.app));
}

TEST(SelectionHead, ExceptionsAloneOfferNoFileCommands) {
  Head s;
  // An exception with no inclusion above it selects nothing, so there is no node for a file
  // command. The mark still exists and can be cleared.
  s.mark(MarkMap{{NodeKey{s.e1, 0}, 0}});
  s.head_frames();
  EXPECT_EQ(s.widget("do trash"), nullptr);
  EXPECT_NE(s.widget("Clear selection"), nullptr);
}

TEST(SelectionHead, AWriteLockedSnapshotSkipsTheHeadAndRetries) {
  Head s;
  s.mark(MarkMap{{NodeKey{s.hidden, 0}, 1}});
  {
    // The write lock lasts until the end of this block. Drawing happens on the same thread, so the
    // head must not wait for the lock; it leaves its items out of this frame.
    auto writer = s.handle.write();
    s.head_frames(1);
    EXPECT_EQ(s.widget("Selection"), nullptr);
  }
  s.h.clock().advance(std::chrono::milliseconds(16));
  // The skipped frame has to ask for another one itself, since no input arrives here that would
  // cause a repaint.
  EXPECT_TRUE(s.h.repaint_due());
  s.head_frames(1);
  EXPECT_NE(s.widget("Selection"), nullptr);
}

TEST(SelectionToolbarItem, MeasureMatchesTheButtonAndAClickSwitchesCheckboxes) {
  AppBuilder builder;
  SelectionPanelModule().register_module(builder);
  const ToolbarExtensions& items = builder.toolbar_extensions();
  ASSERT_EQ(items.first.size(), 1u);
  EXPECT_TRUE(items.second.empty());
  ASSERT_EQ(builder.side_panels.size(), 1u);
  EXPECT_TRUE(builder.side_panels[0].show_collapsed);
  RenderContext app;
  ui::testing::HeadlessUi h;
  h.ui().a11y().set_recording(true);
  // The measured size has to match the drawn one in the very first frame and again in the next.
  for (int i = 0; i < 2; ++i) {
    ui::ItemSize measured;
    ImVec2 drawn;
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 100));
      ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
      measured = items.first[0].measure(app, ui);
      // The group turns whatever the item draws into one ImGui item, so GetItemRectSize returns
      // the size of the whole.
      ImGui::BeginGroup();
      items.first[0].draw(app, ui);
      ImGui::EndGroup();
      drawn = ImGui::GetItemRectSize();
      ImGui::End();
    });
    EXPECT_FLOAT_EQ(drawn.x, measured.width);
    EXPECT_FLOAT_EQ(drawn.y, measured.height);
  }
  const ui::WidgetRecord* button = h.ui().a11y().find("Use selection checkboxes");
  ASSERT_NE(button, nullptr);
  h.click((button->rect.x0 + button->rect.x1) / 2, (button->rect.y0 + button->rect.y1) / 2);
  h.settle([&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    items.first[0].draw(app, ui);
    ImGui::End();
  });
  EXPECT_TRUE(app.checkbox_selection);
}

}  // namespace
}  // namespace qv
