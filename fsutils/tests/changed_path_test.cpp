/*
 * Checks that mark_parent_for_refresh returns a path both as given and with its parent folder
 * resolved through symbolic links, and that the cache passed in keeps that resolution. The fixture
 * gives each of its tests a fresh temporary folder holding a directory and a link to it. The last
 * test needs no such folder.
 */
#include "fsutils/changed_path.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qv {
namespace {

class ChangedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-changed-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directory(root_ + "/real");
    std::filesystem::create_directory_symlink(root_ + "/real", root_ + "/link");
    // The temporary folder itself may lie behind a link: compare with its canonical form.
    canonical_ = std::filesystem::canonical(root_).string();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_, canonical_;
};

TEST_F(ChangedPathTest, ResolvesTheParentThroughLinks) {
  ParentFolderCache cache;
  ChangedPath changed = mark_parent_for_refresh(cache, root_ + "/link/file.txt");
  EXPECT_EQ(changed.form1, root_ + "/link/file.txt");
  EXPECT_EQ(changed.form2, canonical_ + "/real/file.txt");
  // Trailing slashes name the same entry.
  EXPECT_EQ(mark_parent_for_refresh(cache, root_ + "/link/sub/").form2, canonical_ + "/real/sub");
}

TEST_F(ChangedPathTest, ResolvesEachParentOnce) {
  ParentFolderCache cache;
  mark_parent_for_refresh(cache, root_ + "/link/a");
  // With a plain directory in the link's place, a new lookup would give /link/b; getting /real/b
  // shows that the cached parent was used.
  std::filesystem::remove(root_ + "/link");
  std::filesystem::create_directory(root_ + "/link");
  // The cached resolution stands for the whole job.
  EXPECT_EQ(mark_parent_for_refresh(cache, root_ + "/link/b").form2, canonical_ + "/real/b");
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(ChangedPathTest, UnresolvableParentGivesThePathTwice) {
  ParentFolderCache cache;
  std::string missing = root_ + "/gone/x";
  EXPECT_EQ(mark_parent_for_refresh(cache, missing), (ChangedPath{missing, missing}));
}

TEST(ChangedPath, PathsWithoutAParentOrNameStayAsTheyAre) {
  ParentFolderCache cache;
  for (std::string path : {"/", "file", "/a/..", "/a/.", ""})
    EXPECT_EQ(mark_parent_for_refresh(cache, path), (ChangedPath{path, path})) << path;
  // None of the paths above may leave an entry, not even one for a failed lookup.
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(mark_parent_for_refresh(cache, "/top").form2, "/top");
}

}  // namespace
}  // namespace qv
