// `qvtool save` and `qvtool load`: a scanned folder saved and loaded again
// lists exactly as the scan does, everything a snapshot holds besides its
// nodes survives a save, and a file that cannot be loaded is reported with
// its causes.

#include "fssz_test_support.hpp"
#include "tree_fixture.hpp"

#include "fstree/io/hash_companion.hpp"
#include "fstree/io/snapshot_file.hpp"

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include "qvtest/command_run.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qv {
namespace {

using ToolRun = testing::ToolLines;

ToolRun qvtool(const std::string& args, const std::string& stderr_to = "/dev/null") {
  return testing::run_qvtool_lines(args, stderr_to);
}

using test::ScratchDir;

// Runs qvtool; standard error goes to `err_file` when given, else nowhere.
// The listing without the total line's time.
std::vector<std::string> listing(ToolRun run) {
  // The time is the last tab-separated field of the last line and can differ between runs. A run
  // without output is left alone, because back on an empty vector is undefined.
  if (!run.lines.empty()) run.lines.back() = run.lines.back().substr(0, run.lines.back().rfind('\t'));
  return run.lines;
}

class QvtoolSnapshotFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, and the test body does not run.
    if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    namespace fs = std::filesystem;
    root_ = dir_.file("tree");
    // The tree holds a second name for one file, a symbolic link, a non-ASCII name, hidden
    // folders, a .zip that is no archive and a folder without permissions.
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
    // inside has to be created before the mode is set to 0, since an ordinary user can create
    // nothing in the folder afterwards.
    fs::create_directories(root_ + "/locked/inside");
    ::chmod((root_ + "/locked").c_str(), 0);
  }
  // Makes the folder accessible again, which deleting a tree with something in it needs.
  void TearDown() override { ::chmod((root_ + "/locked").c_str(), 0755); }

  ScratchDir dir_;
  std::string root_;
};

TEST_F(QvtoolSnapshotFile, LoadListsWhatTheScanListed) {
  ToolRun scan = qvtool("scan " + root_);
  ASSERT_EQ(scan.status, 0);
  // Beside the scanned tree and not inside it, so the saved file does not become part of what is
  // scanned.
  const std::string file = dir_.file("tree.fssz");
  ToolRun save = qvtool("save " + root_ + " " + file);
  ASSERT_EQ(save.status, 0);
  ASSERT_EQ(save.lines.size(), 1u);
  // save prints one line, which has to equal the scan's total line once the time is cut from both.
  EXPECT_EQ(save.lines[0].substr(0, save.lines[0].rfind('\t')), listing(scan).back());
  ToolRun load = qvtool("load " + file);
  ASSERT_EQ(load.status, 0);
  EXPECT_EQ(listing(load), listing(scan));
  // Guards against two listings that agree because both are almost empty.
  EXPECT_GT(load.lines.size(), 10u);
}

// A snapshot with skipped folders, an expanded archive, saved
// classifications and content evidence, saved once here and once more by
// qvtool from the loaded file: both files load to the same listing and the
// same side data.
TEST_F(QvtoolSnapshotFile, SaveCarriesEverythingBesidesTheNodes) {
  Snapshot s("/r");
  NodeId link = test::folder(s, "linked");
  s.mark_skipped(link, SkippedDirectory{SkipReason::Link, std::string("/elsewhere")});
  NodeId mount = test::folder(s, "data/mnt");
  s.mark_skipped(mount, SkippedDirectory{SkipReason::CrossFilesystemMount, std::nullopt});
  NodeId archive = test::folder(s, "pkg.zip");
  s.set_flags(archive, s.flags(archive) | flag::EXPANDED_ARCHIVE);
  s.node_mut(archive).size = 5000;
  // Both members have the inner name same.txt and are bound with 0 as the third value. The
  // expected lines show 1 there for the member at order 4 and 0 for the one at order 1, so the
  // saved value follows the order among equal names.
  for (auto [name, order] : {std::pair{"one", 4}, std::pair{"two", 1}}) {
    NodeId m = test::file(s, std::string("pkg.zip/") + name, 10, 1000, flag::SINGLE_FILE_MEMBER);
    s.bind_archive_member(m, ArchiveMemberBinding{"same.txt", static_cast<uint64_t>(order), 0, archive});
  }
  NodeId manifest = test::file(s, "Cargo.toml", 120, 1700000000);
  ClassificationObservation o;
  o.size = 120;
  o.modified = 1700000000;
  o.probe_keys = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')});
  // Matched with probe_keys by position: the 2 is listed as True for the first key, the 0 as False
  // for the second.
  o.probes = {2, 0};
  o.facts = {{"cargo.has-workspace", FactValue{true}}, {"cargo.members", FactValue{int64_t{3}}}};
  s.classification_observations()[manifest] = o;
  ClassificationContext context;
  context.platform = 2;
  context.locations["user.cache"] = {"/home/u/.cache"};
  s.set_classification_context(context);
  ContentObservation evidence;
  // Size and time repeat those of the Cargo.toml node, and the evidence is expected to be listed
  // as current.
  evidence.stamp.logical_size = 120;
  evidence.stamp.mtime = ContentTime{1700000000, 0};
  evidence.digest.fill(0xab);
  s.set_content_observation(manifest, evidence);
  s.set_content_state(archive, HashingRule::Exclude);

  const std::string first = dir_.file("first.fssz"), second = dir_.file("second.fssz");
  // The snapshot file alone is not enough: write_fssz hands back the hash companion, which the
  // caller has to write as a separate step.
  auto companion = write_fssz(s, first);
  ASSERT_TRUE(companion) << companion.error().display();
  ASSERT_TRUE(write_hash_companion(std::move(*companion), first));

  // Reads the first file instead of scanning a folder, so the data in the second has been through
  // a load and another save.
  ToolRun save = qvtool("save --snapshot " + first + " " + second);
  ASSERT_EQ(save.status, 0);
  EXPECT_TRUE(std::filesystem::exists(second + ".hashes"));
  ToolRun a = qvtool("load --side " + first);
  ToolRun b = qvtool("load --side " + second);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(listing(a), listing(b));
  std::string ab;
  // 32 digest bytes of 0xab are listed as 64 hex digits.
  for (int i = 0; i < 32; ++i) ab += "ab";
  // A dash stands for an absent value, such as the target of the skipped mount.
  const std::vector<std::string> expected = {
                           "skipped\tlinked\tLink\t/elsewhere",
                           "skipped\tdata/mnt\tCrossFilesystemMount\t-",
                           "archive-member\tpkg.zip/one\tpkg.zip\t4\t1\tsame.txt",
                           "archive-member\tpkg.zip/two\tpkg.zip\t1\t0\tsame.txt",
                           "context\t2",
                           "location\tuser.cache\t/home/u/.cache",
                           "observation\tCargo.toml\t120\t1700000000\t" + std::string(64, 'a') + "=True," +
                               std::string(64, 'b') + "=False\tcargo.has-workspace=true,cargo.members=3",
                           "hashing-rule\tpkg.zip\texclude",
                           "content\tCargo.toml\t" + ab +
                               "\t120\t1700000000.000000000\t-\t-\t-\tcurrent",
  };
  // The output holds other lines as well, so the expected ones have to be among them, in no
  // particular order.
  EXPECT_THAT(a.lines, ::testing::IsSupersetOf(expected));
}

TEST_F(QvtoolSnapshotFile, FailuresGoToStandardErrorWithTheirCauses) {
  const std::string err = dir_.file("err.txt");
  // Status 1 is for a command that ran and failed, 2 for missing arguments. The message starts
  // with the command's name and ends with the system's cause, and standard output stays empty.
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
