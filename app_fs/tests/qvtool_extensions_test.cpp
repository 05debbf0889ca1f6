// qvtool extensions: the breakdown of scanned folders and saved snapshots
// merged in group order, hidden files only with --hidden, and with it the
// same sums as find's listing of the files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "fstree/extension_projection.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

// The files in t have sizes 1, 2, 4, 8, 16, 32, 64 and 128, so each sum tells exactly which files
// went into it. A new file there should take the next power of two, and the expected sums change
// with it.
class QvtoolExtensions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    ::unsetenv("DISPLAY");
    dir.folder("t");
    dir.file("t/a.TXT", "x");
    dir.file("t/b.txt", "xx");
    dir.file("t/c.tar.gz", "xxxx");
    dir.file("t/.profile", "xxxxxxxx");
    dir.file("t/name.", std::string(16, 'x'));
    dir.file("t/README", std::string(32, 'x'));
    dir.file("t/\xc3\x84rger.TXT", std::string(64, 'x'));
    dir.folder("t/x.d");
    dir.file("t/x.d/y", std::string(128, 'x'));
    dir.folder("u");
    dir.file("u/more.txt", std::string(200, 'x'));
  }
  testing::TempFolder dir;
};

TEST_F(QvtoolExtensions, OneFolderWithAndWithoutHiddenFiles) {
  auto plain = testing::run_qvtool_lines("extensions " + dir / "t");
  ASSERT_EQ(plain.status, 0);
  // 176 = 16 + 32 + 128: "name.", "README" and "x.d/y" have no extension, and the dot in the
  // folder name does not count. 67 = 1 + 2 + 64 shows that TXT and txt are one group. Groups run
  // from largest to smallest.
  EXPECT_EQ(plain.lines, (std::vector<std::string>{"\t176", "txt\t67", "gz\t4"}));
  auto hidden = testing::run_qvtool_lines("extensions --hidden " + dir / "t");
  // The leading dot of .profile starts no extension, so its 8 bytes join the empty group: 176 + 8
  // = 184.
  EXPECT_EQ(hidden.lines, (std::vector<std::string>{"\t184", "txt\t67", "gz\t4"}));
}

TEST_F(QvtoolExtensions, SourcesMergeByExtension) {
  ASSERT_EQ(testing::run_qvtool("save " + dir / "u" + " " + dir / "u.fssz").status, 0);
  auto both = testing::run_qvtool_lines("extensions " + dir / "t" + " " + dir / "u.fssz");
  ASSERT_EQ(both.status, 0);
  // txt grows to 67 + 200 = 267 and moves ahead of the 176, so the order is settled after merging.
  EXPECT_EQ(both.lines, (std::vector<std::string>{"txt\t267", "\t176", "gz\t4"}));
}

TEST_F(QvtoolExtensions, WithHiddenFilesItSumsWhatFindLists) {
  auto listing = testing::run_command("find '" + dir / "t" + "' -type f -printf '%s %f\\n'");
  ASSERT_EQ(listing.status, 0);
  std::map<std::string, uint64_t> sums;
  for (const std::string& line : listing.lines()) {
    const size_t space = line.find(' ');
    // Cutting at the first space keeps names that contain spaces whole. The grouping uses the
    // library's extension_of, so this checks the sums and the set of files, not the extension
    // rule.
    sums[extension_of(line.substr(space + 1))] += std::stoull(line.substr(0, space));
  }
  auto run = testing::run_qvtool_lines("extensions --hidden " + dir / "t");
  ASSERT_EQ(run.status, 0);
  // Comparing maps leaves the print order out. For the empty extension the tab is at position 0,
  // which gives the key "".
  std::map<std::string, uint64_t> printed;
  for (const std::string& line : run.lines) {
    const size_t tab = line.find('\t');
    printed[line.substr(0, tab)] = std::stoull(line.substr(tab + 1));
  }
  EXPECT_EQ(printed, sums);
}

TEST_F(QvtoolExtensions, UsageErrors) {
  EXPECT_EQ(testing::run_qvtool("extensions").status, 2);
  EXPECT_EQ(testing::run_qvtool("extensions --all " + dir / "t").status, 2);
  // A source that cannot be opened exits with 1, apart from the 2 of a wrong command line.
  EXPECT_EQ(testing::run_qvtool("extensions " + dir / "missing.fssz").status, 1);
}

}  // namespace
}  // namespace qv
