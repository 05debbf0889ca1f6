// The sidebar's location keys, orderings and group builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "app_fs/sidebar/location_groups.hpp"
#include "app_fs/sidebar/location_key.hpp"
#include "app_fs/sidebar/location_orderings.hpp"

namespace qv {
namespace {

// A location key is a path, compared by components, plus an optional volume id, and these tests
// follow such keys from raw paths to finished sidebar rows. The orderings arrange rows and
// candidates by lists of keys. The group builder then joins drives, saved files, favourites, open
// paths and availability reports into five groups: favourites, drives and folders, the last two
// split into online and offline. The inputs are built in memory by small helpers, so mount layouts
// and volume changes need no real disk.
DriveInfo drive(std::string path, std::optional<std::string> volume = std::nullopt, bool removable = false) {
  DriveInfo d;
  d.path = std::move(path);
  d.label = d.path;
  d.volume_id = std::move(volume);
  d.is_removable = removable;
  return d;
}

// A file counts as a whole-volume snapshot when its stored disk has exactly the root path as its
// own: root "/media/usb" on disk "/media/usb" does, root "/media/usb/d" on the same disk does not.
// Without a disk it never does.
SnapshotFileEntry file(std::string name, std::string root, int64_t time, std::optional<DriveInfo> disk = std::nullopt) {
  SnapshotFileEntry e;
  e.path = "/snaps/" + name;
  e.metadata.root_path = std::move(root);
  e.metadata.creation_timestamp = time;
  e.metadata.disk_info = std::move(disk);
  e.is_drive_root = e.metadata.disk_info && e.metadata.disk_info->path == e.metadata.root_path;
  return e;
}

// Reads the key's text, not the row's stored path; the two differ for names that are not valid
// UTF-8.
std::vector<std::string> paths_of(const std::vector<LocationRow>& rows) {
  std::vector<std::string> out;
  for (const LocationRow& r : rows) out.push_back(r.key.path);
  return out;
}

std::vector<std::string> history_of(const LocationRow& row) {
  std::vector<std::string> out;
  for (const SnapshotFileEntry& e : row.history) out.push_back(e.path.filename().string());
  return out;
}

using Paths = std::vector<std::string>;

TEST(LocationKey, HashAgreesWithEquality) {
  const LocationKey keys[] = {
      {"/data", std::nullopt}, {"/data/", std::nullopt}, {"//data", std::nullopt}, {"/data/.", std::nullopt},
      {"/Data", std::nullopt}, {"/data", "v1"},          {"/data/", "v1"},         {"/data", "v2"},
      {"/data", ""},           {"/da/ta", std::nullopt}, {"data", std::nullopt},   {"/", std::nullopt},
  };
  LocationKeyHash hash;
  for (const LocationKey& a : keys)
    for (const LocationKey& b : keys) {
      // Only this direction is required: equal keys must share a hash, or a hashed set would hold
      // one location twice. Unequal keys may collide, so that is not tested.
      if (a == b) {
        EXPECT_EQ(hash(a), hash(b)) << a.path << " " << b.path;
      }
      // An absent volume id and an empty one are different identities, so "/data" with "" equals
      // none of the other keys.
      bool expect_equal = same_path(a.path, b.path) && a.volume_id == b.volume_id;
      EXPECT_EQ(a == b, expect_equal) << a.path << " " << b.path;
    }
  // Twelve keys go in. Four spellings of "/data" without a volume become one and two with "v1"
  // become one, which leaves eight.
  std::unordered_set<LocationKey, LocationKeyHash> set(std::begin(keys), std::end(keys));
  EXPECT_EQ(set.size(), 8u);  // the four spellings of /data and the two of /data v1 are one each
}

TEST(LocationKey, MadeFromPathsAndDrives) {
  // A byte that is not valid UTF-8 becomes the replacement character, so a key's path is always
  // proper text.
  EXPECT_EQ(make_location_key("/a\xff", std::nullopt).path, "/a\xEF\xBF\xBD");
  std::vector<DriveInfo> drives = {drive("/", "root"), drive("/mnt/a", "va"), drive("/mnt/a", "vb"), drive("/mnt/b")};
  struct Case {
    std::string path;
    std::optional<std::string> volume;
  };
  const Case cases[] = {
      {"/mnt/a/x", "vb"},        // equally deep: the later drive
      {"/mnt/ab", "root"},       // whole components only
      {"/mnt/b/c", std::nullopt},  // the holding drive has no volume id
      {"relative", std::nullopt},
  };
  // The deepest drive holding the path decides, even when it has nothing to offer: "/mnt/b/c" gets
  // no volume id rather than falling back to "root". "/mnt/ab" is not below "/mnt/a", so it
  // belongs to "/".
  for (const Case& c : cases) EXPECT_EQ(location_key_for_path(c.path, drives).volume_id, c.volume) << c.path;
  std::vector<LocationKey> favorites = {{"/mnt/a/x/", "stored"}};
  // A favourite for the same path brings its stored volume id and wins over the mounted drives,
  // which would have given "vb". The sibling "/mnt/a/y" has no favourite and takes the drive's id.
  EXPECT_EQ(resolve_location_key("/mnt/a/x", favorites, drives).volume_id, "stored");
  EXPECT_EQ(resolve_location_key("/mnt/a/y", favorites, drives).volume_id, "vb");
}

TEST(LocationKey, SnapshotFileExtension) {
  // Letter case and a trailing slash do not matter, but only the last extension counts. A name
  // that is nothing but ".fssz" has no extension, just as std::filesystem sees it.
  const std::pair<const char*, bool> cases[] = {
      {"/s/Scan.FSSZ", true}, {"/s/a.fssz/", true}, {"/s/.fssz", false}, {"/s/..", false},
      {"/s/a.fssz.x", false}, {"/s/afssz", false},  {"/", false},        {"/s/a.b.fsSz", true},
  };
  for (auto [path, want] : cases) EXPECT_EQ(has_snapshot_file_extension(path), want) << path;
}

TEST(LocationOrderings, KeyListPositions) {
  // The first and last keys name the same location, so a lookup has two candidates and must give
  // the earlier one.
  std::vector<LocationKey> keys = {{"/a", "x"}, {"/a", std::nullopt}, {"/b", std::nullopt}, {"/a/", "x"}};
  EXPECT_EQ(find_location_key(keys, {"/a", std::nullopt}), 1u);  // only through the key with its own identity
  EXPECT_EQ(find_location_key(keys, {"/a//", "x"}), 0u);         // the first matching index
  EXPECT_FALSE(find_location_key(keys, {"/a", "y"}));

  std::vector<LocationRow> rows(4);
  rows[0].key = {"/b", std::nullopt};
  rows[1].key = {"/c", std::nullopt};
  rows[2].key = {"/a", "x"};
  rows[3].key = {"/d", std::nullopt};
  // Rows missing from the list come first and keep their order, "/c" then "/d". The listed ones
  // follow by position in the list: "/a" with "x" at 0, "/b" at 2.
  sort_entries_by_key_list(rows, keys);
  EXPECT_EQ(paths_of(rows), (Paths{"/c", "/d", "/a", "/b"}));
  // With an empty list no row is listed, so the order must not change.
  sort_entries_by_key_list(rows, {});
  EXPECT_EQ(paths_of(rows), (Paths{"/c", "/d", "/a", "/b"}));
}

TEST(LocationOrderings, Candidates) {
  // Without a time the candidate gets no files at all, which is how a location with no history
  // looks to the sort.
  auto candidate = [](std::string path, std::optional<int64_t> newest) {
    LocationCandidate c{{std::move(path), std::nullopt}, {}, {}};
    if (newest) c.files.push_back(file("f", c.key.path, *newest));
    return c;
  };
  struct Case {
    std::vector<LocationCandidate> in;
    std::vector<LocationKey> keys;
    Paths want;
  };
  // The cases cover, in turn: history before no history, equal times settled by path, paths
  // compared by component, and listed keys ahead of newer files. In the last one "/open1" and
  // "/open2" follow the key list, and only then does time decide, 9 before 1.
  const Case cases[] = {
      {{candidate("/a", std::nullopt), candidate("/b", 10)}, {}, {"/b", "/a"}},
      {{candidate("/b", 10), candidate("/a", 10)}, {}, {"/a", "/b"}},
      {{candidate("/a b", std::nullopt), candidate("/a/b", std::nullopt), candidate("/a", std::nullopt)},
       {},
       {"/a", "/a/b", "/a b"}},
      {{candidate("/old", 1), candidate("/new", 9), candidate("/open2", std::nullopt), candidate("/open1", 5)},
       {{"/open1", std::nullopt}, {"/open2", std::nullopt}},
       {"/open1", "/open2", "/new", "/old"}},
  };
  for (const Case& c : cases) {
    std::vector<LocationCandidate> v = c.in;
    sort_location_candidates(v, c.keys);
    Paths got;
    for (const LocationCandidate& x : v) got.push_back(x.key.path);
    EXPECT_EQ(got, c.want);
  }
  // Beyond the insertion-sort length, and with many keys (hashed lookup): still stable.
  std::vector<LocationCandidate> many;
  std::vector<LocationKey> keys;
  // All forty tie on path and history, so apart from the key list only their starting order can
  // separate them.
  for (int i = 0; i < 40; ++i) many.push_back(candidate("/same", std::nullopt)), many.back().files.resize(0);
  for (int i = 0; i < 40; ++i) many[i].key.volume_id = std::to_string(i);
  // The numbers run 0, 2, up to 38 and then repeat 0 to 18, so ten keys occur twice and the first
  // position has to count.
  for (int i = 0; i < 30; ++i) keys.push_back({"/same", std::to_string(i * 2 % 40)});
  sort_location_candidates(many, keys);
  std::vector<int> order;
  for (const LocationCandidate& c : many) order.push_back(std::stoi(*c.key.volume_id));
  std::vector<int> want;
  // Listed even numbers come first, then the odd ones as they stood. Sorting by the volume id's
  // text would put 11 before 3, so this also shows that the id is no tie-breaker.
  for (int i = 0; i < 40; i += 2) want.push_back(i);
  for (int i = 1; i < 40; i += 2) want.push_back(i);
  EXPECT_EQ(order, want);
}

TEST(LocationGroups, EmptyInputsGiveEmptyGroups) {
  SidebarGroups g = sidebar_location_groups({}, {}, {}, {}, {});
  EXPECT_TRUE(g.favorites.empty() && g.drives.empty() && g.offline_drives.empty() && g.folders.empty() &&
              g.offline_folders.empty());
}

TEST(LocationGroups, SnapshotsOfOneFolderShareARowNewestFirst) {
  // One report under one spelling has to serve all three spellings of the folder.
  AvailabilityResults available{{"/data/p", true}};
  SidebarGroups g = sidebar_location_groups(
      {drive("/")}, {file("1", "/data/p", 5), file("2", "/data/p/", 9), file("3", "/data//p", 5)}, {}, {},
      available);
  ASSERT_EQ(g.folders.size(), 1u);
  EXPECT_EQ(history_of(g.folders[0]), (Paths{"2", "1", "3"}));  // equal times keep the list's order
  EXPECT_EQ(g.folders[0].online, 1);
  EXPECT_FALSE(g.folders[0].drive);
  EXPECT_FALSE(g.folders[0].live);
}

TEST(LocationGroups, WholeVolumeSnapshots) {
  // The stick has no volume id, so its snapshots can be matched to it by path alone.
  DriveInfo usb = drive("/media/usb", std::nullopt, true);
  DriveInfo gone = drive("/media/old", "OLD-1", true);
  gone.total_space = 77;
  SidebarGroups g = sidebar_location_groups({drive("/"), usb},
                                            {file("whole", "/media/usb", 3, usb), file("part", "/media/usb/d", 4, usb),
                                             file("old", "/media/old", 2, gone)},
                                            {}, {}, {{"/media/usb/d", true}});
  ASSERT_EQ(g.drives.size(), 2u);
  EXPECT_EQ(paths_of(g.drives), (Paths{"/", "/media/usb"}));
  // Only the snapshot of the whole volume joins the drive's row. The one of a folder on it gets a
  // folder row, although both store the same disk.
  EXPECT_EQ(history_of(g.drives[1]), (Paths{"whole"}));
  EXPECT_EQ(g.drives[1].removable, 1);
  EXPECT_EQ(g.drives[1].online, 1);
  ASSERT_EQ(g.folders.size(), 1u);
  EXPECT_EQ(history_of(g.folders[0]), (Paths{"part"}));
  EXPECT_EQ(g.folders[0].removable, 1);
  ASSERT_EQ(g.offline_drives.size(), 1u);
  // No mounted drive can describe this row, so the size of 77 can only come from the disk stored
  // in the snapshot.
  EXPECT_EQ(g.offline_drives[0].drive->total_space, 77u);  // the stored description
  EXPECT_EQ(g.offline_drives[0].online, 0);
  EXPECT_EQ(g.offline_drives[0].key.volume_id, "OLD-1");
}

TEST(LocationGroups, Favorites) {
  std::vector<DriveInfo> drives = {drive("/"), drive("/mnt/disk")};
  SidebarGroups g = sidebar_location_groups(drives, {}, {"/home/u", "/mnt/disk/", "/nowhere", "/home/u//"}, {},
                                            {{"/home/u", true}});
  // The drive row stands for its favourite; the repeated favourite is one row, at its first place.
  EXPECT_EQ(paths_of(g.favorites), (Paths{"/home/u", "/mnt/disk", "/nowhere"}));
  EXPECT_TRUE(g.favorites[1].drive);
  EXPECT_EQ(g.favorites[0].online, 1);
  // Nothing reported on "/nowhere", and a favourite without a report counts as offline.
  EXPECT_EQ(g.favorites[2].online, 0);
  // "/mnt/disk" moved to the favourites and is not shown a second time among the drives.
  EXPECT_EQ(paths_of(g.drives), (Paths{"/"}));
  EXPECT_TRUE(g.folders.empty() && g.offline_folders.empty());
}

TEST(LocationGroups, FavoriteOnAnUnpluggedVolumeKeepsItsHistory) {
  DriveInfo stick = drive("/media/stick", "STICK", true);
  std::vector<DriveInfo> drives = {drive("/")};
  SidebarGroups g = sidebar_location_groups(drives, {file("s", "/media/stick/photos", 8, stick)},
                                            {"/media/stick/photos"}, {}, {});
  ASSERT_EQ(g.favorites.size(), 1u);
  // The favourite is given as a bare path. Its volume id comes from the disk stored in the
  // snapshot, which is what lets the file join this row instead of forming an offline folder.
  EXPECT_EQ(g.favorites[0].key.volume_id, "STICK");
  EXPECT_EQ(history_of(g.favorites[0]), (Paths{"s"}));
  EXPECT_EQ(g.favorites[0].online, 0);  // the root drive has no volume id: another volume
  EXPECT_EQ(g.favorites[0].removable, 1);
  EXPECT_TRUE(g.folders.empty() && g.offline_folders.empty());
}

TEST(LocationGroups, OpenLocations) {
  SidebarGroups g = sidebar_location_groups({drive("/")}, {file("x", "/x", 50), file("y", "/y", 99)}, {},
                                            {"/work/new", "/x"}, {{"/y", true}});
  // Open ones first (even without history: online without an availability report).
  EXPECT_EQ(paths_of(g.folders), (Paths{"/x", "/work/new", "/y"}));
  EXPECT_EQ(g.folders[1].online, 1);
  EXPECT_TRUE(g.folders[1].history.empty());
}

TEST(LocationGroups, VolumeMismatchIsOffline) {
  DriveInfo stored = drive("/mnt", "OLD", true);
  std::vector<DriveInfo> drives = {drive("/"), drive("/mnt", "NEW", false)};
  // The path is reported as existing, but volume "NEW" is mounted there now and the snapshot was
  // taken on "OLD". Showing it online would pass off another disk's folder as the scanned one.
  SidebarGroups g = sidebar_location_groups(drives, {file("f", "/mnt/f", 1, stored)}, {}, {}, {{"/mnt/f", true}});
  ASSERT_EQ(g.offline_folders.size(), 1u);
  EXPECT_EQ(g.offline_folders[0].removable, 1);  // from the stored description
  EXPECT_TRUE(g.folders.empty());
}

TEST(LocationGroups, InvalidUtf8FolderStaysOffline) {
  // The key is text; the availability check looked the text up, which does not exist.
  SidebarGroups g = sidebar_location_groups({drive("/")}, {file("f", "/tmp/\xff", 1)}, {}, {"/tmp/\xff"},
                                            {{"/tmp/\xEF\xBF\xBD", false}});
  // The saved file and the open path turn into the same key text, so they share a single row.
  ASSERT_EQ(g.offline_folders.size(), 1u);
  EXPECT_EQ(g.offline_folders[0].key.path, "/tmp/\xEF\xBF\xBD");
  EXPECT_EQ(g.offline_folders[0].history.size(), 1u);
}

// What a row opens, scans and stores as a favourite are the bytes it came
// from; its key is only text.
TEST(LocationGroups, EachRowKeepsThePathAsStored) {
  const std::string odd = "/media/caf\xe9";
  SidebarGroups g = sidebar_location_groups({drive("/"), drive(odd)}, {file("f", "/data/x/", 1)},
                                            {"/home/u/\xff"}, {"/open/\xfe"}, {{"/data/x/", true}});
  ASSERT_EQ(g.drives.size(), 2u);
  // The row keeps the original bytes to work with, while the key beside it holds readable text
  // that names no real folder.
  EXPECT_EQ(g.drives[1].path, odd);
  EXPECT_EQ(g.drives[1].key.path, "/media/caf\xEF\xBF\xBD");
  ASSERT_EQ(g.favorites.size(), 1u);
  EXPECT_EQ(g.favorites[0].path, "/home/u/\xff");
  ASSERT_EQ(g.folders.size(), 1u);
  EXPECT_EQ(g.folders[0].path, "/data/x/") << "as the saved snapshot spelt it";
  // In OpenLocations an open folder without a report is online; this one, whose name is not valid
  // text, lands offline.
  ASSERT_EQ(g.offline_folders.size(), 1u);
  EXPECT_EQ(g.offline_folders[0].path, "/open/\xfe");
}

TEST(LocationGroups, FoldersTakeTheVolumeOfTheirDeepestDrive) {
  // Nested mounts, a drive spelt with a trailing slash, a later drive at the
  // same path (it wins), a name that only begins like a mount path.
  std::vector<DriveInfo> drives = {drive("/", "ROOT"), drive("/mnt", "MNT"), drive("/mnt/disk/", "OLD"),
                                   drive("/mnt/disk", "DISK")};
  struct Case {
    std::string root;
    std::optional<std::string> volume;
  };
  // Each root is paired with the volume it should get. "/mnt/diskette" falls to "MNT", since it
  // only begins like "/mnt/disk", and a relative path lies under no drive, not even "/".
  std::vector<Case> cases = {{"/home/u", "ROOT"},       {"/mnt/x", "MNT"},        {"/mnt/disk/y", "DISK"},
                             {"/mnt/disk//y/", "DISK"}, {"/mnt/diskette", "MNT"}, {"/mnt/disk/a/b/c", "DISK"},
                             {"relative/p", std::nullopt}};
  std::vector<SnapshotFileEntry> files;
  for (size_t i = 0; i < cases.size(); ++i) files.push_back(file(std::to_string(i), cases[i].root, 1));
  AvailabilityResults available;
  // Every root is reported as present, so any row in the offline group would come from a wrong
  // volume.
  for (const Case& c : cases) available.emplace(c.root, true);
  SidebarGroups g = sidebar_location_groups(drives, files, {}, {}, available);
  std::vector<std::pair<std::string, std::optional<std::string>>> rows;
  for (const LocationRow& r : g.folders) rows.emplace_back(r.key.path, r.key.volume_id);
  std::vector<std::pair<std::string, std::optional<std::string>>> want;
  for (const Case& c : cases)
    if (c.root != "/mnt/disk//y/") want.emplace_back(c.root, c.volume);  // the same folder as /mnt/disk/y
  // Only the pairing of path and volume matters here, so both sides are sorted to leave the
  // group's own order out of it.
  std::sort(rows.begin(), rows.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(rows, want);
  EXPECT_TRUE(g.offline_folders.empty());
  // The same folder under a volume its snapshot stored is a row of its own, offline.
  files.push_back(file("z", "/mnt/disk/y", 2, drive("/mnt/disk", "GONE")));
  g = sidebar_location_groups(drives, files, {}, {}, available);
  ASSERT_EQ(g.offline_folders.size(), 1u);
  EXPECT_EQ(g.offline_folders[0].key.volume_id, "GONE");
  EXPECT_EQ(history_of(g.offline_folders[0]), (Paths{"z"}));
}

TEST(LocationGroups, EveryFileLandsInExactlyOneRow) {
  std::vector<DriveInfo> drives = {drive("/"), drive("/m", std::nullopt, true)};
  std::vector<SnapshotFileEntry> files;
  // Sixty files fall into seven folders, "/m/f0" to "/m/f6", so rows collect many files each.
  for (int i = 0; i < 60; ++i) files.push_back(file(std::to_string(i), "/m/f" + std::to_string(i % 7), i));
  files.push_back(file("whole", "/m", 99, drives[1]));
  SidebarGroups g = sidebar_location_groups(drives, files, {"/m/f3"}, {"/m/f1"}, {});
  size_t total = 0;
  for (const auto* group : {&g.favorites, &g.drives, &g.offline_drives, &g.folders, &g.offline_folders})
    for (const LocationRow& r : *group) total += r.history.size();
  // All 61 files have to turn up across the five groups; one dropped or shown twice would change
  // the sum.
  EXPECT_EQ(total, files.size());
  EXPECT_EQ(paths_of(g.favorites), (Paths{"/m/f3"}));
  EXPECT_EQ(g.folders.front().key.path, "/m/f1");
}

}  // namespace
}  // namespace qv
