// `qvtool dupes`: the finder's groups of a scanned folder, by each strategy.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;
using Lines = std::vector<std::string>;

using ToolRun = testing::ToolLines;

ToolRun qvtool_run(const std::string& args) { return testing::run_qvtool_lines(args); }

class QvtoolDupes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    for (const char* d : {"a", "b", "c", ".h"}) t.folder(d);
    t.file("a/x.txt", "hello\n");
    t.file("b/x.txt", "hello\n");
    t.file("c/x.txt", "hellx\n");  // same name and size, other content
    t.file("c/z.txt", "hello\n");
    t.file(".h/x.txt", "hello\n");
    t.file("big", std::string(10000, 'q'));
    t.file("c/big2", std::string(10000, 'q'));
    if (::link((t / "a/x.txt").c_str(), (t / "a/hl.txt").c_str()) != 0) FAIL() << "cannot link";
  }
  TempFolder t;
};

TEST_F(QvtoolDupes, GroupsOfEachStrategy) {
  struct Case {
    const char* strategy;
    Lines lines;
  };
  const Case cases[] = {
      {"name-size", {"group\tx.txt\t18", ".h/x.txt", "a/x.txt", "b/x.txt", "c/x.txt"}},
      // BLAKE3 digests begin 4d5fded3 (10000 "q") and 8e4c7c1b ("hello\n");
      // the hard link counts once.
      {"content",
       {"group\t4d5fded3 · big, big2\t10000", "big", "c/big2", "group\t8e4c7c1b · hl.txt, x.txt, z.txt\t18",
        ".h/x.txt", "a/hl.txt", "a/x.txt", "b/x.txt", "c/z.txt"}},
      {"fuzzy-name", {}},
  };
  for (const Case& c : cases) {
    ToolRun run = qvtool_run("dupes " + t.path() + " " + c.strategy);
    EXPECT_EQ(run.status, 0) << c.strategy;
    EXPECT_EQ(run.lines, c.lines) << c.strategy;
  }
}

// Empty files are read through the same checks as any other (nothing to
// read, the path still asked after the open): they form a group of their
// own with no bytes wasted, beside the groups above, unchanged.
TEST_F(QvtoolDupes, EmptyFilesFormTheirOwnContentGroup) {
  t.file("a/empty", "");
  t.file("c/none", "");
  ToolRun run = qvtool_run("dupes " + t.path() + " content");
  EXPECT_EQ(run.status, 0);
  const Lines expected = {"group\t4d5fded3 · big, big2\t10000",
                          "big",
                          "c/big2",
                          "group\t8e4c7c1b · hl.txt, x.txt, z.txt\t18",
                          ".h/x.txt",
                          "a/hl.txt",
                          "a/x.txt",
                          "b/x.txt",
                          "c/z.txt",
                          "group\taf1349b9 · empty, none\t0",
                          "a/empty",
                          "c/none"};
  EXPECT_EQ(run.lines, expected);
}

TEST_F(QvtoolDupes, UnknownStrategyIsAUsageError) {
  EXPECT_EQ(qvtool_run("dupes " + t.path() + " fuzzy").status, 2);
  EXPECT_EQ(qvtool_run("dupes " + t.path()).status, 2);
  EXPECT_EQ(qvtool_run("dupes " + t.path() + "/missing content").status, 1);
}

}  // namespace
}  // namespace qv
