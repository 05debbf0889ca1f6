// The desktop trash: entries land in the trash folder with their info
// records, equal names are kept apart, and what cannot be trashed stays.

#include "fsutils/desktop_trash.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "qvtest/disk_tree.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;
using testing::disk_entry;
using testing::disk_tree;
using ::testing::ContainsRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The last name is kept unresolved because a link is itself the entry to be trashed; following it
// would name its target instead.
TEST(CanonicalTrashPaths, ResolveTheParentAndKeepTheName) {
  TempFolder t;
  t.folder("real");
  t.symlink(t / "real", "via");
  // The target does not exist, so resolving the whole path, last name included, would fail here.
  t.symlink("nowhere", "real/link");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // The working folder belongs to the whole process. It is changed only for the relative path in
  // the next call and restored before the result is asserted, so a failed assertion does not leave
  // later tests in a folder that is gone.
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  // Three spellings of one entry: through the linked parent, relative to the working folder, and
  // with a "." component.
  auto out = canonicalize_trash_paths({t / "via/link", "real/link", t / "via/./link"});
  EXPECT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(out);
  char real[4096];
  // The temporary folder may itself lie behind a link, so the expected parent is resolved as well.
  ASSERT_TRUE(::realpath((t / "real").c_str(), real));
  const std::string expected = std::string(real) + "/link";
  EXPECT_EQ(*out, (std::vector<std::string>{expected, expected, expected}));

  // One path with a missing parent fails the whole call, although the first path is valid.
  auto missing = canonicalize_trash_paths({t / "real/link", t / "gone/x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(DesktopTrash, MovesEntriesIntoTheHomeTrashWithInfoRecords) {
  TempFolder t;
  // The trash folders are found from the environment at the first use.
  ::setenv("HOME", (t / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
  t.folder("home");
  t.folder("data");
  t.folder("one");
  t.folder("two");
  t.file("one/report.txt", "first");
  t.file("two/report.txt", "second");
  t.folder("one/dir");
  t.file("one/dir/inside", "i");
  // Must come after the environment is set, and the paths are canonicalized before they are handed
  // to it.
  auto trash = desktop_trash();
  auto paths = canonicalize_trash_paths({t / "one/report.txt", t / "two/report.txt", t / "one/dir"});
  ASSERT_TRUE(paths);
  auto st = trash->move_to_trash(*paths);
  ASSERT_TRUE(st) << st.error().display();
  EXPECT_EQ(disk_entry(t / "one/report.txt"), "");
  EXPECT_EQ(disk_entry(t / "two/report.txt"), "");
  const auto files = disk_tree(t / "data/Trash/files");
  const auto info = disk_tree(t / "data/Trash/info");
  EXPECT_EQ(files.at("report.txt"), "f:first");
  EXPECT_EQ(files.at("dir/inside"), "f:i");
  std::string second_name;
  // The name given to the second report is left open, so it is looked up by content.
  for (const auto& [name, entry] : files)
    if (entry == "f:second") second_name = name;
  ASSERT_FALSE(second_name.empty()) << "equal names are kept apart";
  EXPECT_NE(second_name, "report.txt");
  // One record for each entry handed over; the file inside dir travels with its folder and has
  // none.
  EXPECT_THAT(info, SizeIs(3));
  const std::string record = info.at("report.txt.trashinfo");
  // The "f:" is disk_tree's mark for a regular file, not part of the record.
  EXPECT_THAT(record, StartsWith("f:[Trash Info]\n"));
  EXPECT_THAT(record, ContainsRegex("Path=[^\n]*one/report.txt\n"));
  EXPECT_THAT(record, ContainsRegex("DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_TRUE(info.count(second_name + ".trashinfo"));

  // A system-internal mount is refused and its file stays.
  std::string shm = "/dev/shm/qv-trash-XXXXXX";
  // mkdtemp fills in the X's in the string itself; where /dev/shm cannot be used, this part is
  // skipped.
  if (::mkdtemp(shm.data())) {
    testing::write_bytes(shm + "/kept", "k");
    auto refused = trash->move_to_trash({shm + "/kept"});
    EXPECT_FALSE(refused);
    EXPECT_EQ(disk_entry(shm + "/kept"), "f:k");
    ::unlink((shm + "/kept").c_str());
    ::rmdir(shm.c_str());
  }
}

}  // namespace
}  // namespace qv
