// `qvtool order`: every node of a snapshot file or a scanned folder, one
// "<id>\t<relative path>" line each, in the order of the key and direction.
#include <gtest/gtest.h>

#include "qvtest/command_run.hpp"
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fssz_test_support.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "order_fixture.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {

using testing::CommandRun;

// Runs the order command of qvtool as a separate process and compares its exit status and printed
// text with lines built in this process from the reference order. One test feeds it a snapshot
// file under each key and direction and then wrong arguments; the other gives it a real folder to
// scan. Error text is discarded unless a caller names a file to catch it.
CommandRun qvtool(const std::string& args, const std::string& stderr_to = "/dev/null") {
  return testing::run_qvtool(args, stderr_to);
}

std::string expected_lines(const Snapshot& s, SortKey key, bool descending) {
  std::vector<NodeId> ids(s.node_count());
  for (NodeId id = 0; id < ids.size(); ++id) ids[id] = id;
  std::string out;
  // The root has no path relative to itself, so it is printed as a dot: its line is "0", a tab and
  // ".".
  for (NodeId id : test::ReferenceOrder(s, key, descending).sorted(ids))
    out += std::to_string(id) + "\t" + (id == kRootId ? std::string(".") : s.relative_path(id)) + "\n";
  return out;
}

TEST(QvtoolOrder, PrintsEveryNodeOfASnapshotFileInOrder) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  test::ScratchDir dir;
  std::string path = dir.file("order.fssz");
  {
    Snapshot s("/data");
    // The first two files have equal sizes and paths that differ only in case, so ties occur under
    // several keys.
    test::file(s, "Docs/Readme", 10, 100);
    test::file(s, "docs/README", 10, -3);
    test::file(s, "a-b", 4096, 7);
    test::file(s, "a/b", 1, 0);
    test::file(s, "\xC3\xA9t\xC3\xA9/z", 99, 5);
    s.sort_children_by_name();
    ASSERT_TRUE(write_fssz(s, path).has_value());
  }
  LoadProgress progress{0};
  // The expected lines come from the file as read back, not from `s`, so their ids are those the
  // command sees too.
  auto loaded = read_fssz(path, progress);
  ASSERT_TRUE(loaded.has_value());

  // Indexed by the numeric value of SortKey, so the entries must stay in the enum's order. The
  // inner quotes keep the two words of the last key one argument.
  const char* keys[] = {"name", "path", "folder", "size", "files", "folders", "modified", "'scan time'"};
  for (SortKey key : test::kAllKeys) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(::testing::Message() << test::key_label(key) << (descending ? " desc" : " asc"));
      CommandRun run = qvtool("order " + path + " " + keys[static_cast<int>(key)] + (descending ? " desc" : " asc"));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, expected_lines(**loaded, key, descending));
    }
  }

  // Usage errors name the wrong argument and list the valid ones.
  const std::string err = dir.file("stderr.txt");
  EXPECT_EQ(qvtool("order " + path + " colour asc", err).status, 2);
  EXPECT_EQ(test::read_file(err),
            "qvtool order: unknown sort key: colour (valid: name, path, folder, size, files, folders, modified, "
            "scan_time)\nusage: qvtool order FILE KEY asc|desc\n");
  EXPECT_EQ(qvtool("order " + path + " name up", err).status, 2);
  EXPECT_EQ(test::read_file(err),
            "qvtool order: unknown direction: up (valid: asc, desc)\nusage: qvtool order FILE KEY asc|desc\n");
  // A file that can't be read gives status 1, apart from the 2 of a usage error.
  EXPECT_EQ(qvtool("order " + dir.file("missing.fssz") + " name asc").status, 1);
}

TEST(QvtoolOrder, ScansAFolderGivenInsteadOfAFile) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  test::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "b" / "C");
  test::write_file(dir.file("a.txt"), "xx");
  test::write_file(dir.file("b/C/d"), "x");
  test::write_file(dir.file("b-e"), "x");
  CommandRun run = qvtool("order " + dir.path().string() + " path asc");
  EXPECT_EQ(run.status, 0);
  // Ids depend on the scan; the paths must come in path order.
  std::istringstream lines(run.out);
  std::vector<std::string> paths;
  for (std::string line; std::getline(lines, line);) paths.push_back(line.substr(line.find('\t') + 1));
  // "b-e" stands between "b" and "b/C" because '-' (0x2D) is a smaller byte than '/' (0x2F).
  EXPECT_EQ(paths, (std::vector<std::string>{".", "a.txt", "b", "b-e", "b/C", "b/C/d"}));
}

}  // namespace
}  // namespace qv
