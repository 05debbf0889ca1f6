// Headless frames of the locations sidebar: each row's own context menu,
// the add menu, group headers with their load/unload box and folding,
// location and history rows, the virtualised history, row navigation
// across groups and the delete dialog.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "command_fakes.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fsviews/snapshot_sidebar/sidebar_panel.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using testing::FakeCommand;

// Fills only the three fields these tests need: file path, scanned root and creation time. Entries
// with the same root end up under one folder row, so two files of /data/b give the single row "b"
// with "Delete history (2)…".
SnapshotFileEntry saved(std::string file, std::string root, int64_t created) {
  SnapshotFileEntry e;
  e.path = std::move(file);
  e.metadata.root_path = std::move(root);
  e.metadata.creation_timestamp = created;
  return e;
}

// A whole sidebar without a window. A test fills `state`, draws some frames, looks rows up in the
// accessibility records of the last frame and acts on them by pointer or key. `state` refers into
// `app.state`, so `app` has to be declared before it.
struct Sidebar {
  ui::testing::HeadlessUi h;
  RenderContext app;
  SidebarState& state = app.state.get_or_create<SidebarState>();
  // A deque, because `sidebar_actions` keeps the addresses of these commands and tests keep
  // references to them. Adding at the end of a deque moves no element, while a growing vector
  // would leave those pointers dangling.
  std::deque<FakeCommand> commands;
  std::vector<SnapshotHandle> handles;
  float width = 280;

  // The language comes first because rows are looked up by their English text. Both listers have
  // to be replaced before `sidebar_on_start`, or the start would list the drives and files of the
  // machine that runs the tests.
  Sidebar() {
    l10n::set_ui_language("en-US");
    // Without built-in favourites the group counts start from zero, so a header such as "Favorites
    // · 1" counts only what a test added.
    state.default_favorites.clear();
    // The module's start (with listings that find nothing) installs the
    // hook by which user actions empty the request queue.
    state.snapshot_files.lister = [](const std::optional<std::string>&) { return std::vector<SnapshotFileEntry>{}; };
    state.drive_lister = [] { return std::vector<DriveInfo>{}; };
    sidebar_on_start(app);
    // Threads the panel would start run nowhere in these tests.
    state.availability.last_check = h.ui().clock_now();
    state.availability.busy = true;
  }
  // Saved files (newest first as listed) of folders that exist now.
  void files(std::vector<SnapshotFileEntry> entries) {
    // The roots are read while `entries` still holds them, since the next line moves the vector
    // away. Swapping the two would mark nothing as available.
    for (const SnapshotFileEntry& e : entries) state.availability.results[e.metadata.root_path] = true;
    state.snapshot_files.entries = std::make_shared<const std::vector<SnapshotFileEntry>>(std::move(entries));
  }
  // Call it after `files()` when both name the same root, because `files()` sets each of its roots
  // to available again.
  void offline(const std::string& root) { state.availability.results[root] = false; }
  // An open snapshot read from `path`.
  void load(const std::string& path) {
    if (!app.session.snapshots) app.session.snapshots.emplace();
    // Taken before the handle is added, so the first snapshot gets source 0, the second 1 and so
    // on.
    const uint16_t source = static_cast<uint16_t>(handles.size());
    // The root "/loaded" matches none of the listed folders, so a row or group can recognise the
    // snapshot as its own only by the file path it was read from.
    handles.push_back(SnapshotHandle::make("/loaded"));
    app.session.snapshots->insert({source, handles.back(), path});
    app.session.snapshots->active = 0;
  }
  // Queues a fake action for the add menu, in the order of the calls. The returned reference stays
  // valid through later calls, so a test can set `reason` at once or read `runs` at the end.
  FakeCommand& command(std::string id) {
    commands.emplace_back(std::move(id));
    state.sidebar_actions.push_back(&commands.back());
    return commands.back();
  }
  // The window is placed and sized again in each frame, so a changed `width` takes effect with the
  // next one. The panel spans x 0 to `width` and y 0 to 400, which is what fixed points such as
  // (3, 398) rely on.
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 400));
      ImGui::Begin("drives_panel", nullptr, ImGuiWindowFlags_NoDecoration);
      show_sidebar_panel(app, ui);
      ImGui::End();
    });
  }
  // One frame takes the input in and a later one may be the first to draw its effect, hence three
  // by default. Folding and unfolding take longer, and tests that wait for them ask for 10 or 12.
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Gives the first record with this role and exactly this text, or null. The pointer leads into
  // the records of the last frame and must not be used once another frame has been drawn, so look
  // the widget up again after a click or hover.
  const ui::WidgetRecord* find(ui::Role role, std::string_view text) {
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == role && ui::drop_isolation_marks(r.label) == text) return &r;
    return nullptr;
  }
  // Counts each record of the role in the last frame, whatever its label and whether or not it is
  // enabled.
  int count(ui::Role role) {
    const auto& rs = h.ui().a11y().records();
    return static_cast<int>(std::count_if(rs.begin(), rs.end(), [&](const ui::WidgetRecord& r) { return r.role == role; }));
  }
  void hover(const ui::WidgetRecord* w) {
    // A failed ASSERT leaves only this helper and the test itself runs on, so a test that
    // dereferences the widget needs its own check.
    ASSERT_NE(w, nullptr);
    h.move(w->rect.x0 + 40, (w->rect.y0 + w->rect.y1) / 2);
    frames(2);
  }
  // Presses and releases button 0 at the widget's centre with the same modifiers, then draws three
  // frames. Afterwards `w` and other record pointers are stale.
  void click(const ui::WidgetRecord* w, ui::Modifiers mods = {}) {
    ASSERT_NE(w, nullptr);
    h.move((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    h.press(0, mods);
    h.release(0, mods);
    frames(3);
  }
};

// Long names, a long drive label and group titles in a sidebar at its
// minimum width and below it (where it gives way in a narrow window): each
// ends with "…" inside its room instead of running under the row's badge or
// past the panel's edge, and is still told whole to accessibility.
TEST(SidebarRows, LongLabelsEndWithAnEllipsisInsideTheirRoom) {
  for (const char* language : {"en-US", "de-DE"}) {
    for (float width : {180.0f, 130.0f}) {
      SCOPED_TRACE(::testing::Message() << language << " at " << width);
      Sidebar s;
      // Has to follow the construction of `s`, whose constructor sets en-US.
      l10n::set_ui_language(language);
      s.width = width;
      SidebarLocation f;
      f.path = "/home/user/applications and other programs";
      s.state.default_favorites.push_back(f);
      // Only `files()` marks roots as available, so a favourite put in by hand needs its own
      // entry.
      s.state.availability.results[f.path] = true;
      DriveInfo drive;
      drive.path = "/media/t7";
      drive.label = "Samsung Portable SSD T7 Shield";
      s.state.drives = std::make_shared<const std::vector<DriveInfo>>(std::vector<DriveInfo>{drive});
      s.files({saved("/snaps/u.fssz", "/data/Urlaubsfotos aus dem Sommer 2025", 100)});
      s.frames();
      for (const char* label : {"applications and other programs", "Samsung Portable SSD T7 Shield",
                                "Urlaubsfotos aus dem Sommer 2025"})
        EXPECT_NE(s.find(ui::Role::Button, label), nullptr) << label;
      // The area searched is exactly the panel, and each cut glyph gives its own failure with its
      // place, so one run names all the labels that overflow.
      for (const ui::Rect& g : s.h.cut_glyphs(ui::Rect{0, 0, width, 400}))
        ADD_FAILURE() << "a glyph cut by its clip at x " << g.x0 << "-" << g.x1 << ", y " << g.y0;
    }
  }
  // The language is set for the whole process and outlives the fixture, so German must not leak
  // into the tests that follow.
  l10n::set_ui_language("en-US");
}

// Escape closes a row's menu, as a click outside it does.
TEST(SidebarMenus, EscapeClosesARowsMenu) {
  Sidebar s;
  SidebarLocation f;
  f.path = "/fav/one";
  s.state.default_favorites.push_back(f);
  s.state.availability.results[f.path] = true;
  s.frames();
  const ui::WidgetRecord* row = s.find(ui::Role::Button, "one");
  ASSERT_NE(row, nullptr);
  // Button 1 is the right button, which opens the menu of the row under the pointer.
  s.h.click((row->rect.x0 + row->rect.x1) / 2, (row->rect.y0 + row->rect.y1) / 2, 1);
  s.frames();
  // Proves that the menu was open. Without this check the zero after Escape would also pass if no
  // menu had ever appeared.
  ASSERT_GT(s.count(ui::Role::MenuItem), 0);
  s.h.key(ui::Key::Escape);
  s.frames();
  EXPECT_EQ(s.count(ui::Role::MenuItem), 0);
}

// Every row's right click opens that row's menu, with that row's entries
// only, and what the entries do lands on that row: two rows of every kind
// (favourite, drive, scanned folder, saved scan in a history section).
TEST(SidebarMenus, EachRowsMenuHoldsItsOwnEntriesAndActsOnItsRowOnly) {
  Sidebar s;
  for (const char* path : {"/fav/one", "/fav/two"}) {
    SidebarLocation f;
    f.path = path;
    s.state.default_favorites.push_back(f);
    s.state.availability.results[path] = true;
  }
  // The drives are labelled "One" and "Two" beside the favourites "one" and "two". The lookup
  // compares case, so each label finds just one kind of row.
  DriveInfo one, two;
  one.path = "/media/one";
  one.label = "One";
  two.path = "/media/two";
  two.label = "Two";
  s.state.drives = std::make_shared<const std::vector<DriveInfo>>(std::vector<DriveInfo>{one, two});
  // Two files for each of two roots, interleaved by age: /data/a has 100 and 80, /data/b has 90
  // and 70. An action that took neighbours in the list instead of files of the same root would
  // pick a wrong pair.
  s.files({saved("/snaps/a2.fssz", "/data/a", 100), saved("/snaps/b2.fssz", "/data/b", 90),
           saved("/snaps/a1.fssz", "/data/a", 80), saved("/snaps/b1.fssz", "/data/b", 70)});
  s.frames();
  // Right-clicks the row and returns the labels of all menu entries on screen, so an entry from
  // another row's menu would show up in the comparison. It uses EXPECT and an early return because
  // ASSERT works only in functions that return void.
  auto menu = [&](const ui::WidgetRecord* row) {
    EXPECT_NE(row, nullptr);
    std::vector<std::string> items;
    if (!row) return items;
    s.h.click((row->rect.x0 + row->rect.x1) / 2, (row->rect.y0 + row->rect.y1) / 2, 1);
    s.frames();
    for (const ui::WidgetRecord& r : s.h.ui().a11y().records())
      if (r.role == ui::Role::MenuItem) items.push_back(ui::drop_isolation_marks(r.label));
    return items;
  };
  // A click left of the rows and below them, where no menu lies.
  auto close_menu = [&] {
    s.h.click(3, 398);
    s.frames();
  };
  using Items = std::vector<std::string>;
  EXPECT_EQ(menu(s.find(ui::Role::Button, "one")), (Items{"Remove from Favorites", "Open location"}));
  close_menu();
  EXPECT_EQ(menu(s.find(ui::Role::Button, "Two")), (Items{"Add to Favorites", "Open location"}));
  close_menu();
  EXPECT_EQ(menu(s.find(ui::Role::Button, "b")),
            (Items{"Add to Favorites", "Open location", "Delete history (2)…"}));
  close_menu();

  // The second row of each group, and what its entry changed.
  menu(s.find(ui::Role::Button, "two"));
  s.click(s.find(ui::Role::MenuItem, "Remove from Favorites"));
  // Two favourites less the removed one. Adding the drive "Two" below brings the count back to 2
  // and takes the drives from 2 to 1.
  EXPECT_NE(s.find(ui::Role::CollapsingHeader, "Favorites · 1"), nullptr);
  EXPECT_NE(s.find(ui::Role::Button, "one"), nullptr) << "the other favourite stays";
  menu(s.find(ui::Role::Button, "Two"));
  s.click(s.find(ui::Role::MenuItem, "Add to Favorites"));
  EXPECT_NE(s.find(ui::Role::CollapsingHeader, "Favorites · 2"), nullptr);
  EXPECT_NE(s.find(ui::Role::CollapsingHeader, "Drives · 1"), nullptr) << "Two moved, One stayed";
  menu(s.find(ui::Role::Button, "b"));
  s.click(s.find(ui::Role::MenuItem, "Delete history (2)…"));
  // The menu entry only records the paths, newest first, and opens the dialog. No file is touched
  // at this point.
  ASSERT_TRUE(s.state.pending_delete.has_value());
  EXPECT_EQ(*s.state.pending_delete, (std::vector<std::string>{"/snaps/b2.fssz", "/snaps/b1.fssz"}));
  // The dialog is drawn for as long as a request is pending, and it would catch the clicks that
  // follow.
  s.state.pending_delete.reset();
  s.frames();

  // The history of /data/a, opened by its chevron: its second row's menu.
  const ui::WidgetRecord* a = s.find(ui::Role::Button, "a");
  ASSERT_NE(a, nullptr);
  const ui::WidgetRecord* chevron = nullptr;
  // Both folders have two saved scans, so the label alone does not tell whose button it is. The
  // one wanted lies between the top and the bottom of row "a".
  for (const ui::WidgetRecord& r : s.h.ui().a11y().records())
    if (r.role == ui::Role::Button && ui::drop_isolation_marks(r.label) == "2 saved scans" && r.rect.y0 >= a->rect.y0 &&
        r.rect.y1 <= a->rect.y1)
      chevron = &r;
  s.click(chevron);
  // More frames than usual give the section time to unfold before its rows are measured.
  s.frames(10);
  std::vector<const ui::WidgetRecord*> history;
  // The click and the frames have replaced the records, so the earlier pointer to row "a" can no
  // longer be used.
  a = s.find(ui::Role::Button, "a");
  // History rows are picked by shape, not by label: buttons below row "a", between 24 and 27
  // points high and wider than 100, which leaves out small buttons. The first two are the scans of
  // 100 and 80, so index 1 is a1.
  for (const ui::WidgetRecord& r : s.h.ui().a11y().records())
    if (r.role == ui::Role::Button && r.rect.y0 > a->rect.y0 && r.rect.height() > 24 && r.rect.height() < 27 &&
        r.rect.x1 - r.rect.x0 > 100)
      history.push_back(&r);
  ASSERT_GE(history.size(), 2u);
  const Items saved_menu{"Show only this snapshot", "Add snapshot", "Delete snapshot…", "Open location",
                         "Show snapshot file"};
  EXPECT_EQ(menu(history[1]), saved_menu);
  s.click(s.find(ui::Role::MenuItem, "Delete snapshot…"));
  ASSERT_TRUE(s.state.pending_delete.has_value());
  EXPECT_EQ(*s.state.pending_delete, (std::vector<std::string>{"/snaps/a1.fssz"})) << "the older scan, pointed at";
}

// "Open location" hands the desktop's opener the bytes the location came
// from (a drive mounted at a name that is not UTF-8), not the text the
// sidebar shows for them.
TEST(SidebarMenus, OpenLocationOpensThePathAsStored) {
  testing::TempFolder bin;
  const std::string log = bin / "opened";
  bin.file("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + log + ".tmp && mv " + log + ".tmp " + log + "\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // Copied into a string because the pointer from `getenv` may no longer be valid after `setenv`.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path() + ":" + saved_path).c_str(), 1);
  Sidebar s;
  DriveInfo odd;
  // The byte e9 with nothing after it is not valid UTF-8. If the path went through the shown text,
  // the byte would be replaced and the comparison at the end would fail. The plain label keeps the
  // row easy to find.
  odd.path = "/media/caf\xe9";
  odd.label = "Odd";
  s.state.drives = std::make_shared<const std::vector<DriveInfo>>(std::vector<DriveInfo>{odd});
  s.frames();
  const ui::WidgetRecord* row = s.find(ui::Role::Button, "Odd");
  ASSERT_NE(row, nullptr);
  s.h.click((row->rect.x0 + row->rect.x1) / 2, (row->rect.y0 + row->rect.y1) / 2, 1);
  s.frames();
  s.click(s.find(ui::Role::MenuItem, "Open location"));
  std::string opened;
  // The opener is a process of its own, so the test polls for the log, 500 times 10 ms or about
  // five seconds at most. If nothing arrives, `opened` stays empty and the comparison fails.
  for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::getline(std::ifstream(log), opened);
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(opened, "/media/caf\xe9");
  EXPECT_FALSE(s.app.status_error.has_value());
}

// The fakes show their id as their label, so the labels read from the menu also give the order in
// which the actions were queued.
TEST(SidebarAddMenu, ListsTheActionsInOrderRunsOneOnceAndCloses) {
  Sidebar s;
  FakeCommand& scan = s.command("scan_folder");
  s.command("start_archive_scan").reason = ui::DisabledReason{"Busy", false};
  s.command("load_snapshot");
  s.frames();
  const ui::WidgetRecord* add = s.find(ui::Role::Button, "Scan or open…");
  ASSERT_NE(add, nullptr) << "the add button is labelled with its hover text";
  s.click(add);
  std::vector<std::string> labels;
  for (const ui::WidgetRecord& r : s.h.ui().a11y().records())
    if (r.role == ui::Role::MenuItem) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"scan_folder", "start_archive_scan", "load_snapshot"}));
  const ui::WidgetRecord* archive = s.find(ui::Role::MenuItem, "start_archive_scan");
  ASSERT_NE(archive, nullptr);
  EXPECT_FALSE(archive->state.enabled) << "a disabled action stays listed";
  s.click(s.find(ui::Role::MenuItem, "scan_folder"));
  // Three frames were drawn since the click, so a command run again with each frame would count
  // more than one.
  EXPECT_EQ(scan.runs, 1);
  EXPECT_EQ(s.find(ui::Role::MenuItem, "scan_folder"), nullptr) << "the menu closed";
}

TEST(SidebarGroups, TheBoxShowsOnHoverWithItsStateAndAClickReplacesTheQueueWithoutFolding) {
  Sidebar s;
  s.files({saved("/snaps/a.fssz", "/data/a", 100), saved("/snaps/b.fssz", "/data/b", 90),
           saved("/snaps/c.fssz", "/data/c", 80)});
  s.frames();
  const ui::WidgetRecord* header = s.find(ui::Role::CollapsingHeader, "Folders · 3");
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->state.selected) << "a group seen first is open";
  EXPECT_EQ(s.find(ui::Role::CheckBox, "Load every scan in this group into the view"), nullptr)
      << "no box while the pointer is elsewhere";

  // The tick and the hint follow different rules: one loaded file of the group is enough for the
  // tick, but the hint turns to unloading only when all are loaded. With one of three loaded the
  // box is ticked and still offers to load.
  struct Case {
    std::vector<std::string> loaded;
    bool ticked;
    std::string hint;
  };
  for (const Case& c : {Case{{}, false, "Load every scan in this group into the view"},
                        Case{{"/snaps/a.fssz"}, true, "Load every scan in this group into the view"},
                        Case{{"/snaps/a.fssz", "/snaps/b.fssz", "/snaps/c.fssz"}, true,
                             "Unload every scan in this group"}}) {
    // A new sidebar for each case, since `load()` only adds snapshots and those of the case before
    // would still count.
    Sidebar t;
    t.files({saved("/snaps/a.fssz", "/data/a", 100), saved("/snaps/b.fssz", "/data/b", 90),
             saved("/snaps/c.fssz", "/data/c", 80)});
    for (const std::string& p : c.loaded) t.load(p);
    t.frames();
    t.hover(t.find(ui::Role::CollapsingHeader, "Folders · 3"));
    const ui::WidgetRecord* box = t.find(ui::Role::CheckBox, c.hint);
    ASSERT_NE(box, nullptr) << c.hint;
    EXPECT_EQ(box->state.selected, c.ticked) << c.loaded.size();
    EXPECT_TRUE(box->state.enabled);
  }

  s.state.pending_requests.push_back(PendingSidebarRequest{PendingSidebarRequest::scan, "/elsewhere"});
  s.app.current_task = CurrentTask{"/busy.fssz", nullptr, false};  // the hook would start nothing
  // `header` is still good here: the loop drew frames of its own sidebars only, and `s` has drawn
  // none since the lookup.
  s.hover(header);
  s.click(s.find(ui::Role::CheckBox, "Load every scan in this group into the view"));
  std::vector<std::string> queued;
  for (const PendingSidebarRequest& r : s.state.pending_requests) queued.push_back(r.path);
  EXPECT_EQ(queued, (std::vector<std::string>{"/snaps/a.fssz", "/snaps/b.fssz", "/snaps/c.fssz"}))
      << "the click replaced the queue";
  header = s.find(ui::Role::CollapsingHeader, "Folders · 3");
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(header->state.selected) << "the box click does not fold the group";
}

TEST(SidebarGroups, AnEmptyFavouritesGroupShowsADisabledBoxAndOtherEmptyGroupsAreNotDrawn) {
  Sidebar s;
  s.frames();
  EXPECT_NE(s.find(ui::Role::CollapsingHeader, "Favorites · 0"), nullptr);
  EXPECT_EQ(s.find(ui::Role::CollapsingHeader, "Folders · 0"), nullptr);
  // The box is drawn only under the pointer, so even the disabled one has to be hovered before it
  // can be found.
  s.hover(s.find(ui::Role::CollapsingHeader, "Favorites · 0"));
  // With nothing in the group the hint is still the one for loading: an empty group does not count
  // as fully loaded.
  const ui::WidgetRecord* box = s.find(ui::Role::CheckBox, "Load every scan in this group into the view");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->state.enabled);
  EXPECT_FALSE(box->state.selected);
}

// Folds a group in one sidebar, carries the widget memory over as text and expects a second, new
// sidebar to draw the group folded from its first frames on.
TEST(SidebarGroups, FoldingSurvivesAWidgetMemoryRoundTrip) {
  std::string memory;
  {
    Sidebar s;
    s.files({saved("/snaps/a.fssz", "/data/a", 100)});
    s.frames();
    const ui::WidgetRecord* header = s.find(ui::Role::CollapsingHeader, "Folders · 1");
    ASSERT_NE(header, nullptr);
    // Hovering first makes the header draw its box, so the click is made on the header as a user
    // would meet it. One frame later the header has to be looked up again.
    s.h.move(header->rect.x0 + 20, (header->rect.y0 + header->rect.y1) / 2);
    s.frames(1);
    s.click(s.find(ui::Role::CollapsingHeader, "Folders · 1"));
    s.frames(10);
    EXPECT_FALSE(s.find(ui::Role::CollapsingHeader, "Folders · 1")->state.selected);
    EXPECT_EQ(s.find(ui::Role::Button, "a"), nullptr) << "its rows are gone after the animation";
    memory = s.h.ui().memory().serialize();
  }
  Sidebar s;
  // Loaded before the first frame, because a group seen for the first time is open and would
  // otherwise be drawn so.
  ASSERT_TRUE(s.h.ui().memory().load(memory));
  s.files({saved("/snaps/a.fssz", "/data/a", 100)});
  s.frames();
  const ui::WidgetRecord* header = s.find(ui::Role::CollapsingHeader, "Folders · 1");
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(header->state.selected);
  EXPECT_EQ(s.find(ui::Role::Button, "a"), nullptr);
}

TEST(SidebarRows, HoverSwapsTheStatusForTheBoxCommandClickAddsAndOfflineRowsAreInert) {
  Sidebar s;
  s.files({saved("/snaps/a.fssz", "/data/a", 100)});
  s.frames();
  const ui::WidgetRecord* row = s.find(ui::Role::Button, "a");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(s.find(ui::Role::CheckBox, "Add to view"), nullptr);
  s.hover(row);
  EXPECT_NE(s.find(ui::Role::CheckBox, "Add to view"), nullptr) << "the box replaces the status while hovered";

  // A running task on some other file keeps the request in the queue, where its path and kind can
  // be read. Otherwise the hook could start the load and empty the queue.
  s.app.current_task = CurrentTask{"/other.fssz", nullptr, false};
  ui::Modifiers command;
  command.ctrl = true;
  s.click(s.find(ui::Role::Button, "a"), command);
  ASSERT_EQ(s.state.pending_requests.size(), 1u) << "a load waits while a task runs";
  EXPECT_EQ(s.state.pending_requests.front().path, "/snaps/a.fssz");
  EXPECT_EQ(s.state.pending_requests.front().kind, PendingSidebarRequest::load);
}

TEST(SidebarRows, AnOfflineFolderWithoutSavedFilesIgnoresClicks) {
  Sidebar s;
  SidebarLocation gone;
  gone.path = "/data/gone";
  s.state.default_favorites.push_back(gone);
  s.offline("/data/gone");
  s.frames();
  const ui::WidgetRecord* row = s.find(ui::Role::Button, "gone");
  ASSERT_NE(row, nullptr);
  // A marker request. An action that adds a request would make the count 2, and one that empties
  // the queue would make it 0.
  s.state.pending_requests.push_back(PendingSidebarRequest{PendingSidebarRequest::load, "/kept.fssz"});
  ui::Modifiers command;
  command.ctrl = true;
  s.click(row);
  s.click(s.find(ui::Role::Button, "gone"), command);
  EXPECT_EQ(s.state.pending_requests.size(), 1u) << "neither click acted (an action would empty the queue)";
  EXPECT_FALSE(s.app.has_snapshot());
}

TEST(SidebarRows, ARemovableDrivesEjectButtonIsShownDisabledAndTakesNoClick) {
  Sidebar s;
  DriveInfo usb;
  usb.path = "/media/usb";
  usb.label = "USB";
  usb.is_removable = true;
  // A copy of the removable drive with its own path and label, so `is_removable` is what decides
  // about the button.
  DriveInfo fixed = usb;
  fixed.path = "/mnt/disk";
  fixed.label = "Disk";
  fixed.is_removable = false;
  s.state.drives = std::make_shared<const std::vector<DriveInfo>>(std::vector<DriveInfo>{fixed, usb});
  s.frames();
  std::vector<const ui::WidgetRecord*> ejects;
  for (const ui::WidgetRecord& r : s.h.ui().a11y().records())
    if (r.role == ui::Role::Button && r.label == "Eject drive") ejects.push_back(&r);
  ASSERT_EQ(ejects.size(), 1u) << "only the removable drive has one";
  EXPECT_FALSE(ejects[0]->state.enabled);
  const ui::WidgetRecord* usb_row = s.find(ui::Role::Button, "USB");
  ASSERT_NE(usb_row, nullptr);
  EXPECT_GE(ejects[0]->rect.x0, usb_row->rect.x0);
  EXPECT_LE(ejects[0]->rect.x1, usb_row->rect.x1) << "inside its drive's row";
  s.state.pending_requests.push_back(PendingSidebarRequest{PendingSidebarRequest::load, "/kept.fssz"});
  // The button lies on top of the row, so a click that a disabled button merely ignored could fall
  // through and open the drive. The marker request and the file operation marker show that neither
  // happened.
  s.click(ejects[0]);
  EXPECT_EQ(s.state.pending_requests.size(), 1u) << "the click reached neither the button nor the row";
  EXPECT_EQ(s.app.file_operation_marker, no_file_operation);
}

TEST(SidebarHistory, OfAThousandSavedFilesOnlyTheVisibleRowsAreBuilt) {
  Sidebar s;
  std::vector<SnapshotFileEntry> entries;
  // All entries share one root, so they form one history. The falling time stamps keep the list
  // newest first, as a listing gives it.
  for (int i = 0; i < 1000; ++i)
    entries.push_back(saved("/snaps/s" + std::to_string(i) + ".fssz", "/data/big", 1'000'000 - i));
  s.files(std::move(entries));
  s.app.last_snapshot_path = "/snaps/s500.fssz";  // opens the history section by default
  s.frames(12);
  // Counts all buttons of the panel, not just history rows, so the bounds are loose. Rows about 25
  // points high fit 16 times into 400 points, far below both 40 and the thousand entries.
  const int rows = s.count(ui::Role::Button);
  EXPECT_GT(rows, 3) << "some history rows are shown";
  EXPECT_LT(rows, 40) << "only those in the 400-point panel";
}

TEST(SidebarNavigation, UpAndDownMoveAcrossGroups) {
  Sidebar s;
  SidebarLocation fav;
  fav.path = "/data/fav";
  s.state.default_favorites.push_back(fav);
  s.files({saved("/snaps/a.fssz", "/data/a", 100)});
  s.frames();
  ASSERT_NE(s.find(ui::Role::Button, "fav"), nullptr);
  const ui::WidgetRecord fav_row = *s.find(ui::Role::Button, "fav");  // the records change with each frame
  s.h.ui().focus().request_focus(fav_row.id);
  s.frames(2);
  const auto focused_label = [&]() -> std::string {
    const auto focused = s.h.ui().focus().focused();
    for (const ui::WidgetRecord& r : s.h.ui().a11y().records())
      if (focused && r.id == *focused && r.role == ui::Role::Button) return ui::drop_isolation_marks(r.label);
    return "";
  };
  // Down walks from the favourite over the folders' header to its row,
  // stays on the last row, and Up walks back.
  std::vector<std::string> walked{focused_label()};
  // Each key gets its own frames, so that the focus has settled before it is read. Five keys after
  // the starting label make six entries, and the third Down, at the last row, repeats "a".
  for (ui::Key key : {ui::Key::ArrowDown, ui::Key::ArrowDown, ui::Key::ArrowDown, ui::Key::ArrowUp, ui::Key::ArrowUp}) {
    s.h.key(key);
    s.frames(3);
    walked.push_back(focused_label());
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"fav", "Folders · 1", "a", "a", "Folders · 1", "fav"}));
}

TEST(SidebarDeleteDialog, EscapeAndBackdropForgetTheRequestAndDeleteWaitsForFreePaths) {
  Sidebar s;
  s.files({saved("/snaps/a.fssz", "/data/a", 100)});
  // Setting the request is all it takes to show the dialog; the menus do the same.
  s.state.pending_delete = std::vector<std::string>{"/snaps/a.fssz"};
  s.frames();
  ASSERT_NE(s.find(ui::Role::Button, "Delete"), nullptr);
  s.h.key(ui::Key::Escape);
  s.frames();
  EXPECT_FALSE(s.state.pending_delete.has_value());
  EXPECT_EQ(s.find(ui::Role::Button, "Delete"), nullptr);

  s.state.pending_delete = std::vector<std::string>{"/snaps/a.fssz"};
  s.frames();
  // Far outside the panel of 280 by 400 points, where only the backdrop of the dialog can take the
  // click.
  s.h.click(990, 690);
  s.frames();
  EXPECT_FALSE(s.state.pending_delete.has_value()) << "a click on the backdrop dismisses it";

  // The running task names the same file that is to be deleted, which is what blocks the button.
  s.app.current_task = CurrentTask{"/snaps/a.fssz", nullptr, false};
  s.state.pending_delete = std::vector<std::string>{"/snaps/a.fssz"};
  s.frames();
  const ui::WidgetRecord* del = s.find(ui::Role::Button, "Delete");
  ASSERT_NE(del, nullptr);
  EXPECT_FALSE(del->state.enabled) << "the file is being loaded";
  s.click(del);
  EXPECT_TRUE(s.state.pending_delete.has_value()) << "a disabled Delete does nothing";
}

// The storage folder holds real snapshot files, listed as the sidebar
// lists them; the dialog's Delete removes exactly the two requested files
// and the link beside the first, through the job to its end.
TEST(SidebarDeleteDialog, DeleteRemovesExactlyTheRequestedHostileNamesThroughTheJob) {
  namespace fs = std::filesystem;
  testing::TempFolder tree;
  tree.folder("t");
  tree.file("t/x", "data");
  tree.folder("store");
  tree.folder("outside");
  // One tiny scan is saved under several names, so the files in the store are real snapshots that
  // the listing can read.
  SnapshotHandle snapshot = SnapshotHandle::make(tree / "t");
  ASSERT_TRUE(scan_path(tree / "t", snapshot, nullptr, nullptr));
  const auto save = [&](const std::string& name) {
    const std::string path = tree / ("store/" + name);
    auto guard = snapshot.read();
    EXPECT_TRUE(guard && write_fssz(**guard, path));
    return path;
  };
  const std::string target = tree.file("outside/target", "keep");
  // One name with a line break in it. Code that split it into lines would reach for "a" and "b
  // -rf.fssz", and both exist as decoys below.
  const std::string newline = save("a\nb -rf.fssz");
  fs::create_symlink(target, newline + ".hashes");
  // The byte ff is never valid in UTF-8. Shown as text it becomes the replacement character, whose
  // bytes ef bf bd name the first decoy, so a delete that used the shown name would hit the wrong
  // file.
  const std::string invalid = save("\xff.fssz");
  fs::create_directory(invalid + ".hashes");
  const std::string inside = tree.file("store/\xff.fssz.hashes/inner", "keep");
  const std::string decoys[] = {save("\xef\xbf\xbd.fssz"), tree.file("store/a", "decoy"), save("b -rf.fssz")};

  Sidebar s;
  testing::JobPump pump(s.app);
  // Replaces the fake lister only now, after the fixture's start has run with it. The storage
  // folder has to be set before `refresh()`, which lists on a thread; `collect()` then takes over
  // the result once that thread has finished.
  s.state.snapshot_files = SnapshotFileList{};  // the real listing
  SnapshotFileList& files = s.state.snapshot_files;
  files.storage_folder = tree / "store";
  files.refresh();
  while (!files.listing_thread.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  files.collect();
  // Two requested files and two decoys are snapshots. The decoy "a" lacks the extension and is not
  // listed, though it has to survive as well.
  ASSERT_EQ(files.entries->size(), 4u) << "the four snapshot files are listed";
  for (const SnapshotFileEntry& e : *files.entries) s.state.availability.results[e.metadata.root_path] = true;

  s.state.pending_delete = std::vector<std::string>{newline, invalid};
  s.frames();
  const ui::WidgetRecord* del = s.find(ui::Role::Button, "Delete");
  ASSERT_NE(del, nullptr);
  ASSERT_TRUE(del->state.enabled);
  s.click(del);
  // The click hands the paths to the job and closes the dialog at once; the files go only while
  // the pump runs.
  EXPECT_FALSE(s.state.pending_delete.has_value());
  ASSERT_TRUE(pump.run_until_idle());

  // `symlink_status` asks about the name itself and does not follow a link, so a link left behind
  // would be noticed whatever has become of its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(newline)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(newline + ".hashes"))) << "the link, not its target";
  EXPECT_FALSE(fs::exists(fs::symlink_status(invalid)));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(inside)) << "a folder companion is never removed";
  for (const std::string& d : decoys) EXPECT_TRUE(fs::exists(d)) << d;
  // `card` refers into the task list, so the lock is kept until the last check on it.
  auto lock = pump.tasks().lock();
  ASSERT_EQ(lock.tasks().size(), 1u);
  const TaskRecord& card = lock.tasks().front();
  EXPECT_EQ(card.name, "side-delete");
  // Skipping the folder is reported as an issue, and that one issue turns the outcome of the whole
  // job from a plain success into "task-issues", although both snapshot files are gone.
  EXPECT_EQ(card.issue_count, 1u) << "the folder companion";
  EXPECT_EQ(task_outcome_key(card.outcome), "task-issues");
}

}  // namespace
}  // namespace qv
