// `qvtool save` and `qvtool load`: a scanned folder saved and loaded again
// lists exactly as the scan does, and a file that cannot be loaded is
// reported with its causes.

#include "fssz_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qv {
namespace {

using test::ScratchDir;

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs qvtool; standard error goes to `err_file` when given, else nowhere.
ToolRun qvtool(const std::string& args, const std::string& err_file = "/dev/null") {
  auto [status, out] = test::run(std::string(std::getenv("QUORVAN_TEST_BIN")) + "/qvtool " + args + " 2>" + err_file);
  ToolRun run{status, {}};
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// The listing without the total line's time.
std::vector<std::string> listing(ToolRun run) {
  if (!run.lines.empty()) run.lines.back() = run.lines.back().substr(0, run.lines.back().rfind('\t'));
  return run.lines;
}

class QvtoolSnapshotFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    namespace fs = std::filesystem;
    root_ = dir_.file("tree");
    fs::create_directories(root_ + "/docs/old");
    fs::create_directories(root_ + "/.hidden/deep");
    fs::create_directories(root_ + "/empty");
    test::write_file(root_ + "/docs/a.txt", "alpha");
    test::write_file(root_ + "/docs/old/a.txt", std::string(5000, 'x'));
    test::write_file(root_ + "/docs/Ünïcödé.md", "u");
    test::write_file(root_ + "/.hidden/deep/z", "zz");
    test::write_file(root_ + "/pack.zip", "not really a zip");
    fs::create_hard_link(root_ + "/docs/a.txt", root_ + "/hard");
    fs::create_symlink("docs/a.txt", root_ + "/link");
    fs::create_directories(root_ + "/locked/inside");
    ::chmod((root_ + "/locked").c_str(), 0);
  }
  void TearDown() override { ::chmod((root_ + "/locked").c_str(), 0755); }

  ScratchDir dir_;
  std::string root_;
};

TEST_F(QvtoolSnapshotFile, LoadListsWhatTheScanListed) {
  ToolRun scan = qvtool("scan " + root_);
  ASSERT_EQ(scan.status, 0);
  const std::string file = dir_.file("tree.fssz");
  ToolRun save = qvtool("save " + root_ + " " + file);
  ASSERT_EQ(save.status, 0);
  ASSERT_EQ(save.lines.size(), 1u);
  EXPECT_EQ(save.lines[0].substr(0, save.lines[0].rfind('\t')), listing(scan).back());
  ToolRun load = qvtool("load " + file);
  ASSERT_EQ(load.status, 0);
  EXPECT_EQ(listing(load), listing(scan));
  EXPECT_GT(load.lines.size(), 10u);
}

TEST_F(QvtoolSnapshotFile, FailuresGoToStandardErrorWithTheirCauses) {
  const std::string err = dir_.file("err.txt");
  ToolRun missing = qvtool("load " + dir_.file("none.fssz"), err);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.lines.empty());
  EXPECT_EQ(test::read_file(err), "qvtool load: Failed to open FSSZ file: " + dir_.file("none.fssz") +
                                      ": No such file or directory\n");

  ToolRun nowhere = qvtool("save " + root_ + " " + dir_.file("no/such/folder.fssz"), err);
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(test::read_file(err).find("qvtool save: Failed to create FSSZ file: "), std::string::npos);

  EXPECT_EQ(qvtool("load").status, 2);
  EXPECT_EQ(qvtool("save " + root_).status, 2);
}

}  // namespace
}  // namespace qv
