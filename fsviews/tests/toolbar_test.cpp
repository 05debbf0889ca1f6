/*
 * Checks the toolbar from its derived state to the drawn widgets. A fixture registers commands,
 * views and panels in a builder, start() turns these into the toolbar state kept in the
 * RenderContext, and the piece list, the items and the drawn frames all follow from that state and
 * the application's current modes. Drawing tests run headless frames and find widgets by label or
 * role in the accessibility records. Registrations therefore come before start(), and start()
 * before anything that reads the toolbar state. The toggle, label and strategy tests need no
 * builder and work on a plain context.
 */
#include "fsviews/toolbar_module.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app_fs/duplicates/duplicates_job_state.hpp"
#include "app_fs/session/session.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "command_fakes.hpp"
#include "fstree/snapshot.hpp"
#include "fsviews/shell_commands.hpp"
#include "fsviews/toolbar_toggles.hpp"
#include "fsviews/view_modes.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv {
namespace {

using testing::FakeCommand;
using testing::FakeNodeCommand;
using P = ToolbarPiece;
using ui::testing::HeadlessUi;

// A toolbar over a builder that holds what a test registers.
struct ToolbarFixture {
  HeadlessUi h;
  RenderContext app;
  AppBuilder builder;

  // Registers what the tests share: the toolbar module, the shell commands and five views. The
  // drives panel and the archive command are left out because their presence changes the pieces,
  // so a test adds them itself. The language is fixed since widgets are looked up by their English
  // labels.
  ToolbarFixture() {
    l10n::set_ui_language("en-US");
    // Without recording, find() would have no widgets to search.
    h.ui().a11y().set_recording(true);
    ToolbarModule().register_module(builder);
    for (auto& c : shell_commands()) builder.add_command(std::move(c));
    for (ViewMode m : {ViewMode::Tree, ViewMode::List, ViewMode::TreeMap, ViewMode::RingChart, ViewMode::DuplicateFinder})
      view(m);
  }
  // The reference stays good after the move, since only the owning pointer goes to the builder and
  // the command itself stays where it is.
  FakeCommand& add(std::string id, std::optional<ui::Icon> icon = std::nullopt) {
    auto c = std::make_unique<FakeCommand>(std::move(id));
    FakeCommand& ref = *c;
    (void)icon;
    builder.add_command(std::move(c));
    return ref;
  }
  // The draw functions are left empty because the toolbar needs just the id to offer a view.
  void view(ViewMode mode) { builder.add_central_view(CentralView{std::string(view_mode_info(mode).id), {}, {}}); }
  void panel(std::string id) {
    SidePanelEntry p;
    p.id = std::move(id);
    builder.add_side_panel(std::move(p));
  }
  // Call it after the test's own registrations, because the state is derived from what the builder
  // holds at that moment, and before any use of toolbar_state(), which ends the process when
  // nothing was derived.
  void start() {
    app.state.absorb(builder.resources);
    derive_toolbar_state(app, builder);
  }
  // Clears the scan flag as well, so the snapshot alone accounts for the pieces that an open
  // snapshot brings. A test that wants a running scan sets the flag afterwards.
  void open_snapshot() {
    install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), "/data",
                     SnapshotHandle::make("/data"), true);
    app.session.scanning = false;
  }
  // The two zeros are the numbers of leading and trailing extension items, so the result holds the
  // toolbar's own pieces.
  std::vector<P> pieces() { return toolbar_pieces(app, toolbar_state(app), 0, 0); }

  // One frame of the toolbar at the top of a window `width` wide.
  void frame(float width = HeadlessUi::width) {
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 100));
      ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // The toolbar gets the content width, which is the window's width less its padding, so a
      // frame of 400 leaves it a little under 400.
      draw_toolbar(app, ui, ImGui::GetContentRegionAvail().x);
      ImGui::End();
    });
  }
  // Null when no such widget was recorded. Look a widget up again after drawing another frame
  // instead of keeping the pointer.
  const ui::WidgetRecord* find(std::string_view label) { return h.ui().a11y().find(label); }
};

TEST(ToolbarToggles, RegisteredInOrderWithTheirAnswers) {
  l10n::set_ui_language("en-US");
  const auto commands = toolbar_toggle_commands();
  std::vector<std::string_view> ids;
  for (const auto& c : commands) ids.push_back(c->id());
  // Registration order differs from the numbering of the states: the switches 4 to 9 come first
  // and the size formats 0 to 3 last.
  EXPECT_EQ(ids, (std::vector<std::string_view>{"toggle_files", "toggle_package_contents", "toggle_match_path",
                                                "toggle_full_paths", "toggle_decimal_sizes", "toggle_allocated_size",
                                                "size_format_auto", "size_format_gb", "size_format_mb",
                                                "size_format_kb"}));
  struct Case {
    uint8_t state;
    const char* label;
    bool exclusive;
  };
  // The size formats exclude one another, while the states from 4 on are independent switches; 0
  // and 2 stand for the first group.
  const Case cases[] = {{0, "Auto", true},
                        {2, "MB", true},
                        {4, "Show files", false},
                        {5, "Show package contents", false},
                        {6, "Search full paths", false},
                        {7, "Show full paths", false},
                        {8, "Use decimal units (1000)", false},
                        {9, "Show allocated space", false}};
  RenderContext app;
  for (const Case& c : cases) {
    const auto command = toolbar_toggle_command(c.state);
    EXPECT_EQ(command->label(), c.label);
    EXPECT_EQ(command->is_exclusive(), c.exclusive) << c.label;
    EXPECT_FALSE(command->disabled_reason(app).has_value()) << c.label;
    EXPECT_FALSE(command->icon().has_value()) << c.label;
    EXPECT_TRUE(command->description().empty()) << c.label;
  }
}

TEST(ToolbarToggles, RunChangesItsSettingOnly) {
  HeadlessUi h;
  // The four unsaved switches start as the application starts.
  RenderContext app;
  EXPECT_TRUE(app.show_files);
  EXPECT_FALSE(app.show_package_contents || app.match_path || app.show_full_paths);

  // Fetches a new command for each run, so a change can be seen later only if it was stored in
  // app.
  auto run = [&](uint8_t state) { return toolbar_toggle_command(state)->run(app, h.ui()); };
  EXPECT_TRUE(run(2));
  EXPECT_EQ(app.size_format, SizeFormat::MB);
  // Exactly one size format is checked: state 2, and none of 0, 1 and 3.
  for (uint8_t s = 0; s < 4; ++s) EXPECT_EQ(*toolbar_toggle_command(s)->checked(app), s == 2) << int(s);
  run(2);
  EXPECT_TRUE(*toolbar_toggle_command(2)->checked(app)) << "choosing MB again keeps it";
  // Read here rather than assumed, so the checks below hold whichever way the two switches start.
  const bool decimal = app.size_base_1000, allocated = app.show_allocated_size;
  run(8);
  EXPECT_EQ(app.size_base_1000, !decimal);
  EXPECT_EQ(app.show_allocated_size, allocated) << "independent switches";
  EXPECT_EQ(app.size_format, SizeFormat::MB);
  run(9);
  EXPECT_EQ(app.show_allocated_size, !allocated);
  EXPECT_TRUE(*toolbar_toggle_command(9)->checked(app));

  // Search results: package contents drop them at once; match path keeps them.
  struct Case {
    uint8_t state;
    bool results_kept;
    bool caches_cleared;
  };
  // Package contents (5) drop the results and the cached view, showing files (4) drops the cached
  // view but keeps the results, and path matching (6) and full paths (7) keep both.
  for (const Case c : {Case{5, false, true}, Case{6, true, false}, Case{4, true, true}, Case{7, true, false}}) {
    // Both are filled again on each pass, since the case before may have emptied them and a check
    // for "cleared" would then pass by itself.
    app.search_results = SearchResult{};
    app.view_cache_key = ViewCacheKey{};
    const bool before = *toolbar_toggle_command(c.state)->checked(app);
    run(c.state);
    EXPECT_EQ(*toolbar_toggle_command(c.state)->checked(app), !before) << int(c.state);
    EXPECT_EQ(app.search_results.has_value(), c.results_kept) << int(c.state);
    EXPECT_EQ(!app.view_cache_key.has_value(), c.caches_cleared) << int(c.state) << ": the node map and rows";
  }
}

TEST(ToolbarPieces, FollowTheState) {
  struct Case {
    const char* what;
    bool drives_panel, archive_command, snapshot, scan, search;
    ViewMode view;
    std::vector<P> pieces;
  };
  // The flags stand in the order drives panel, archive command, snapshot, scan, search. The first
  // two rows differ in the drives panel alone: with it the sidebar toggle takes the place of the
  // archive button. Categories need a snapshot or a running scan, and search mode removes them.
  const Case cases[] = {
      {"sidebar toggle with the drives panel, even with the archive command", true, true, false, false, false,
       ViewMode::Tree, {P::OptionsMenu, P::SidebarToggle, P::SearchToggle, P::ViewSelector, P::ColumnSelector, P::Spacer}},
      {"archive button without the drives panel", false, true, false, false, false, ViewMode::Tree,
       {P::OptionsMenu, P::ArchiveScan, P::SearchToggle, P::ViewSelector, P::ColumnSelector, P::Spacer}},
      {"neither: nothing", false, false, true, false, false, ViewMode::List,
       {P::OptionsMenu, P::SearchToggle, P::ViewSelector, P::ColumnSelector, P::Categories, P::Spacer}},
      {"categories while a scan runs", false, false, false, true, false, ViewMode::Tree,
       {P::OptionsMenu, P::SearchToggle, P::ViewSelector, P::ColumnSelector, P::Categories, P::Spacer}},
      {"the duplicates view has the strategy menu", false, false, true, false, false, ViewMode::DuplicateFinder,
       {P::OptionsMenu, P::SearchToggle, P::ViewSelector, P::DuplicateStrategy, P::Categories, P::Spacer}},
      {"search mode: the search items, no selectors, no categories", false, false, true, false, true, ViewMode::List,
       {P::OptionsMenu, P::SearchToggle, P::SearchBox, P::SearchFilters, P::SearchAnywhere, P::MatchPath, P::Spacer}},
      {"search mode in the duplicates view keeps the strategy", false, false, true, false, true,
       ViewMode::DuplicateFinder,
       {P::OptionsMenu, P::SearchToggle, P::SearchBox, P::SearchFilters, P::SearchAnywhere, P::MatchPath,
        P::DuplicateStrategy, P::Spacer}},
  };
  for (const Case& c : cases) {
    ToolbarFixture t;
    if (c.drives_panel) t.panel("drives_panel");
    // Present in each case to show that a side panel other than the drives panel does not bring
    // the sidebar toggle.
    t.panel("tasks_sidebar");
    if (c.archive_command) t.add("start_archive_scan");
    t.start();
    if (c.snapshot) t.open_snapshot();
    // Must follow open_snapshot(), which resets this flag.
    t.app.session.scanning = c.scan;
    t.app.view_mode = c.view;
    // Search is a column mode, not a view, so it combines with the list as well as with the
    // duplicates view.
    if (c.search) t.app.column_mode = ColumnMode::Search;
    EXPECT_EQ(t.pieces(), c.pieces) << c.what;
  }
  ToolbarFixture t;
  t.start();
  // Two leading and one trailing extension item: the leading ones go before the spacer, the
  // trailing one after it, at the far end of the toolbar.
  EXPECT_EQ(toolbar_pieces(t.app, toolbar_state(t.app), 2, 1),
            (std::vector<P>{P::OptionsMenu, P::SearchToggle, P::ViewSelector, P::ColumnSelector, P::Leading,
                            P::Leading, P::Spacer, P::Trailing}));
}

TEST(ToolbarState, DerivedFromTheRegistrations) {
  ToolbarFixture t;
  // Kept as a reference so that the lookup below can be compared by address, which proves that it
  // finds this very command and not a copy.
  FakeCommand& first = t.add("only_once");
  t.panel("drives_panel");
  t.start();
  const ToolbarState& s = toolbar_state(t.app);
  // The views keep the order of their registration, which is the order the fixture adds them in.
  EXPECT_EQ(s.view_ids, (std::vector<std::string>{"view_tree", "view_list", "view_map", "view_ring", "view_duplicates"}));
  EXPECT_TRUE(s.drives_panel_present);
  EXPECT_EQ(s.find("only_once"), &first);
  EXPECT_NE(s.find("toggle_files"), nullptr);
  EXPECT_NE(s.find("mode_files"), nullptr);
  EXPECT_EQ(s.find("toggle_search"), nullptr) << "drawn, never registered";
  RenderContext bare;
  // The call runs in a child process, so its abort does not end the test run.
  EXPECT_DEATH(toolbar_state(bare), "ToolbarModule derives the toolbar state in on_start");
}

TEST(ToolbarLabels, ForEveryValue) {
  l10n::set_ui_language("en-US");
  EXPECT_EQ(view_mode_label_of(0), "Tree");
  EXPECT_EQ(view_mode_label_of(3), "Ring");
  EXPECT_EQ(view_mode_label_of(4), "Duplicates");
  EXPECT_EQ(column_mode_label(ColumnMode::Size), "Size");
  EXPECT_EQ(column_mode_label(ColumnMode::Files), "Files");
  EXPECT_EQ(column_mode_label(ColumnMode::Search), "Search");
  // A value outside the enum gets the label "Search" instead of failing.
  EXPECT_EQ(column_mode_label(static_cast<ColumnMode>(9)), "Search");
  EXPECT_EQ(duplicate_strategy_label(DuplicateStrategy::NameAndSize), "Name + Size");
  EXPECT_EQ(duplicate_strategy_label(DuplicateStrategy::Content), "Content (hash)");
  EXPECT_EQ(duplicate_strategy_label(DuplicateStrategy::FuzzyName), "Fuzzy name");
}

TEST(ViewModeChoice, SkipsUnregisteredViewsAndTellsTheLabelOnlyWhenCompact) {
  ToolbarFixture t;
  t.start();
  t.open_snapshot();
  // Fewer than the fixture registers, so the three other modes have to be skipped.
  const std::vector<std::string> ids = {"view_list", "view_duplicates"};
  const std::array<ViewMode, 5> modes = {ViewMode::Tree, ViewMode::List, ViewMode::TreeMap, ViewMode::RingChart,
                                         ViewMode::DuplicateFinder};
  for (bool expanded : {false, true}) {
    std::span<const ViewMode> remaining(modes);
    std::vector<std::string> labels;
    std::vector<std::string> tooltips;
    // Each call moves remaining past the mode it returns, and an empty result ends the loop. From
    // five modes and these two ids come List and then Duplicates; if remaining did not advance,
    // the loop would not end.
    while (auto choice = view_mode_choice(remaining, ids, expanded, t.app, t.h.ui())) {
      labels.push_back(choice->label);
      tooltips.push_back(choice->tooltip.value_or(""));
      EXPECT_TRUE(choice->icon.has_value());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"List", "Duplicates"}));
    // A compact button shows just its icon, so its tooltip has to begin with the label; in the
    // expanded form the label is already visible and is left out.
    EXPECT_EQ(tooltips[0].starts_with("List\n"), !expanded) << tooltips[0];
  }
  // With no modes left there is no choice, even though ids still names views.
  std::span<const ViewMode> none;
  EXPECT_FALSE(view_mode_choice(none, ids, true, t.app, t.h.ui()).has_value());
}

// Every item's measure is the width it draws, in both forms.
TEST(ToolbarItems, MeasureEqualsDrawnWidth) {
  for (bool search : {false, true}) {
    ToolbarFixture t;
    t.panel("drives_panel");
    t.add("toggle_sidebar");
    t.add("toggle_categories");
    // A fixed item of 30 by 22 stands for one added by another module, so extension items go
    // through the same comparison.
    t.builder.toolbar_extensions().first.push_back(
        {[](RenderContext&, ui::UiContext&) { return ui::ItemSize{30, 22}; },
         [](RenderContext&, ui::UiContext&) { ImGui::Dummy(ImVec2(30, 22)); }});
    t.start();
    t.open_snapshot();
    // This view keeps the strategy selector in search mode too, so both passes measure it.
    t.app.view_mode = ViewMode::DuplicateFinder;
    if (search) t.app.column_mode = ColumnMode::Search;
    // Counts the comparisons, so that a short or empty item list cannot pass unnoticed.
    int checked = 0;
    t.h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 300));
      ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // Pushed around both measuring and drawing, because the sizes depend on the padding and
      // would differ if just one of them saw it.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
      const auto items = toolbar_items(t.app);
      for (std::size_t i = 0; i < items.size(); ++i) {
        // A spacer takes whatever width is left over, so it has no size of its own to compare.
        if (items[i].kind == ui::CompactKind::Space) continue;
        for (bool expanded : {false, true}) {
          // Items that cannot be compacted have a single form, which the pass with expanded false
          // already covers.
          if (expanded && items[i].kind != ui::CompactKind::Compactable) continue;
          // Both forms of an item are drawn in the same window and need different ids: item 3 gets
          // 6 when compact and 7 when expanded.
          ImGui::PushID(static_cast<int>(i * 2 + expanded));
          const ui::ItemSize measured = items[i].measure(ui, expanded);
          // The group joins all the widgets an item draws into one rectangle, whose size can be
          // read after EndGroup.
          ImGui::BeginGroup();
          items[i].draw(ui, expanded);
          ImGui::EndGroup();
          ImGui::PopID();
          EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, measured.width) << "item " << i << " search " << search;
          EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, measured.height) << "item " << i << " search " << search;
          ++checked;
        }
      }
      ImGui::PopStyleVar();
      ImGui::End();
    });
    EXPECT_GE(checked, search ? 8 : 8);
  }
}

// The duplicate-strategy and search-filter selectors are told by their
// labels, a click on the one found so opens its menu, and one Escape
// closes it again (the selector keeps the focus the click gave it).
TEST(Toolbar, TheSelectorsAreToldByTheirLabelsAndOpenTheirMenus) {
  struct Case {
    ViewMode view;
    bool search;
    const char* selector;
    const char* entry;
  };
  for (const Case& c : {Case{ViewMode::DuplicateFinder, false, "Name + Size", "Content (hash)"},
                        Case{ViewMode::Tree, true, "Filters", "Folders"}}) {
    ToolbarFixture t;
    t.start();
    t.open_snapshot();
    t.app.view_mode = c.view;
    if (c.search) t.app.column_mode = ColumnMode::Search;
    t.frame();
    t.frame();
    const ui::WidgetRecord* selector = t.find(c.selector);
    ASSERT_NE(selector, nullptr) << c.selector;
    EXPECT_EQ(selector->role, ui::Role::Button) << c.selector;
    // Absent before the click, so finding it afterwards proves that the menu opened.
    EXPECT_EQ(t.find(c.entry), nullptr) << c.entry;
    t.h.click((selector->rect.x0 + selector->rect.x1) / 2, (selector->rect.y0 + selector->rect.y1) / 2);
    // A click and the popup it opens take more than one frame to show, and so does the closing
    // below.
    for (int i = 0; i < 4; ++i) t.frame();
    EXPECT_NE(t.find(c.entry), nullptr) << c.entry;
    t.h.key(ui::Key::Escape);
    for (int i = 0; i < 4; ++i) t.frame();
    EXPECT_EQ(t.find(c.entry), nullptr) << c.entry;
  }
}

TEST(Toolbar, NarrowWindowsCompactTheSelectorsTheViewSelectorExpandingFirst) {
  ToolbarFixture t;
  t.start();
  t.open_snapshot();
  // Gives the drawn widths of the "Tree" and "Size" segments, with -1 for one that is not drawn.
  // It draws two frames at the new width before reading them.
  auto shown = [&](float width) {
    t.frame(width);
    t.frame(width);
    // The view selector's segment "Tree" is as wide as its icon in the compact form.
    const ui::WidgetRecord* tree = t.find("Tree");
    const ui::WidgetRecord* size = t.find("Size");
    return std::pair<float, float>{tree ? tree->rect.width() : -1, size ? size->rect.width() : -1};
  };
  const auto wide = shown(1000), narrow = shown(400);
  // Has to come first: a segment that was not drawn has width -1 and would pass the "narrower
  // than" check below.
  ASSERT_GT(narrow.first, 0);
  EXPECT_LT(narrow.first, wide.first);
  EXPECT_LT(narrow.second, wide.second);
  // Narrower than their compact forms, the selectors are given up rather
  // than drawn over the other items.
  EXPECT_EQ(shown(200), (std::pair<float, float>{-1, -1}));
  // Somewhere between, the first selector keeps its full form while the
  // second is compact.
  bool view_first = false;
  // Searches in steps of 10 for any width that shows the mixed state, so the test does not depend
  // on the exact breakpoint.
  for (float w = 400; w <= 1000 && !view_first; w += 10) {
    const auto at = shown(w);
    // Equal to the width at 1000 means the full form; anything smaller in the second selector
    // means that it is still compact.
    view_first = at.first == wide.first && at.second < wide.second;
  }
  EXPECT_TRUE(view_first);
}

TEST(Toolbar, TheSearchBoxTakesTheRequestedFocusAndHandsArrowDownToTheResults) {
  ToolbarFixture t;
  t.add("focus_search_unused");
  t.start();
  t.open_snapshot();
  t.app.column_mode = ColumnMode::Search;
  t.app.search_field_focus_request = true;
  t.frame();
  // The request works once; left set, it would pull the focus back into the field on later frames.
  EXPECT_FALSE(t.app.search_field_focus_request) << "taken by the drawn field";
  t.frame();
  t.frame();
  const ui::WidgetRecord* box = nullptr;
  // Found by its role, since a text field is what matters here and not its label.
  for (const ui::WidgetRecord& r : t.h.ui().a11y().records())
    if (r.role == ui::Role::TextField) box = &r;
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->state.focused) << "the request survived the measuring";

  // Typing: the pending text 200 ms ahead; the applied text stays.
  const auto before = t.h.ui().clock_now();
  t.h.text("ab");
  t.frame();
  t.frame();
  ASSERT_TRUE(t.app.pending_search_text.has_value());
  EXPECT_EQ(*t.app.pending_search_text, "ab");
  ASSERT_TRUE(t.app.pending_search_deadline.has_value());
  EXPECT_GE(*t.app.pending_search_deadline - before, std::chrono::milliseconds(200));
  EXPECT_LE(*t.app.pending_search_deadline - before, std::chrono::milliseconds(200) + std::chrono::milliseconds(100));
  // Typed text waits in pending_search_text, and the applied search_text stays unset until the
  // deadline has passed.
  EXPECT_FALSE(t.app.search_text.has_value());

  // ArrowDown is consumed and moves to the results.
  t.h.key(ui::Key::ArrowDown);
  t.frame();
  t.frame();
  EXPECT_TRUE(t.app.results_focus);

  // Emptying clears at once.
  for (int i = 0; i < 5; ++i) t.h.key(ui::Key::Backspace);
  for (int i = 0; i < 12; ++i) t.frame();
  EXPECT_FALSE(t.app.pending_search_text.has_value());
  // Emptying does not wait for the 200 ms: no deadline may be left that would later apply a text.
  EXPECT_FALSE(t.app.pending_search_deadline.has_value());
  EXPECT_FALSE(t.app.search_text.has_value());
}

TEST(Toolbar, ChoosingTheCurrentStrategyStillResetsTheDuplicatesJob) {
  RenderContext app;
  app.duplicate_strategy = DuplicateStrategy::Content;
  choose_duplicate_strategy(app, DuplicateStrategy::Content);
  // The generation starts at 0 and goes up with each choice, so choosing Content again already
  // gives 1 and the change below gives 2.
  EXPECT_EQ(app.state.get_or_create<DuplicatesJobState>().generation, 1u);
  choose_duplicate_strategy(app, DuplicateStrategy::NameAndSize);
  EXPECT_EQ(app.duplicate_strategy, DuplicateStrategy::NameAndSize);
  EXPECT_EQ(app.state.get_or_create<DuplicatesJobState>().generation, 2u);
}

TEST(Toolbar, TheOptionsMenuShowsDeveloperEntriesOnlyInDeveloperMode) {
  ToolbarFixture t;
  // Registered from the start, so developer mode alone decides whether the menu shows it.
  t.add("profiling_copy_viewer_command");
  t.start();
  // Builds the entries anew on each call, so the switch to developer mode below is seen without
  // deriving the toolbar state again.
  auto has = [&](std::string_view id) {
    const auto entries = options_menu_entries(t.app, t.h.ui());
    return std::ranges::any_of(entries, [&](const ui::CommandEntry& e) { return e.id == id; });
  };
  EXPECT_TRUE(has("quit")) << "the whole main menu";
  EXPECT_TRUE(has("size_format_mb"));
  EXPECT_FALSE(has("profiling_copy_viewer_command"));
  t.app.developer_mode = true;
  EXPECT_TRUE(has("profiling_copy_viewer_command"));
}

// A button's hover text opens below the toolbar with the style's padding,
// wherever on the button the pointer rests: it never hides the buttons
// beside the one it explains.
TEST(Toolbar, HoverTextsOpenBelowTheToolbar) {
  ToolbarFixture t;
  t.start();
  t.open_snapshot();
  t.frame();
  t.frame();
  // Copies rather than pointers, since the loop below draws more frames while it still needs these
  // rectangles.
  std::vector<ui::WidgetRecord> buttons;
  for (const ui::WidgetRecord& r : t.h.ui().a11y().records())
    if (r.role == ui::Role::Button && r.rect.y1 < 60) buttons.push_back(r);
  ASSERT_FALSE(buttons.empty());
  // The lowest edge of all the buttons, not of the hovered one, because a hover text must not
  // cover a taller neighbour either.
  float bottom = 0;
  for (const ui::WidgetRecord& b : buttons) bottom = std::max(bottom, b.rect.y1);
  const float padding = ImGui::GetStyle().WindowPadding.y;
  int shown = 0;
  for (const ui::WidgetRecord& b : buttons) {
    // Two points below the top edge is the hardest place: a text placed relative to the pointer
    // would open over the button row.
    t.h.move((b.rect.x0 + b.rect.x1) / 2, b.rect.y0 + 2);
    for (int i = 0; i < 4; ++i) t.frame();
    // ImGui's own name for its first tooltip window. The window object remains after the text has
    // closed, so Active tells whether it is shown now.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    // A button without a hover text is passed over; the count after the loop makes sure that not
    // all of them were.
    if (!tip || !tip->Active) continue;
    ++shown;
    EXPECT_GE(tip->Pos.y, bottom) << b.label;
    EXPECT_EQ(tip->WindowPadding.y, padding) << b.label;
  }
  EXPECT_GT(shown, 0) << "no button showed its hover text";
}

TEST(SelectionCommandButton, TrashIsTintedEvenWhenDisabledAndHiddenDrawsNothing) {
  l10n::set_ui_language("en-US");
  struct Case {
    std::string id;
    // No reason means enabled. With a reason, the flag in its second field decides between a
    // disabled button (false) and none at all (true).
    std::optional<ui::DisabledReason> reason;
    bool drawn, tinted;
  };
  const Case cases[] = {
      {"trash", std::nullopt, true, true},
      {"trash", ui::DisabledReason{"Nothing selected", false}, true, true},
      {"trash", ui::DisabledReason{"", true}, false, false},
      {"copy_path", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    HeadlessUi h;
    h.ui().a11y().set_recording(true);
    RenderContext app;
    ViewFrame frame;
    NodeCommandContext context{app, frame, NodeKey{1, 0}};
    FakeNodeCommand command(c.id);
    command.reason = c.reason;
    std::optional<uint32_t> fill;
    auto draw = [&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 100));
      ImGui::Begin("sel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      selection_command_button(ui, c.id, command, context);
      ImGui::End();
    };
    // Parks the pointer away from the button, so the fill read below is the idle colour and not
    // the hovered one.
    h.move(300, 90);
    h.settle(draw);
    h.frame(draw);
    const ui::WidgetRecord* button = h.ui().a11y().find(c.id);
    EXPECT_EQ(button != nullptr, c.drawn) << c.id;
    // The hidden case ends here, as there is no rectangle to sample or click.
    if (!button) continue;
    // Sampled just inside the corner, where the button's fill is not covered by its content.
    fill = h.filled_at(button->rect.x0 + 2, button->rect.y0 + 2);
    const TrashTint tint = trash_tint(ui::theme_visuals(!h.ui().dark_mode()));
    const float alpha = c.reason ? ImGui::GetStyle().DisabledAlpha : 1.0f;
    (void)alpha;
    ASSERT_TRUE(fill.has_value());
    // Compares the colour channels and masks out the alpha byte, because a disabled button is
    // drawn with reduced alpha but must keep the same tint.
    const bool tinted_fill = (*fill & 0x00FFFFFFu) == (ui::faded(tint.idle) & 0x00FFFFFFu);
    EXPECT_EQ(tinted_fill, c.tinted) << c.id << (c.reason ? " disabled" : "");
    // A click runs only an enabled command.
    h.click(button->rect.x0 + 2, button->rect.y0 + 2);
    h.settle(draw);
    // The disabled trash button is drawn and tinted like the enabled one, so this count is what
    // shows that a click on it does nothing.
    EXPECT_EQ(command.runs, c.reason ? 0 : 1) << c.id;
  }
}

}  // namespace
}  // namespace qv
