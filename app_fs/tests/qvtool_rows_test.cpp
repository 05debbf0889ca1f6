// qvtool rows prints the tree and list views' rows without a window: a
// folder scanned and a saved snapshot as two locations, the tree with its
// roots expanded or everything expanded, the list merged by name, a list
// rooted at a folder, and the usage errors.

#include <gtest/gtest.h>

#include <cstdlib>

#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

class QvtoolRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    ::unsetenv("DISPLAY");
    dir.folder("t");
    dir.folder("t/docs");
    dir.file("t/docs/Report", std::string(9000, 'x'));
    dir.file("t/a.txt", "alpha");
    dir.folder("u");
    dir.file("u/b.txt", "beta!");
  }
  testing::TempFolder dir;
};

TEST_F(QvtoolRows, TreeAndListOfTwoLocations) {
  ASSERT_EQ(testing::run_qvtool("save " + dir / "u" + " " + dir / "u.fssz").status, 0);
  auto tree = testing::run_qvtool_lines("rows " + dir / "t" + " " + dir / "u.fssz");
  ASSERT_EQ(tree.status, 0);
  EXPECT_EQ(tree.lines, (std::vector<std::string>{"0\t0\t.", "1\t0\tdocs", "1\t0\ta.txt", "0\t1\t.", "1\t1\tb.txt"}));
  auto all = testing::run_qvtool_lines("rows " + dir / "t" + " --expand-all");
  EXPECT_EQ(all.lines, (std::vector<std::string>{"0\t0\t.", "1\t0\tdocs", "2\t0\tdocs/Report", "1\t0\ta.txt"}));
  auto list = testing::run_qvtool_lines("rows " + dir / "t" + " " + dir / "u.fssz" + " --list --sort name asc");
  ASSERT_EQ(list.status, 0);
  // Names merged across the locations without case: a.txt, b.txt, docs, Report (the roots' names first).
  std::vector<std::string> below_roots;
  for (const auto& l : list.lines)
    if (l.find("\t.") == std::string::npos) below_roots.push_back(l);
  EXPECT_EQ(below_roots, (std::vector<std::string>{"0\ta.txt", "1\tb.txt", "0\tdocs", "0\tdocs/Report"}));
  auto rooted = testing::run_qvtool_lines("rows " + dir / "t" + " --list --root docs");
  EXPECT_EQ(rooted.lines, (std::vector<std::string>{"0\tdocs/Report"}));
}

TEST_F(QvtoolRows, UsageErrors) {
  EXPECT_EQ(testing::run_qvtool("rows").status, 2);
  EXPECT_EQ(testing::run_qvtool("rows " + dir / "t" + " --sort colour asc").status, 2);
  EXPECT_EQ(testing::run_qvtool("rows " + dir / "t" + " --sort size up").status, 2);
  EXPECT_EQ(testing::run_qvtool("rows " + dir / "t" + " --list --root nowhere").status, 1);
  EXPECT_EQ(testing::run_qvtool("rows " + dir / "missing.fssz").status, 1);
}

}  // namespace
}  // namespace qv
