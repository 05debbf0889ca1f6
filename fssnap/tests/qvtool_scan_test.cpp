// `qvtool scan` and `qvtool rescan`: the harness's listing of a scanned folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::lstat_of;
using testing::TempFolder;

using ToolRun = testing::ToolLines;

ToolRun qvtool(const std::string& args) { return testing::run_qvtool_lines(args); }

class QvtoolScan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    t.folder("a");
    t.file("a/f1", "hello!");
    t.file(".h", "");
    t.symlink("a/f1", "ln");
    t.folder("a/ignored");
    t.file("a/ignored/x", "x");
  }
  std::string ctime_of(std::string_view rel) { return std::to_string(lstat_of(t / rel).st_ctime); }

  TempFolder t;
};

TEST_F(QvtoolScan, PrintsOneLinePerNodeInPathOrderThenTheTotal) {
  ToolRun run = qvtool("scan " + t.path() + " --ignore a/ignored");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 7u);
  std::string newest = std::max({ctime_of("a/f1"), ctime_of(".h"), ctime_of("ln")});
  EXPECT_EQ(run.lines[0], fmt::format(".\td\t4096\t4096\t3\t1\t{}\t0x60001", newest));
  EXPECT_EQ(run.lines[1], fmt::format(".h\tf\t0\t0\t1\t0\t{}\t0x4", ctime_of(".h")));
  EXPECT_EQ(run.lines[2], fmt::format("a\td\t4096\t4096\t1\t0\t{}\t0x60001", ctime_of("a/f1")));
  EXPECT_EQ(run.lines[3], fmt::format("a/f1\tf\t6\t4096\t1\t0\t{}\t0x0", ctime_of("a/f1")));
  EXPECT_EQ(run.lines[4], "a/ignored\td\t0\t0\t0\t0\t0\t0x100001");
  EXPECT_EQ(run.lines[5], fmt::format("ln\tl\t4\t{}\t1\t0\t{}\t0x2", lstat_of(t / "ln").st_blocks * 512,
                                      ctime_of("ln")));
  EXPECT_TRUE(run.lines[6].starts_with("total\t4096\t6\t")) << run.lines[6];

  ToolRun summary = qvtool("scan --summary " + t.path() + " --ignore a/ignored");
  ASSERT_EQ(summary.status, 0);
  ASSERT_EQ(summary.lines.size(), 1u);
  EXPECT_TRUE(summary.lines[0].starts_with("total\t4096\t6\t"));
}

TEST_F(QvtoolScan, RescanOfAnUnchangedFolderPrintsTheSameListing) {
  ToolRun scan = qvtool("scan " + t.path());
  ToolRun rescan = qvtool("rescan " + t.path() + " a");
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(rescan.status, 0);
  ASSERT_EQ(scan.lines.size(), rescan.lines.size());
  scan.lines.pop_back();
  rescan.lines.pop_back();
  EXPECT_EQ(scan.lines, rescan.lines);
}

TEST_F(QvtoolScan, FailuresAndUsage) {
  EXPECT_EQ(qvtool("scan " + t / "missing").status, 1);
  EXPECT_EQ(qvtool("rescan " + t.path() + " no/such").status, 1);
  EXPECT_EQ(qvtool("scan").status, 2);
  EXPECT_EQ(qvtool("rescan " + t.path()).status, 2);
}

}  // namespace
}  // namespace qv
