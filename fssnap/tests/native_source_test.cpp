/*
 * Identifies files on disk by a stamp and a file id, and checks which paths are refused. The same
 * source must come from a stat by path and from an opened descriptor, and two hard links must
 * compare equal. Symbolic links are refused rather than followed, like folders.
 */
#include "fssnap/native_source.hpp"

#include <gtest/gtest.h>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

TEST(NativeSource, IdentifiesRegularFilesOnly) {
  TempFolder dir;
  std::string file = dir.file("f", "12345");
  ASSERT_EQ(::link(file.c_str(), (dir / "g").c_str()), 0);
  dir.symlink("f", "link");
  dir.folder("d");

  auto f = stat_native_source(file);
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->stamp.logical_size, 5u);
  EXPECT_TRUE(f->stamp.mtime);
  EXPECT_TRUE(f->stamp.change_time);
  // The id is 16 bytes long, and here only the first eight may be nonzero.
  EXPECT_EQ(std::vector<uint8_t>(f->file_id.begin() + 8, f->file_id.end()), std::vector<uint8_t>(8, 0));
  auto g = stat_native_source(dir / "g");
  ASSERT_TRUE(g);
  EXPECT_EQ(*f, *g) << "hard links are one file";

  auto opened = open_native_source(file);
  ASSERT_TRUE(opened);
  EXPECT_GE(opened->fd(), 0);
  EXPECT_EQ(opened->source(), *f);

  struct Case {
    std::string path, error;
  } cases[] = {
      {dir / "link", "unsupported file type or nonresident content"},
      {dir / "d", "unsupported file type or nonresident content"},
      {dir / "missing", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto r = stat_native_source(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().display(), c.error);
  }
}

}  // namespace
}  // namespace qv
