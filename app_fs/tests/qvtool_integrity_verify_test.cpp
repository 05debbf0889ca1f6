// qvtool integrity verify: its lines and coverage, a moved root, substituted
// files, odd names, a root without a baseline, a load failure, and usage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// Quotes a path for the shell so that spaces survive. A single quote inside the path would end the
// quoting, so it fits only paths without one.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(QvtoolIntegrityVerify, LinesCoverageAndAMovedRoot) {
  if (!testing::qvtool_path()) GTEST_SKIP() << "needs QUORVAN_TEST_BIN";
  TempFolder t;
  const std::string root = t.folder("root"), store = t / "store";
  t.file("root/a.txt", "abc");
  t.file("root/b.txt", "xyz");
  t.file("root/gone", "g");
  // The baseline must be taken before the edits below, since they are what verify is meant to
  // find: b.txt rewritten, gone removed and new added.
  ASSERT_EQ(testing::run_qvtool_lines("integrity create " + quoted(root) + " " + quoted(store)).status, 0);
  t.file("root/b.txt", "changed");
  std::filesystem::remove(t / "root/gone");
  t.file("root/new", "n");
  auto run = testing::run_qvtool_lines("integrity verify " + quoted(root) + " " + quoted(store));
  // Differences do not change the exit status. They show in the outcome line as task-issues, so a
  // caller has to read the output.
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 7u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[0], "Match\ta.txt\t");
  EXPECT_EQ(run.lines[1], "Changed\tb.txt\t");
  EXPECT_EQ(run.lines[2], "Missing\tgone\tNo such file or directory (os error 2)");
  EXPECT_EQ(run.lines[3], "New\tnew\t");
  // Three baselined files split into one match, one changed and one missing. The new file has its
  // own line above but is not counted among the three.
  EXPECT_EQ(run.lines[4], "coverage\t3\t1\t1\t1\t0\t0");
  EXPECT_TRUE(run.lines[5].starts_with("report\t") && run.lines[5].ends_with("\tcomplete")) << run.lines[5];
  EXPECT_EQ(run.lines[6], "outcome\ttask-issues");

  // Moved with mv: verified at its new path with the same state (cycle 2,
  // so "gone" keeps its Missing and b.txt its Changed observation).
  std::filesystem::rename(root, t / "moved");
  auto moved = testing::run_qvtool_lines("integrity verify " + quoted(t / "moved") + " " + quoted(store));
  EXPECT_EQ(moved.status, 0);
  ASSERT_EQ(moved.lines.size(), 7u) << ::testing::PrintToString(moved.lines);
  EXPECT_EQ(moved.lines[4], "coverage\t3\t1\t1\t1\t0\t0");
  // Still one state after two runs: the moved root continued the existing state instead of
  // starting a second.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store + "/states"), {}), 1);
  // The old path has no baseline any more.
  auto old = testing::run_qvtool_lines("integrity verify " + quoted(root) + " " + quoted(store));
  // The baseline went along with the folder, so the old path ends with status 1 and prints nothing
  // on standard output.
  EXPECT_EQ(old.status, 1);
  EXPECT_TRUE(old.lines.empty());
}

// A baselined file replaced by something no read opens is a change the
// run reports and counts, never an exclusion.
TEST(QvtoolIntegrityVerify, SubstitutedFileIsChanged) {
  if (!testing::qvtool_path()) GTEST_SKIP() << "needs QUORVAN_TEST_BIN";
  // Each case names what takes the place of a.txt and the note expected for it. The function gets
  // the folder only after the original file has been removed.
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> substitute;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"symbolic link to other content",
       [](const TempFolder& t) {
         t.file("forged", "forged\n");
         // The target is relative to the link's own folder, so "../forged" leads from root to the
         // file beside it. The link therefore works, and following it would read the forged
         // content.
         t.symlink("../forged", "root/a.txt");
       },
       "Replaced by a symbolic link"},
      {"fifo", [](const TempFolder& t) { ASSERT_EQ(::mkfifo((t / "root/a.txt").c_str(), 0600), 0); },
       "Replaced by a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and store for each case, so neither files nor baselines carry over.
    TempFolder t;
    const std::string root = t.folder("root"), store = t / "store";
    t.file("root/a.txt", "original\n");
    ASSERT_EQ(testing::run_qvtool_lines("integrity create " + quoted(root) + " " + quoted(store)).status, 0);
    // The name has to be free first; mkfifo and symlink both fail on an existing entry.
    std::filesystem::remove(t / "root/a.txt");
    c.substitute(t);
    auto run = testing::run_qvtool_lines("integrity verify " + quoted(root) + " " + quoted(store));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 4u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], "Changed\ta.txt\t" + c.note);
    // The one baselined file counts as changed, and the last number, which counts exclusions,
    // stays 0.
    EXPECT_EQ(run.lines[1], "coverage\t1\t0\t1\t0\t0\t0");
    EXPECT_TRUE(run.lines[2].ends_with("\tcomplete")) << run.lines[2];
    EXPECT_EQ(run.lines[3], "outcome\ttask-issues");
  }
}

// Names the snapshot can only show with replacement characters are left
// out with their reason; the rest is baselined, attached and verified.
TEST(QvtoolIntegrityVerify, OddNamesLeaveTheRootVerifiable) {
  if (!testing::qvtool_path()) GTEST_SKIP() << "needs QUORVAN_TEST_BIN";
  TempFolder t;
  const std::string root = t.folder("root"), store = t / "store";
  t.file("root/ok.txt", "ok");
  // The byte FF never occurs in valid UTF-8, so the snapshot cannot keep this name as it is.
  t.file("root/bad\xff", "b");
  // A line feed is valid UTF-8 but is replaced as well; printed raw, it would break the line-based
  // output.
  t.folder("root/line\nfeed");
  t.file("root/line\nfeed/inner", "i");
  auto created = testing::run_qvtool_lines("integrity create " + quoted(root) + " " + quoted(store));
  EXPECT_EQ(created.status, 0);
  // Three entries, the baseline and the outcome. The folder with the line feed takes one entry for
  // itself, and inner gets none of its own.
  ASSERT_EQ(created.lines.size(), 5u) << ::testing::PrintToString(created.lines);
  EXPECT_TRUE(created.lines[3].ends_with("\tcomplete")) << created.lines[3];
  EXPECT_EQ(created.lines[4], "outcome\ttask-completed");
  auto run = testing::run_qvtool_lines("integrity verify " + quoted(root) + " " + quoted(store));
  EXPECT_EQ(run.status, 0);
  const std::string replaced = "Name shown with replacement characters; not reachable by path";
  ASSERT_EQ(run.lines.size(), 6u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[0], "Excluded\tbad\xef\xbf\xbd\t" + replaced);
  // The literal is split because "f" is a hex digit and would otherwise be read as part of the
  // \xbd escape.
  EXPECT_EQ(run.lines[1], "Excluded\tline\xef\xbf\xbd" "feed\t" + replaced);
  EXPECT_EQ(run.lines[2], "Match\tok.txt\t");
  // One file baselined and matched, two names excluded. Exclusions alone are no issue, so the
  // outcome below is task-completed.
  EXPECT_EQ(run.lines[3], "coverage\t1\t1\t0\t0\t0\t2");
  EXPECT_TRUE(run.lines[4].ends_with("\tcomplete")) << run.lines[4];
  EXPECT_EQ(run.lines[5], "outcome\ttask-completed");
}

TEST(QvtoolIntegrityVerify, FailuresAndUsage) {
  if (!testing::qvtool_path()) GTEST_SKIP() << "needs QUORVAN_TEST_BIN";
  TempFolder t;
  const std::string root = t.folder("root"), store = t / "store";
  t.file("root/a", "a");
  ASSERT_EQ(testing::run_qvtool_lines("integrity create " + quoted(root) + " " + quoted(store)).status, 0);
  // Opening the stream this way truncates the file, so the attachments are replaced by text that
  // is no valid document.
  std::ofstream(store + "/roots.fhi") << "damaged";
  auto damaged = testing::run_qvtool_lines("integrity verify " + quoted(root) + " " + quoted(store));
  EXPECT_EQ(damaged.status, 1);
  // A damaged store is reported with an error line and a failed outcome, unlike a root without a
  // baseline, which prints no lines.
  ASSERT_EQ(damaged.lines.size(), 2u) << ::testing::PrintToString(damaged.lines);
  EXPECT_EQ(damaged.lines[0], "error\t" + store + "/roots.fhi: Unsupported integrity document version");
  EXPECT_EQ(damaged.lines[1], "outcome\ttask-failed");
  // Here --expand is refused even with a value, and --app-state is refused without one.
  for (const char* args : {"integrity verify", "integrity verify /x", "integrity verify /x /y /z",
                           "integrity verify /x /y --app-state", "integrity verify /x /y --expand a"})
    EXPECT_EQ(testing::run_qvtool_lines(args).status, 2) << args;
}

}  // namespace
}  // namespace qv
