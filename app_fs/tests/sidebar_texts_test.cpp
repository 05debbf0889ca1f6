// The sidebar's status and tooltip texts in English.

#include "app_fs/sidebar/sidebar_texts.hpp"

#include <gtest/gtest.h>

#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"

namespace qv {
namespace {

using test::plain;

// The expected strings are English, so the language is set before each test and does not depend on
// what ran earlier in the process.
class SidebarTexts : public ::testing::Test {
 protected:
  void SetUp() override { l10n::set_ui_language("en-US"); }
};

TEST_F(SidebarTexts, CompactAge) {
  // The compact text shows the largest unit alone, rounded down. The detailed one adds the next
  // unit for hours, days and years when it is not zero: 86399 s is 23h 59m 59s and gives "23h" and
  // "23h 59m". Minutes never get seconds (3599 gives "59m"), and a year is 365 days, or 31536000
  // s.
  struct Case {
    int64_t elapsed;
    const char *compact, *detailed;
  };
  const Case cases[] = {
      {0, "0s", "0s"},           {59, "59s", "59s"},          {60, "1m", "1m"},
      {3599, "59m", "59m"},      {3600, "1h", "1h"},          {7200, "2h", "2h"},
      {86399, "23h", "23h 59m"}, {86400, "1d", "1d"},         {2 * 86400, "2d", "2d"},
      {31535999, "364d", "364d 23h"}, {31536000, "1y", "1y"}, {31536000 + 3 * 86400, "1y", "1y 3d"},
  };
  // A fixed clock, so that each start time is exactly `elapsed` seconds before it.
  const int64_t now = 1700000000;
  for (const Case& c : cases) {
    EXPECT_EQ(plain(compact_age_text(now - c.elapsed, now, false)), c.compact) << c.elapsed;
    EXPECT_EQ(plain(compact_age_text(now - c.elapsed, now, true)), c.detailed) << c.elapsed;
  }
  EXPECT_EQ(plain(compact_age_text(now + 100, now, false)), "0s");  // a start in the future
  // Zero means that the time is not known, for the start as well as for the clock, and gives a
  // dash instead of an age of many years.
  EXPECT_EQ(compact_age_text(0, now, false), "-");
  EXPECT_EQ(compact_age_text(5, 0, false), "-");
}

TEST_F(SidebarTexts, LiveStatus) {
  const int64_t now = 1700000000;
  // Makes a live view with a status and a poll interval of 300 s. State 2 shows no age until the
  // refresh is more than twice that old: 500 s gives "Polled", 700 s is past 600 and gives "Polled
  // · 11m".
  auto live = [](uint8_t state, std::optional<int64_t> refresh, std::optional<int64_t> scan = std::nullopt) {
    LiveView v{"/live", LiveViewStatus{}};
    v.status->state = state;
    v.status->refresh_time = refresh;
    v.status->scan_time = scan;
    v.status->poll_seconds = 300;
    return v;
  };
  struct Case {
    LiveView view;
    bool detailed;
    const char* want;
  };
  const Case cases[] = {
      {live(2, now - 500), false, "Polled"},
      {live(2, now - 700), false, "Polled · 11m"},
      {live(1, now - 5), false, "Live"},
      {live(3, now - 5), false, "Paused · 5s"},
      {live(4, now - 60), false, "Offline · 1m"},
      {live(5, std::nullopt), false, "Needs rescan"},
      {live(6, now - 1), false, "Loading · 1s"},
      {live(2, now - 5, now - 7200), true, "Polled · 2h"},  // detailed: the scan time
      {LiveView{"/live", std::nullopt}, false, "Live"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plain(live_status_text(SidebarEntryRef::of_live(c.view), now, c.detailed)), c.want) << c.want;

  // With whole seconds only, the limit would be 600 s and 601 s would already be stale; the added
  // half second moves it.
  LiveView half = live(2, now - 601);
  half.status->poll_nanos = 500000000;  // twice 300.5 s counts as 601 s: not stale yet
  EXPECT_EQ(plain(live_status_text(SidebarEntryRef::of_live(half), now, false)), "Polled");
  // The age, now minus this time, does not fit in an int64_t. The text may say anything as long as
  // the subtraction does not overflow and something is shown.
  LiveView far = live(3, std::numeric_limits<int64_t>::min() + 1);
  EXPECT_FALSE(live_status_text(SidebarEntryRef::of_live(far), now, false).empty());

  SnapshotFileEntry f;
  f.path = "/s/a.fssz";
  f.metadata.creation_timestamp = now - 90;
  // A file entry has no live state and shows just its age: 90 s is "1m".
  EXPECT_EQ(plain(live_status_text(SidebarEntryRef::of_file(f), now, false)), "1m");
  LocationRow row;
  row.key.path = row.path = "/x";
  EXPECT_EQ(live_status_text(SidebarEntryRef::of_location(row), now, false), "");
}

TEST_F(SidebarTexts, HistoryItemsAndTooltips) {
  SnapshotFileEntry f;
  // The byte 0xFF is not valid UTF-8. The texts show U+FFFD (EF BF BD) in its place, while the
  // path itself keeps the byte.
  f.path = "/s/\xff.fssz";
  f.metadata.creation_timestamp = 0;
  // Here a timestamp of zero is a real date, unlike in compact_age_text.
  EXPECT_EQ(history_item_text(SidebarEntryRef::of_file(f)), "1970-01-01 00:00 UTC\n/s/\xEF\xBF\xBD.fssz");
  f.metadata.creation_timestamp = std::numeric_limits<int64_t>::max();
  // The date line becomes empty, but its line break stays, so the path is still on the second
  // line.
  EXPECT_EQ(history_item_text(SidebarEntryRef::of_file(f)), "\n/s/\xEF\xBF\xBD.fssz");  // beyond the calendar
  LiveView labelled{"/l", LiveViewStatus{}};
  labelled.status->label = "Photos";
  // A label takes the place of the path; without a status, as on the next line, the path is shown.
  EXPECT_EQ(history_item_text(SidebarEntryRef::of_live(labelled)), "Photos");
  EXPECT_EQ(history_item_text(SidebarEntryRef::of_live(LiveView{"/l", std::nullopt})), "/l");

  EXPECT_EQ(plain(row_hint_text()), "Ctrl-click to add to or remove from the view\nRight-click for more options");

  DriveInfo d;
  d.total_space = 100;
  d.available_space = 30;
  LocationTooltip t;
  t.title = "Disk";
  t.unsaved = true;
  t.path = "/mnt/d";
  // The tooltip only points at `d`, so the later change to d.available_space shows up in the next
  // text without setting it again.
  t.drive = &d;
  t.size_format = SizeFormat::Auto;
  // Used space is the total minus what is available: 100 - 30 gives "70 B of 100 B".
  EXPECT_EQ(plain(location_row_tooltip_text(t)),
            "Disk\nUnsaved changes\n/mnt/d\n70 B of 100 B\n" + plain(row_hint_text()));
  d.available_space = 500;  // more available than the total: nothing used
  t.title.reset();
  t.unsaved = false;
  EXPECT_EQ(plain(location_row_tooltip_text(t)), "/mnt/d\n0 B of 100 B\n" + plain(row_hint_text()));
  // Without a drive the plain size takes that line, and the item's date and path follow it.
  t.drive = nullptr;
  t.size = 5;
  f.metadata.creation_timestamp = 0;
  t.item = SidebarEntryRef::of_file(f);
  EXPECT_EQ(plain(location_row_tooltip_text(t)),
            "/mnt/d\n5 B\n1970-01-01 00:00 UTC\n/s/\xEF\xBF\xBD.fssz\n" + plain(row_hint_text()));

  HistoryTooltip h = history_row_tooltip_text(SidebarEntryRef::of_file(f), true);
  EXPECT_EQ(plain(h.text), "1970-01-01 00:00 UTC\n/s/\xEF\xBF\xBD.fssz\n" + plain(row_hint_text()));
  // The unsaved note comes back in a field of its own and is not part of the text; for a saved
  // entry the field has no value.
  EXPECT_EQ(h.unsaved, "Unsaved changes");
  EXPECT_FALSE(history_row_tooltip_text(SidebarEntryRef::of_file(f), false).unsaved);
  EXPECT_EQ(add_location_label(), "Scan or open…");
}

TEST_F(SidebarTexts, RememberedChoice) {
  SnapshotFileEntry f;
  f.path = "/s/a.fssz";
  LocationRow row;
  row.key.path = row.path = "/data";
  LiveView live{"/live", std::nullopt};
  // The first path is for snapshot files and the second for live views. Both are spelled with
  // extra slashes to show that they are compared by components.
  RememberedChoice choice{"/s//a.fssz/", "/live/"};
  EXPECT_TRUE(history_item_matches(SidebarEntryRef::of_file(f), choice));
  EXPECT_FALSE(history_item_matches(SidebarEntryRef::of_location(row), choice));
  EXPECT_TRUE(history_item_matches(SidebarEntryRef::of_live(live), choice));
  // The live view's path stands in the file field here, and a live entry does not look there.
  EXPECT_FALSE(history_item_matches(SidebarEntryRef::of_live(live), RememberedChoice{"/live", std::nullopt}));
  EXPECT_FALSE(history_item_matches(SidebarEntryRef{}, choice));
}

}  // namespace
}  // namespace qv
