// Headless frames of the duplicates view over a kept search result: group
// and member rows, the keys, Enter, Command+A and the group's expansion
// across results.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/duplicates/duplicates_table.hpp"
#include "fssnap/analysis/duplicate_finder.hpp"
#include "fstree/skipped_directory.hpp"
#include "fsviews/duplicates_module.hpp"
#include "fsviews/view_modes.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan_core/tree_view/name_cell.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

class RecordingHost final : public AppHost {
 public:
  RecordingHost(RenderContext& app, std::vector<std::string>* ran) : app_(app), ran_(ran) {}
  RenderContext& as_any() override { return app_; }
  const RenderContext& as_any() const override { return app_; }
  void with_view_update(ui::UiContext&, const std::function<void(RenderContext&)>& update) override { update(app_); }
  void dispatch_shortcuts(ui::UiContext&, const ViewFrame&, NodeKey) override {}
  bool is_command_available(const ViewFrame&, NodeKey, std::string_view) override { return true; }
  bool run_command(ui::UiContext&, const ViewFrame& frame, NodeKey node, std::string_view id) override {
    ran_->push_back(std::string(id) + " " + frame.node_name(node));
    return true;
  }
  void focus_node_if_loaded(ui::UiContext&, NodeId node, uint16_t slot) override { app_.focus_node(node, slot); }
  void node_context_menu(ui::UiContext&, const ViewFrame& frame, NodeKey node) override {
    const Snapshot* s = frame.snapshot(node.source);
    ran_->push_back("menu " + (s ? s->full_path(node.node) : std::string("?")));
  }

 private:
  RenderContext& app_;
  std::vector<std::string>* ran_;
};

// /r: a/f and b/f (4 bytes), a/g and c/g (9 bytes): two groups by name and size.
struct View {
  ui::testing::HeadlessUi h;
  RenderContext app;
  SnapshotHandle handle;
  std::vector<std::string> ran;
  NodeId af = 0, bf = 0, ag = 0, cg = 0;

  View() {
    l10n::set_ui_language("en-US");
    h.ui().a11y().set_recording(true);
    auto s = std::make_unique<Snapshot>("/r");
    af = test::file(*s, "a/f", 4);
    bf = test::file(*s, "b/f", 4);
    ag = test::file(*s, "a/g", 9);
    cg = test::file(*s, "c/g", 9);
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/r"});
    app.session.snapshots->active = 0;
    app.view_mode = ViewMode::DuplicateFinder;
    app.column_lists.size = {0, 1, 2};
    app.state.insert(AppHostFactory{[this](RenderContext& a) -> std::unique_ptr<AppHost> {
      return std::make_unique<RecordingHost>(a, &ran);
    }});
  }
  // Runs the finder for the view as it is now and keeps its answer, as
  // the search's step would.
  void search_now() {
    auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    ASSERT_TRUE(frame);
    DuplicateRequest request;
    request.key = duplicate_request_key(*frame, app);
    request.direction = static_cast<SortDirection>(request.key.direction);
    request.sources = app.session.snapshots->entries;
    auto [sender, receiver] = make_bounded_channel<DuplicateResult>(1);
    request.result_sender = std::move(sender);
    find_duplicates(std::move(request));
    auto answer = receiver.try_recv();
    ASSERT_TRUE(answer && *answer);
    DuplicateSearchState& state = duplicate_search_state(app);
    std::lock_guard lock(state.mutex);
    state.stored_key = (*answer)->key;
    state.result = (*answer)->groups;
    state.stored_at = h.ui().now();
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i)
      h.frame([&](ui::UiContext& ui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(ui::testing::HeadlessUi::width, ui::testing::HeadlessUi::height));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        show_view_mode(show_duplicates_view, ViewMode::DuplicateFinder, app, ui);
        ImGui::End();
      });
  }
  void key(ui::Key k, ui::Modifiers mods = {}) {
    h.key(k, mods);
    frames();
  }
  std::optional<DuplicatesRowKey> focused() const { return app.duplicates_table.focused; }
  DuplicatesRowKey first_group() { return app.state.get_or_create<DuplicatesTable>().roots.at(0); }
  std::vector<NodeKey> marked() {
    std::vector<NodeKey> out;
    for (const auto& [k, m] : app.selection.marks->marks())
      if (m == kMarkIncluded) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(DuplicatesView, GroupRowsFirstThenMembersOfExpandedGroups) {
  View v;
  // The first frame starts the view's own search; its answer is taken in a
  // later frame at the earliest (after three, a fast worker had answered).
  v.frames(1);
  EXPECT_TRUE(v.app.state.get_or_create<DuplicatesTable>().roots.empty()) << "no result yet: no rows";
  v.search_now();
  v.frames();
  const DuplicatesTable& table = v.app.state.get_or_create<DuplicatesTable>();
  ASSERT_EQ(table.roots.size(), 2u);
  ASSERT_TRUE(v.focused()) << "the first row takes the focus";
  EXPECT_EQ(*v.focused(), v.first_group());
  EXPECT_FALSE(v.app.duplicates_focus) << "a group row focuses no node";

  v.key(ui::Key::ArrowRight);
  ASSERT_TRUE(v.focused());
  EXPECT_TRUE(v.focused()->is_member()) << "ArrowRight expands the group and steps onto its first member";
  EXPECT_EQ(v.app.duplicates_table.expansion(v.first_group(), 0), 1);
  const DuplicatesRowKey member = *v.focused();
  EXPECT_EQ(v.app.duplicates_focus, node_key_of(member));

  v.key(ui::Key::ArrowLeft);
  EXPECT_EQ(v.focused(), member) << "ArrowLeft on a member does nothing";

  v.key(ui::Key::Enter);
  ASSERT_EQ(v.ran.size(), 1u);
  EXPECT_TRUE(v.ran[0].starts_with("reveal_in_file_manager ")) << v.ran[0];

  v.app.duplicates_table.focus(v.first_group());
  v.key(ui::Key::Enter);
  EXPECT_EQ(v.ran.size(), 1u) << "Enter on a group does nothing";
  v.key(ui::Key::ArrowLeft);
  EXPECT_EQ(v.app.duplicates_table.expansion(v.first_group(), 0), 0) << "ArrowLeft collapses an expanded group";
}

TEST(DuplicatesView, SelectAllTakesTheShownMembersOnly) {
  View v;
  v.search_now();
  v.frames();
  v.key(ui::Key::ArrowRight);  // only the first group is open
  const DuplicateGroup* group = v.app.state.get_or_create<DuplicatesTable>().group_of(v.first_group());
  ASSERT_TRUE(group);
  v.key(ui::Key::A, ui::Modifiers{.ctrl = true});
  std::vector<NodeKey> expected = *group->members;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(v.marked(), expected);
}

TEST(DuplicatesView, ClickOnAGroupRowSelectsNothing) {
  View v;
  v.app.checkbox_selection = true;
  v.search_now();
  v.frames();
  const ui::WidgetRecord* row = nullptr;
  for (const ui::WidgetRecord& r : v.h.ui().a11y().records())
    if (r.role == ui::Role::Row) row = &r;
  ASSERT_TRUE(row);
  v.h.click((row->rect.x0 + row->rect.x1) / 2, (row->rect.y0 + row->rect.y1) / 2);
  v.frames();
  EXPECT_TRUE(v.marked().empty());
  for (const ui::WidgetRecord& r : v.h.ui().a11y().records()) EXPECT_NE(r.role, ui::Role::CheckBox);
}

// Members are drawn selected only where marked themselves (not through a
// selected folder); a member's right click opens that member's menu, a
// group row has none.
TEST(DuplicatesView, MembersShowTheirOwnMarkAndOpenTheirOwnMenu) {
  View v;
  v.search_now();
  v.frames();
  for (const DuplicatesRowKey& group : v.app.state.get_or_create<DuplicatesTable>().roots)
    v.app.duplicates_table.set_expanded(group, 1);
  const NodeId a = *(*v.handle.read())->node_for_full_path("/r/a");
  v.app.selection.replace(MarkMap{{NodeKey{a, 0}, 1}, {NodeKey{v.cg, 0}, 1}});
  v.frames();
  // Rows top down: a group, its two members, the other group, its two.
  std::vector<ui::WidgetRecord> rows, groups, members;
  for (const ui::WidgetRecord& r : v.h.ui().a11y().records())
    if (r.role == ui::Role::Row) rows.push_back(r);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.rect.y0 < b.rect.y0; });
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) (i % 3 == 0 ? groups : members).push_back(rows[i]);
  int selected = 0;
  for (const ui::WidgetRecord& m : members) selected += m.state.selected ? 1 : 0;
  EXPECT_EQ(selected, 1) << "c/g is marked; a/f and a/g are selected only through their folder";

  // The menus drawn in the frames after the click (its press frame still
  // draws the one open before).
  auto right_click = [&](const ui::WidgetRecord& r) {
    v.h.click((r.rect.x0 + r.rect.x1) / 2, (r.rect.y0 + r.rect.y1) / 2, 1);
    v.frames();
    v.ran.clear();
    v.frames(2);
    return std::set<std::string>(v.ran.begin(), v.ran.end());
  };
  EXPECT_TRUE(right_click(groups[0]).empty()) << "a group row opens no menu";
  std::set<std::string> seen;
  for (const ui::WidgetRecord& m : members) {
    const std::set<std::string> menus = right_click(m);
    ASSERT_EQ(menus.size(), 1u) << m.rect.y0;
    EXPECT_TRUE(seen.insert(*menus.begin()).second) << *menus.begin() << " opened twice";
  }
  EXPECT_EQ(seen, (std::set<std::string>{"menu /r/a/f", "menu /r/b/f", "menu /r/a/g", "menu /r/c/g"}));
}

// A link clicked on a member row is taken by the duplicates view in the
// same frame: the tree shows its target, and nothing is left for the tree
// view to act on later.
TEST(DuplicatesView, ALinkClickedOnAMemberGoesToItsTargetAtOnce) {
  View v;
  NodeId lnk = 0;
  {
    auto w = v.handle.write();
    Snapshot& s = **w;
    for (const char* name : {"a/lnk", "b/lnk"}) {
      lnk = test::folder(s, name);
      s.mark_skipped(lnk, SkippedDirectory{SkipReason::Link, std::string("../c")});
    }
  }
  v.search_now();
  v.frames();
  for (const DuplicatesRowKey& group : v.app.state.get_or_create<DuplicatesTable>().roots)
    v.app.duplicates_table.set_expanded(group, 1);
  v.frames();
  const ui::WidgetRecord* link = nullptr;
  for (const ui::WidgetRecord& r : v.h.ui().a11y().records())
    if (r.role == ui::Role::Link) link = &r;
  ASSERT_NE(link, nullptr) << "a link folder's member row";
  v.h.click((link->rect.x0 + link->rect.x1) / 2, (link->rect.y0 + link->rect.y1) / 2);
  v.frames(2);
  EXPECT_EQ(ui::take_link_target(v.h.ui()), std::nullopt) << "taken in the frame it was clicked";
  EXPECT_EQ(v.app.view_mode, ViewMode::Tree);
  const NodeId c = *(*v.handle.read())->node_for_full_path("/r/c");
  EXPECT_EQ(v.app.tree_focus, (NodeKey{c, 0}));
}

TEST(DuplicatesView, ExpansionSurvivesANewResultWithTheSameGroups) {
  View v;
  v.search_now();
  v.frames();
  v.key(ui::Key::ArrowRight);
  const DuplicatesRowKey group = v.first_group();
  v.search_now();  // a new result: new lists, same groups
  v.frames();
  EXPECT_EQ(v.first_group(), group);
  EXPECT_EQ(v.app.duplicates_table.expansion(group, 0), 1);
  ASSERT_TRUE(v.focused());
  EXPECT_TRUE(v.focused()->is_member());
}

// A content job's end empties the search's result (new evidence), and the
// search answers again with the same groups. When that happens just after
// ArrowRight opened a group, the focus stays on the member ArrowRight
// reached; while the answer is awaited, no key acts on the hidden member.
TEST(DuplicatesView, TheMemberArrowRightFocusedSurvivesASearchThatEmptiedItsResult) {
  struct Case {
    int frames_after_key;      // frames between ArrowRight's frame and the emptying
    int keys_without_answer;  // keys pressed while the new search runs (Enter, Space, Enter)
  };
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 2}, Case{4, 3}}) {
    SCOPED_TRACE(testing::Message() << c.frames_after_key << " " << c.keys_without_answer);
    View v;
    v.search_now();
    v.frames();
    const DuplicatesRowKey group = v.first_group();
    const DuplicatesRowKey first_member = v.app.state.get_or_create<DuplicatesTable>().children(group).at(0);
    v.h.key(ui::Key::ArrowRight);
    v.frames(1 + c.frames_after_key);
    ASSERT_EQ(v.focused(), first_member);

    // Emptied, with a search running that has not answered yet.
    DuplicateSearchState& search = duplicate_search_state(v.app);
    search.reset();
    std::optional<Sender<DuplicateResult>> unanswered;
    {
      auto [sender, receiver] = make_bounded_channel<DuplicateResult>(1);
      unanswered = std::move(sender);
      std::lock_guard lock(search.mutex);
      search.pending = std::move(receiver);
      search.pending_generation = search.generation;
    }
    const std::vector<NodeKey> selected = v.marked();
    for (int i = 0; i < c.keys_without_answer; ++i) {
      v.h.key(i % 2 == 0 ? ui::Key::Enter : ui::Key::Space);
      v.frames(2);  // the press's frame and the release's
    }
    EXPECT_TRUE(v.ran.empty()) << "Enter on a member that is not shown";
    EXPECT_EQ(v.marked(), selected) << "Space on a member that is not shown";

    // That search gives up; the next one answers with the same groups.
    unanswered.reset();
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (search.answer_awaited() && std::chrono::steady_clock::now() < limit) {
      v.frames(1);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(search.answer_awaited());
    v.frames();
    ASSERT_EQ(v.app.state.get_or_create<DuplicatesTable>().roots.size(), 2u);
    EXPECT_EQ(v.app.duplicates_table.expansion(group, 0), 1);
    EXPECT_EQ(v.focused(), first_member) << "the focus went back to the group row";
    EXPECT_EQ(v.app.duplicates_focus, node_key_of(first_member));
  }
}

}  // namespace
}  // namespace qv
