// The sidebar state: built-in favourites, row references and their
// primary entry, the snapshot listing's refresh protocol.

#include "app_fs/sidebar/sidebar_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_fs/render_context.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

TEST(SidebarFavorites, DefaultsInOrderWithTheirGlyphs) {
  auto paths = [](const std::vector<SidebarLocation>& v) {
    std::vector<std::pair<std::string, char32_t>> out;
    for (const SidebarLocation& l : v) {
      EXPECT_TRUE(l.flag);
      out.emplace_back(l.path, l.icon);
    }
    return out;
  };
  using P = std::vector<std::pair<std::string, char32_t>>;
  // Downloads stands before Desktop in this text, while the expected list has Desktop first, so
  // the order comes from the function and not from user-dirs.dirs.
  std::string dirs = "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
  EXPECT_EQ(paths(default_sidebar_favorites("/home/u", dirs)),
            (P{{"/home/u", U'\uE9B2'},
               {"/usr/share/applications", U'\uE5C3'},
               {"/home/u/Desktop", U'\uE30C'},
               {"/home/u/Downloads", U'\uF090'}}));
  // A folder not listed is left out; without user-dirs.dirs both XDG folders go.
  EXPECT_EQ(paths(default_sidebar_favorites("/home/u", std::string("XDG_DOWNLOAD_DIR=\"$HOME/D\"\n"))),
            (P{{"/home/u", U'\uE9B2'}, {"/usr/share/applications", U'\uE5C3'}, {"/home/u/D", U'\uF090'}}));
  EXPECT_EQ(paths(default_sidebar_favorites("/home/u", std::nullopt)),
            (P{{"/home/u", U'\uE9B2'}, {"/usr/share/applications", U'\uE5C3'}}));
  // Without a home folder "$HOME/..." cannot be resolved, so both XDG folders go along with the
  // home entry and only the fixed applications path is left.
  EXPECT_EQ(paths(default_sidebar_favorites(std::nullopt, dirs)), (P{{"/usr/share/applications", U'\uE5C3'}}));
}

// Builds rows and open snapshots by hand in a bare context, with no disk access. What counts as
// loaded comes from the session's snapshot list, and what counts as unsaved from the map in
// SidebarState, so a test has to fill both through open().
class SidebarEntries : public ::testing::Test {
 protected:
  SnapshotFileEntry saved(std::string path, int64_t time) {
    SnapshotFileEntry e;
    e.path = std::move(path);
    e.metadata.creation_timestamp = time;
    return e;
  }
  // Enters one handle in two places: the session's list under its path, and the unsaved map under
  // its source number. Because emplace keeps an existing key, each call in a test needs a source
  // number of its own.
  void open(std::string path, uint16_t source, bool unsaved) {
    if (!ctx.session.snapshots) ctx.session.snapshots.emplace();
    SnapshotHandle h = SnapshotHandle::make("/r");
    ctx.session.snapshots->insert(SnapshotCollection::Entry(source, h, std::move(path)));
    ctx.state.get_or_create<SidebarState>().unsaved_by_source.emplace(source, std::make_pair(h, unsaved));
  }
  RenderContext ctx;
};

TEST_F(SidebarEntries, PrimaryEntry) {
  LocationRow row;
  row.key.path = row.path = "/data";
  row.online = 1;
  // Nothing loaded, no history: the location itself.
  SidebarEntryRef e = primary_entry_of_location(row, ctx, std::nullopt);
  EXPECT_EQ(e.kind, SidebarEntryRef::location_path);
  EXPECT_EQ(e.online, 1);
  EXPECT_EQ(e.path, "/data");
  EXPECT_FALSE(e.has_unsaved_changes(ctx));

  // The history is given newest first (times 9, 5, 1), and the first item is the fallback choice.
  row.history = {saved("/s/new.fssz", 9), saved("/s/mid.fssz", 5), saved("/s/old.fssz", 1)};
  EXPECT_EQ(primary_entry_of_location(row, ctx, std::nullopt).path, "/s/new.fssz");
  // The remembered path picks an item when it is equal by components, so "/s//old.fssz" finds
  // "/s/old.fssz". One that matches nothing, as on the next line, falls back to the newest.
  EXPECT_EQ(primary_entry_of_location(row, ctx, std::string("/s//old.fssz")).path, "/s/old.fssz");
  EXPECT_EQ(primary_entry_of_location(row, ctx, std::string("/s/other.fssz")).path, "/s/new.fssz");
  // An open snapshot comes before a newer file that is not open: mid (time 5) now wins over new
  // (time 9).
  open("/s/mid.fssz", 3, true);
  EXPECT_EQ(primary_entry_of_location(row, ctx, std::nullopt).path, "/s/mid.fssz");
  EXPECT_TRUE(primary_entry_of_location(row, ctx, std::nullopt).has_unsaved_changes(ctx));
  // Item 0 is new.fssz, which is not open, so the unsaved change of mid.fssz must not show on it.
  EXPECT_FALSE(SidebarEntryRef::of_file(row.history[0]).has_unsaved_changes(ctx));
  EXPECT_TRUE(is_snapshot_path_loaded(ctx, "/s/mid.fssz/"));
  EXPECT_FALSE(is_snapshot_path_loaded(ctx, "/s/new.fssz"));
}

TEST_F(SidebarEntries, LiveEntriesAreNeverCurrentNorUnsaved) {
  // The open snapshot shares its path with the live view below and has unsaved changes. A lookup
  // by path alone would therefore wrongly mark the live entry as unsaved.
  open("/live", 1, true);
  LiveView live{"/live", std::nullopt};
  SidebarEntryRef e = SidebarEntryRef::of_live(live);
  EXPECT_FALSE(e.has_unsaved_changes(ctx));
  // The focus is on the path but nothing is loading. For a live entry that is not enough; it
  // becomes current once loading_path names it, trailing slash or not.
  LocationFocus focus{"/live", std::nullopt, 0};
  EXPECT_FALSE(e.is_current(focus));
  focus.loading_path = "/live/";
  EXPECT_TRUE(e.is_current(focus));
  LocationRow row;
  row.key.path = row.path = "/live";
  row.live = live;
  // Having a live view does not make it the row's primary entry.
  EXPECT_NE(primary_entry_of_location(row, ctx, std::nullopt).kind, SidebarEntryRef::live_view);
  EXPECT_TRUE(SidebarEntryRef::of_location(row).is_current(focus));
  // The location entry has the same path as the live one, but it does take the unsaved flag of the
  // snapshot open there.
  EXPECT_TRUE(SidebarEntryRef::of_location(row).has_unsaved_changes(ctx));
  // An empty focus matches no path, so the row is not current by default.
  EXPECT_FALSE(SidebarEntryRef::of_location(row).is_current(LocationFocus{}));
}

// A listing that waits until the test lets it end.
struct GatedLister {
  // The three members are shared pointers because a listing thread can outlive both this struct
  // and the list that started it.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::vector<SnapshotFileEntry>> result = std::make_shared<std::vector<SnapshotFileEntry>>();
  // The function captures copies of the pointers and not `this`, so the test can still open the
  // gate or change the result after handing it out.
  SnapshotLister lister() {
    return [calls = calls, open = open, result = result](const std::optional<std::string>&) {
      // Counted before the wait, so a test can see that a listing has begun while the gate is
      // still closed.
      ++*calls;
      while (!open->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // An empty result stands for a folder that cannot be read; a test of a successful listing
      // must put at least one entry in.
      if (result->empty()) throw std::runtime_error("unreadable");
      return *result;
    };
  }
};

// Waits for the thread only and collects nothing, so listing() stays true until the test calls
// collect(). With the gate closed and a listing running it would not return.
void wait_finished(SnapshotFileList& list) {
  while (list.listing() && !list.listing_thread.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(SnapshotFileListing, RefreshesFoldIntoOneRerun) {
  GatedLister gate;
  SnapshotFileList list;
  list.lister = gate.lister();
  SnapshotFileEntry a;
  a.path = "/s/a.fssz";
  a.metadata.root_path = "/a";
  *gate.result = {a};
  // The first call starts a listing that hangs at the gate. The next three find it running and
  // only set the rerun flag, so four requests cost two listings.
  list.refresh();
  list.refresh();
  list.refresh();
  list.refresh();
  EXPECT_TRUE(list.rerun);
  *gate.open = true;
  wait_finished(list);
  list.collect();  // collects the first, starts exactly one more
  ASSERT_EQ(list.entries->size(), 1u);
  SnapshotFileEntries first = list.entries;
  // The rerun is already under way here, started by collect() itself and not by another refresh.
  EXPECT_TRUE(list.listing());
  wait_finished(list);
  list.collect();
  EXPECT_EQ(gate.calls->load(), 2);
  EXPECT_FALSE(list.listing());
  EXPECT_EQ(list.entries, first);  // an equal listing keeps the shared list

  (*gate.result)[0].metadata.creation_timestamp = 5;
  list.refresh();
  wait_finished(list);
  list.collect();
  // The changed timestamp makes the listing unequal, so a new list takes the place of the old one,
  // while `first` still holds the old one unchanged.
  EXPECT_NE(list.entries, first);
  EXPECT_EQ((*list.entries)[0].metadata.creation_timestamp, 5);
}

TEST(SnapshotFileListing, DroppedWhileListingNeitherWaitsNorTouchesTheList) {
  GatedLister gate;
  SnapshotFileEntry a;
  a.path = "/s/a.fssz";
  *gate.result = {a};
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    SnapshotFileList list;
    SnapshotLister inner = gate.lister();
    // Wraps the gated lister to record when it returns, which the list can no longer tell once it
    // is destroyed.
    list.lister = [inner, ended](const std::optional<std::string>& folder) {
      auto out = inner(folder);
      ended->store(true);
      return out;
    };
    // The loop after this waits until the thread is inside the lister; otherwise the list could be
    // destroyed before the listing had begun, and the test would prove nothing.
    list.refresh();
    while (gate.calls->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }  // the gate is closed: had this waited for the listing, it would never end
  EXPECT_FALSE(ended->load());
  *gate.open = true;  // the detached listing ends on its own, into its own slot
  while (!ended->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(gate.calls->load(), 1);
}

TEST(SnapshotFileListing, FailuresKeepTheList) {
  GatedLister gate;
  *gate.open = true;
  SnapshotFileList list;
  list.lister = gate.lister();
  // Holds the shared pointer itself, so the comparisons below check that the very same list stays,
  // not just one with equal contents.
  SnapshotFileEntries before = list.entries;
  list.refresh();  // the lister throws: nothing is replaced
  wait_finished(list);
  list.collect();
  EXPECT_EQ(list.entries, before);
  EXPECT_FALSE(list.listing());

  // Throws what std::thread throws when the system has no thread to give.
  list.spawn = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  list.refresh();  // no thread: logged, the list stays, nothing runs
  EXPECT_FALSE(list.listing());
  EXPECT_EQ(list.entries, before);
  // With no spawn function set, the list goes back to its own way of starting a thread.
  list.spawn = nullptr;
  SnapshotFileEntry a;
  a.path = "/s/a.fssz";
  *gate.result = {a};
  list.refresh();  // the next attempt works
  wait_finished(list);
  list.collect();
  EXPECT_EQ(list.entries->size(), 1u);
}

}  // namespace
}  // namespace qv
