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
  // Lays out two files, a link and a folder that most runs ignore. Tests that write to standard
  // error files use a second temporary folder, so the scanned tree stays as built here.
  void SetUp() override {
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    t.folder("a");
    t.file("a/f1", "hello!");
    t.file(".h", "");
    t.symlink("a/f1", "ln");
    t.folder("a/ignored");
    t.file("a/ignored/x", "x");
  }
  // Expected times come from the disk in whole seconds, since the files are created while the test
  // runs.
  std::string ctime_of(std::string_view rel) { return std::to_string(lstat_of(t / rel).st_ctime); }

  TempFolder t;
};

TEST_F(QvtoolScan, PrintsOneLinePerNodeInPathOrderThenTheTotal) {
  ToolRun run = qvtool("scan " + t.path() + " --ignore a/ignored");
  ASSERT_EQ(run.status, 0);
  // The nodes are the root, .h, a, a/f1, a/ignored and ln, followed by the total. The ignored
  // folder keeps its own line, but a/ignored/x does not appear.
  ASSERT_EQ(run.lines.size(), 7u);
  // This compares strings, which gives the order of the numbers only because the times have
  // equally many digits.
  std::string newest = std::max({ctime_of("a/f1"), ctime_of(".h"), ctime_of("ln")});
  // The 4096 bytes are the block of a/f1. The three files are a/f1, .h and the link. The one
  // folder is "a", since an ignored folder is left out of the folder count.
  EXPECT_EQ(run.lines[0], fmt::format(".\td\t4096\t4096\t3\t1\t{}\t0x60001", newest));
  EXPECT_EQ(run.lines[1], fmt::format(".h\tf\t0\t0\t1\t0\t{}\t0x4", ctime_of(".h")));
  EXPECT_EQ(run.lines[2], fmt::format("a\td\t4096\t4096\t1\t0\t{}\t0x60001", ctime_of("a/f1")));
  EXPECT_EQ(run.lines[3], fmt::format("a/f1\tf\t6\t4096\t1\t0\t{}\t0x0", ctime_of("a/f1")));
  EXPECT_EQ(run.lines[4], "a/ignored\td\t0\t0\t0\t0\t0\t0x100001");
  // A link's size is the length of its target, 4 for "a/f1". Its allocated size is read from the
  // disk because file systems store short links differently.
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
  // Only "a" is rescanned, but the listing still covers the whole tree, so it can be compared with
  // that of the full scan.
  ToolRun rescan = qvtool("rescan " + t.path() + " a");
  ASSERT_EQ(scan.status, 0);
  ASSERT_EQ(rescan.status, 0);
  ASSERT_EQ(scan.lines.size(), rescan.lines.size());
  // The total lines are dropped and only the node lines have to agree.
  scan.lines.pop_back();
  rescan.lines.pop_back();
  EXPECT_EQ(scan.lines, rescan.lines);
}

// Lines of standard error that begin with `prefix`.
std::vector<std::string> error_lines(const std::string& args, std::string_view prefix, const TempFolder& scratch) {
  const std::string err = scratch / "stderr.txt";
  ToolRun run = testing::run_qvtool_lines(args, err);
  // A non-fatal check, so a failed run is reported here and the caller still compares the lines it
  // got.
  EXPECT_EQ(run.status, 0) << args;
  std::vector<std::string> out;
  std::istringstream in(testing::run_command("cat " + err).out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

TEST_F(QvtoolScan, ProblemLinesFollowOnStandardError) {
  TempFolder scratch;
  const std::vector<std::string> expected = {"problem\ta/ignored\tUser Ignored"};
  EXPECT_EQ(error_lines("scan " + t.path() + " --ignore a/ignored", "problem\t", scratch), expected);
  // The summary leaves out the node lines but not the problems.
  EXPECT_EQ(error_lines("scan --summary " + t.path() + " --ignore a/ignored", "problem\t", scratch), expected);
  EXPECT_EQ(error_lines("rescan " + t.path() + " a --ignore a/ignored", "problem\t", scratch), expected);
  // With nothing ignored there is no problem line, so the line above comes from the option and not
  // from the folder.
  EXPECT_TRUE(error_lines("scan " + t.path(), "problem\t", scratch).empty());
}

// Every subcommand answers --help with its usage on standard output; usage
// errors say which argument is wrong and what would be valid.
TEST_F(QvtoolScan, HelpAndUsageErrors) {
  for (const char* name :
       {"archive", "classify", "dupes", "hash", "load", "order", "rescan", "rules", "save", "scan", "search", "text"}) {
    ToolRun help = qvtool(std::string(name) + " --help");
    EXPECT_EQ(help.status, 0) << name;
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(help.lines.size(), 1u) << name;
    // The space after the name makes sure that the whole name was printed, not a longer one that
    // begins with it.
    EXPECT_TRUE(help.lines[0].starts_with(std::string("usage: qvtool ") + name + " ")) << help.lines[0];
  }
  TempFolder scratch;
  const std::string err = scratch / "stderr.txt";
  struct Case {
    std::string args;
    std::string first_line;
  } cases[] = {
      {"scan --bogus " + t.path(), "qvtool scan: unknown option: --bogus"},
      {"scan " + t.path() + " extra", "qvtool scan: unexpected argument: extra"},
      {"scan " + t.path() + " --ignore", "qvtool scan: --ignore takes a relative path"},
      {"dupes " + t.path() + " same", "qvtool dupes: unknown strategy: same (valid: name-size, content, fuzzy-name)"},
      {"hash " + t.path() + " --mode 9", "qvtool hash: unknown mode: 9 (valid: 0, 1, 2, 3)"},
      {"search " + t.path() + " q --sort colour asc",
       "qvtool search: unknown sort key: colour (valid: name, path, folder, size, files, folders, modified, "
       "scan_time)"},
      {"load", "qvtool load: missing FILE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::run_qvtool(c.args, err).status, 2) << c.args;
    std::istringstream lines(testing::run_command("cat " + err).out);
    // If the output is shorter than two lines, these stay empty and the checks below fail instead
    // of reading old text.
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, c.first_line);
    EXPECT_TRUE(second.starts_with("usage: qvtool ")) << second;
  }
}

// QUORVAN_LOG=error keeps the scan's progress lines off standard error.
TEST_F(QvtoolScan, QuietLogSilencesProgressLines) {
  TempFolder scratch;
  const std::string err = scratch / "stderr.txt";
  auto progress_lines = [&](const std::string& env) {
    // The setting goes in front of the command. "env -u" removes a value inherited from the
    // caller, so the first count shows the default behaviour.
    testing::run_command(env + " " + *testing::qvtool_path() + " scan --summary " + t.path() + " 2>" + err);
    std::istringstream in(testing::run_command("cat " + err).out);
    int n = 0;
    // The assignment binds last, so each matching line adds 1 whichever pattern it fits. One scan
    // gives one start line and one totals heading, hence 2.
    for (std::string line; std::getline(in, line);) n += line.starts_with("scan-start") || line == "timing totals:";
    return n;
  };
  EXPECT_EQ(progress_lines("env -u QUORVAN_LOG"), 2);
  EXPECT_EQ(progress_lines("QUORVAN_LOG=error"), 0);
}

// A relative DIR is scanned under its absolute path, the root a window
// would be handed.
TEST_F(QvtoolScan, RelativeFolderIsScannedUnderItsAbsolutePath) {
  TempFolder scratch;
  const std::string err = scratch / "stderr.txt";
  // The shell stands in "a", so ".." names the fixture's folder. The slash operator binds tighter
  // than the plus signs and joins the path first.
  const auto run = testing::run_command("cd " + t / "a" + " && " + *testing::qvtool_path() + " scan --summary .. 2>" + err);
  ASSERT_EQ(run.status, 0);
  std::istringstream in(testing::run_command("cat " + err).out);
  std::vector<std::string> starts;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("scan-start ")) starts.push_back(line);
  ASSERT_EQ(starts.size(), 1u);
  // The space right after the path rules out a trailing slash or a leftover "/a/..".
  EXPECT_TRUE(starts[0].starts_with("scan-start root=" + t.path() + " node=0 ")) << starts[0];
}

TEST_F(QvtoolScan, FailuresAndUsage) {
  // A folder that cannot be found exits with 1, and a missing argument with 2.
  EXPECT_EQ(qvtool("scan " + t / "missing").status, 1);
  EXPECT_EQ(qvtool("rescan " + t.path() + " no/such").status, 1);
  EXPECT_EQ(qvtool("scan").status, 2);
  EXPECT_EQ(qvtool("rescan " + t.path()).status, 2);
}

}  // namespace
}  // namespace qv
