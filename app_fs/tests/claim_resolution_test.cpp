#include "app_fs/filesystem_jobs/claim_resolution.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) throw std::runtime_error("realpath failed");
  return buf;
}

TEST(ClaimResolution, VariantsAreAbsoluteResolvedAndEntryLocation) {
  TempFolder dir;
  dir.folder("real");
  dir.file("real/target");
  dir.symlink("real", "alias");
  dir.symlink(dir / "real/target", "real/link");
  const std::string r = real(dir.path());
  struct Case {
    std::string path;
    std::vector<std::string> variants;
  } cases[] = {
      {dir / "real/target", {dir / "real/target", r + "/real/target", r + "/real/target"}},
      // The link itself: resolved fully, and kept as the entry it is.
      {dir / "real/link", {dir / "real/link", r + "/real/target", r + "/real/link"}},
      // Through a linked folder.
      {dir / "alias/target", {dir / "alias/target", r + "/real/target", r + "/real/target"}},
      // Not there yet: the nearest existing ancestor, resolved, plus the missing names.
      {dir / "alias/new/deeper", {dir / "alias/new/deeper", r + "/real/new/deeper", r + "/real/new/deeper"}},
      // "." and repeated separators go, ".." stays.
      {dir.path() + "//real/./target", {dir / "real/target", r + "/real/target", r + "/real/target"}},
      {dir.path() + "/alias/../real", {dir / "alias/../real", r + "/real", r + "/real"}},
      {"/", {"/", "/"}},
  };
  for (const Case& c : cases) {
    auto v = resolve_claim_variants(c.path);
    ASSERT_TRUE(v) << c.path;
    EXPECT_EQ(*v, c.variants) << c.path;
  }
  // Through a folder cache, first filling it and then from it: the same.
  ClaimFolderCache folders;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      auto v = resolve_claim_variants(c.path, &folders, 1);
      ASSERT_TRUE(v) << c.path;
      EXPECT_EQ(*v, c.variants) << c.path << " round " << round;
    }
  }
}

TEST(ClaimResolution, AFolderCacheKeepsAFolderForOneEpoch) {
  TempFolder dir;
  dir.folder("one");
  dir.folder("two");
  dir.file("two/target");
  dir.symlink("one", "alias");
  const std::string r = real(dir.path());
  ClaimFolderCache folders;
  auto third = [&](uint64_t epoch) { return (*resolve_claim_variants(dir / "alias/f", &folders, epoch))[2]; };
  EXPECT_EQ(third(1), r + "/one/f");
  ASSERT_EQ(::unlink((dir / "alias").c_str()), 0);
  dir.symlink("two", "alias");
  EXPECT_EQ(third(1), r + "/one/f");  // as the folder resolved in this epoch
  EXPECT_EQ(third(2), r + "/two/f");  // a writer ended: resolved again
  // The entry itself is looked at on every claim: a link made meanwhile is
  // followed for the second variant.
  dir.symlink(dir / "two/target", "two/f");
  auto v = resolve_claim_variants(dir / "alias/f", &folders, 2);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (std::vector<std::string>{dir / "alias/f", r + "/two/target", r + "/two/f"}));
}

TEST(ClaimResolution, RelativePathsStartAtTheCurrentFolder) {
  char cwd[PATH_MAX];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  auto v = resolve_claim_variants("./no-such-entry-here/x");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->front(), std::string(cwd) == "/" ? "/no-such-entry-here/x" : std::string(cwd) + "/no-such-entry-here/x");
}

TEST(ClaimResolution, EmptyPathIsAnError) {
  auto v = resolve_claim_variants("");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "cannot make an empty path absolute");
  FilesystemJobRequest request{{{FilesystemAccess::Read, "/"}, {FilesystemAccess::Write, ""}}};
  auto all = resolve_job_paths(request);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().display(), "cannot make an empty path absolute");
}

TEST(ClaimResolution, OnlyWriteClaimsGiveWritePaths) {
  TempFolder dir;
  FilesystemJobRequest request{{{FilesystemAccess::Read, dir / "r"}, {FilesystemAccess::Write, dir / "w"}}};
  auto resolved = resolve_job_paths(request);
  ASSERT_TRUE(resolved);
  ASSERT_EQ(resolved->write_paths.size(), 3u);
  EXPECT_EQ(resolved->write_paths[0], dir / "w");
  EXPECT_TRUE(path_overlaps_key_set(resolved->all_keys, dir / "r"));
  EXPECT_TRUE(path_overlaps_key_set(resolved->all_keys, dir / "w"));
}

}  // namespace
}  // namespace qv
