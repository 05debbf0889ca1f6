// qvtool save runs the application's save job body: the timing line on
// standard error, and with --folder a new file in a snapshot folder whose
// path is printed before the total line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "fstree/io/snapshot_metadata.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QvtoolSave : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    dir.folder("tree");
    dir.file("tree/a", "alpha");
  }
  testing::TempFolder dir;
  const std::regex timing{R"((^|\n)snapshot-save wait_ms=\d+\.\d{3} save_ms=\d+\.\d{3}\n)"};
  const std::regex total{R"(total\t\d+\t2\t\d+)"};
};

TEST_F(QvtoolSave, FileFormsKeepTheirOutputAndReportTheTiming) {
  std::string err = dir / "err";
  auto saved = testing::run_qvtool_lines("save " + dir / "tree" + " " + dir / "s.fssz", err);
  ASSERT_EQ(saved.status, 0);
  ASSERT_EQ(saved.lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(saved.lines[0], total)) << saved.lines[0];
  EXPECT_TRUE(std::regex_search(read_all(err), timing)) << read_all(err);

  auto again = testing::run_qvtool_lines("save --snapshot " + dir / "s.fssz" + " " + dir / "t.fssz", err);
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(again.lines.size(), 1u);
  EXPECT_TRUE(std::regex_search(read_all(err), timing));
  EXPECT_TRUE(std::filesystem::exists(dir / "t.fssz"));
}

TEST_F(QvtoolSave, FolderFormsPlaceNewFilesUnderStampedNames) {
  std::string snaps = dir / "snaps";
  std::vector<std::string> placed;
  // A busy machine may put the two runs in different seconds: try again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::filesystem::remove_all(snaps);
    auto first = testing::run_qvtool_lines("save --folder " + snaps + " " + dir / "tree");
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(first.lines[1], total)) << first.lines[1];
    auto second = testing::run_qvtool_lines("save --folder " + snaps + " --snapshot " + first.lines[0]);
    ASSERT_EQ(second.status, 0);
    ASSERT_EQ(second.lines.size(), 2u);
    placed = {first.lines[0], second.lines[0]};
    if (placed[1].ends_with("-1.fssz")) break;  // both within one second
  }
  const std::regex stamped(R"((/.*/snaps/_.*_tree)_(\d+)\.fssz)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(placed[0], m, stamped)) << placed[0];
  if (placed[1].ends_with("-1.fssz")) {
    EXPECT_EQ(placed[1], m[1].str() + "_" + m[2].str() + "-1.fssz");
  } else {
    // On a loaded machine the saves may never share a second: the second
    // file then carries a later stamp of its own.
    std::smatch n;
    ASSERT_TRUE(std::regex_match(placed[1], n, stamped)) << placed[1];
    EXPECT_EQ(n[1].str(), m[1].str());
    EXPECT_GT(std::stoull(n[2].str()), std::stoull(m[2].str()));
  }
  EXPECT_TRUE(std::filesystem::exists(placed[1]));

  EXPECT_EQ(testing::run_qvtool_lines("save --folder " + snaps).status, 2);
  EXPECT_EQ(testing::run_qvtool_lines("save --folder " + snaps + " " + dir / "tree" + " extra").status, 2);
}

// A relative DIR is stored as the folder's absolute path: the window reads
// a stored root against its own working folder, which is seldom this one.
TEST_F(QvtoolSave, RelativeFoldersAreStoredAsAbsoluteRoots) {
  dir.folder("tree/sub");
  dir.symlink("tree/sub", "link");
  struct Case {
    const char* cwd;  // below dir
    const char* given;
    std::string root;
  };
  const Case cases[] = {
      {"tree", ".", dir / "tree"},
      {"", "tree/", dir / "tree"},
      {"", "./tree", dir / "tree"},
      {"tree/sub", "../../tree", dir / "tree"},
      {"", "link/..", dir / "link/.."},  // the folder above the link's target, not dir
  };
  for (const Case& c : cases) {
    const std::string out = dir / "rel.fssz";
    std::filesystem::remove(out);
    const auto run = testing::run_command("cd '" + dir / c.cwd + "' && " + *testing::qvtool_path() + " save '" +
                                          c.given + "' " + out + " 2>/dev/null");
    ASSERT_EQ(run.status, 0) << c.given;
    auto metadata = open_fssz_metadata(out);
    ASSERT_TRUE(metadata) << c.given;
    EXPECT_EQ(metadata->root_path, c.root) << c.given;
  }
}

}  // namespace
}  // namespace qv
