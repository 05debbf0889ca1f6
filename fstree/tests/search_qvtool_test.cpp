// `qvtool search` and `qvtool text` over a scanned folder.
#include <gtest/gtest.h>

#include "qvtest/command_run.hpp"
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "fssz_test_support.hpp"

namespace qv {
namespace {

using testing::CommandRun;

// By default messages on stderr are discarded; the tests that expect a failure look at the exit
// status only.
CommandRun qvtool(const std::string& args, const std::string& stderr_to = "/dev/null") {
  return testing::run_qvtool(args, stderr_to);
}

class QvtoolSearch : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests need no check of their own. The
  // contents matter for their lengths, 8, 7, 1, 5 and 1 bytes, which the expected totals add up.
  void SetUp() override {
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    std::filesystem::create_directories(dir_.path() / "src" / "util");
    std::filesystem::create_directories(dir_.path() / ".hidden");
    test::write_file(dir_.file("src/main.cpp"), "int main");
    test::write_file(dir_.file("src/util/main.h"), "#pragma");
    test::write_file(dir_.file(".hidden/main.key"), "k");
    test::write_file(dir_.file("my report.txt"), "12345");
    test::write_file(dir_.file("report"), "1");
  }
  std::string run(const std::string& args) {
    CommandRun r = qvtool(args);
    EXPECT_EQ(r.status, 0) << args;
    return r.out;
  }
  // Single quotes let the path pass through a shell as one argument, provided it contains no
  // single quote itself.
  std::string root() const { return "'" + dir_.path().string() + "'"; }
  test::ScratchDir dir_;
};

TEST_F(QvtoolSearch, PrintsMatchesInResultOrderAndTotals) {
  // The totals line gives files, folders and bytes: 8 for main.cpp and 7 for main.h make 15, and
  // --hidden adds the one byte of main.key for 16.
  EXPECT_EQ(run("search " + root() + " MAIN --anywhere"), "src/main.cpp\nsrc/util/main.h\ntotals\t2\t0\t15\n");
  EXPECT_EQ(run("search " + root() + " main --anywhere --hidden --sort size desc"),
            "src/main.cpp\nsrc/util/main.h\n.hidden/main.key\ntotals\t3\t0\t16\n");
  // Without --anywhere the query is a pattern over the whole name, or the
  // whole path in path mode.
  EXPECT_EQ(run("search " + root() + " 'report*'"), "report\ntotals\t1\t0\t1\n");
  EXPECT_EQ(run("search " + root() + " '*src/*main*' --path"), "src/main.cpp\nsrc/util/main.h\ntotals\t2\t0\t15\n");
  // Only the start of the output is compared, which leaves the last column, the folder's size,
  // open.
  EXPECT_EQ(run("search " + root() + " util --anywhere --folders").rfind("src/util\ntotals\t0\t1\t", 0), 0u);
  EXPECT_EQ(run("search " + root() + " rep --anywhere --files --sort name desc"),
            "report\nmy report.txt\ntotals\t2\t0\t6\n");
  EXPECT_EQ(run("search " + root() + " main --anywhere --errors"), "totals\t0\t0\t0\n");
  // Kinds that exclude each other and an unknown sort direction end with status 2, whereas asking
  // for the text of a path that does not exist ends with 1.
  EXPECT_EQ(qvtool("search " + root() + " x --files --folders").status, 2);
  EXPECT_EQ(qvtool("search " + root() + " x --sort size up").status, 2);
}

TEST_F(QvtoolSearch, TextListsTheSubtree) {
  // Times are the entries' change times: masked.
  auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("@[0-9]+"), "@T"); };
  EXPECT_EQ(masked(run("text " + root() + " src")), "main.cpp  8  @T\nutil/  @T\n  main.h  7  @T\n");
  std::string whole = masked(run("text " + root()));
  EXPECT_NE(whole.find("\"my report.txt\"  5  @T\n"), std::string::npos) << whole;
  EXPECT_NE(whole.find(".hidden/  @T  hidden\n  main.key  1  @T\n"), std::string::npos) << whole;
  EXPECT_EQ(qvtool("text " + root() + " nothing").status, 1);
}

}  // namespace
}  // namespace qv
