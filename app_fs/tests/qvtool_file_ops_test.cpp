// qvtool copy, move and trash under the faults a disk can throw at them:
// a full disk, denied permissions, a cancel in the middle of a large file,
// file systems that differ. Afterwards nothing is lost (every source file
// is at the source or complete at its destination), nothing half-written
// stands under a final name, and every open snapshot equals a fresh scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fsutils/copy_entry.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/disk_tree.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::disk_entry;
using testing::disk_tree;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// No name of the tree is a temporary copy name.
void expect_no_partial_names(const std::string& root) {
  // Searches the whole relative path, so files below a folder with a temporary name are caught as
  // well.
  for (const auto& [path, entry] : disk_tree(root))
    EXPECT_EQ(path.find(std::string(kCopyPartialPrefix)), std::string::npos) << path;
}

class QvtoolFileOps : public ::testing::Test {
 protected:
  // Each test starts from src with two files of 5 and 4194304 bytes and an empty dst. The byte
  // counts expected below rest on these sizes.
  void SetUp() override {
    if (!testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
    ::chmod(t.path().c_str(), 0755);  // reachable for the unprivileged runs
    t.folder("src");
    t.file("src/a", "alpha");
    testing::write_bytes(t / "src/big", std::string(4 << 20, 'b'));
    t.folder("dst");
  }
  // Dereferences without a check; SetUp has already skipped the test when no path is set.
  std::string tool() const { return *testing::qvtool_path(); }
  // Runs `command` (a shell command line) and returns its output lines.
  std::vector<std::string> run(const std::string& command, int expected_status = 0) {
    // Only standard output is kept, so log text cannot disturb the exact line comparisons. The
    // default expected status is 0 even for operations whose outcome line says failed; a refused
    // command line gives 2. A wrong status is not fatal, so the lines are still compared.
    auto r = testing::run_command(command + " 2>/dev/null");
    EXPECT_EQ(r.status, expected_status) << command;
    return r.lines();
  }
  testing::TempFolder t;
};

TEST_F(QvtoolFileOps, CopyReportsItsOutcomeAndTheSnapshotStaysExact) {
  auto lines = run(tool() + " copy --open " + t.path() + " --check " + (t / "dst") + " " + (t / "src"));
  // The last number is the bytes copied: 5 + 4194304 = 4194309. The snapshot line reports that the
  // open snapshot, updated by the operation, equals a fresh scan.
  EXPECT_THAT(lines, ElementsAre("outcome\tcompleted\t1\t1\t1\t4194309", "snapshot\t0\tsame"));
  EXPECT_EQ(disk_tree(t / "dst/src"), disk_tree(t / "src"));
  // Relies on the copy above: dst/src now exists, so the move must fail instead of merging or
  // overwriting.
  auto again = run(tool() + " move --open " + t.path() + " --check " + (t / "dst") + " " + (t / "src"));
  EXPECT_THAT(again, ElementsAre("issue\t" + (t / "src") + " → " + (t / "dst/src") + ": File exists (os error 17)",
                                 "outcome\tfailed\t0\t1\t1\t0", "snapshot\t0\tsame"));
  // No --open is given, so the source belongs to no snapshot and the command is refused as a usage
  // error with nothing on standard output.
  EXPECT_EQ(run(tool() + " copy " + (t / "dst") + " " + (t / "src"), 2).size(), 0u) << "a source outside every snapshot";
}

// SIGXFSZ would normally kill the process at the limit. The empty trap ignores it, and an ignored
// signal stays ignored across exec, so the tool sees an ordinary write error. The 4 MiB file then
// fails after its first MiB, with part of a copy already written.
TEST_F(QvtoolFileOps, FullDiskFailsTheFileAndLosesNothing) {
  const auto before = disk_tree(t / "src");
  // The file-size limit makes every write past 1 MiB fail with EFBIG.
  auto lines = run("sh -c 'ulimit -f 2048; trap \"\" XFSZ; exec " + tool() + " copy --open " + t.path() +
                   " --check " + (t / "dst") + " " + (t / "src/big") + "'");
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], HasSubstr("File too large (os error 27)"));
  EXPECT_THAT(lines, Contains("snapshot\t0\tsame"));
  // An empty string from disk_entry means that nothing stands at that path.
  EXPECT_EQ(disk_entry(t / "dst/big"), "");
  expect_no_partial_names(t.path());
  EXPECT_EQ(disk_tree(t / "src"), before);
}

// Root passes over permission bits, so the tool has to run as another user, and only root can
// switch to one. The modes set below let that user write to dst but not to ro or src, and keep it
// from reading src/a.
TEST_F(QvtoolFileOps, DeniedPermissionsFailTheirSourceOnly) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " + tool();
  t.folder("ro");
  ::chmod((t / "ro").c_str(), 0555);
  ::chmod((t / "src/a").c_str(), 0000);
  ::chmod((t / "src").c_str(), 0755);
  ::chmod((t / "dst").c_str(), 0777);
  auto unreadable = run(as_nobody + " copy --open " + t.path() + " --check " + (t / "dst") + " " + (t / "src/a") +
                        " " + (t / "src/big"));
  EXPECT_THAT(unreadable, Contains("issue\t" + (t / "src/a") + " → " + (t / "dst/a") +
                                   ": Permission denied (os error 13)"));
  // One of the two sources succeeded: src/a is refused and src/big is still copied, so the outcome
  // is issues rather than failed.
  EXPECT_THAT(unreadable, Contains(StartsWith("outcome\tissues\t1\t2\t2\t")));
  EXPECT_THAT(unreadable, Contains("snapshot\t0\tsame"));
  // Nothing can be created in ro, so the move must stop before it touches its source, which is
  // compared byte for byte below.
  auto read_only = run(as_nobody + " move --open " + t.path() + " --check " + (t / "ro") + " " + (t / "src/big"));
  EXPECT_THAT(read_only, Contains(StartsWith("outcome\tfailed\t0\t1\t1\t")));
  EXPECT_EQ(disk_entry(t / "src/big"), "f:" + std::string(4 << 20, 'b'));
  expect_no_partial_names(t.path());
  ::chmod((t / "src/a").c_str(), 0644);
  ::chmod((t / "ro").c_str(), 0755);
}

TEST_F(QvtoolFileOps, CancelInsideALargeFileMovedAcrossFileSystems) {
  // mkdtemp replaces the X characters in this string in place, so afterwards it holds the real
  // folder name.
  std::string shm = "/dev/shm/qv-cancel-XXXXXX";
  struct stat a, b;
  // The order matters: the folder must exist before it is examined. Differing device numbers mean
  // a rename cannot do the move, so the bytes have to be copied, and only then is there a middle
  // to cancel in.
  if (!::mkdtemp(shm.data()) || ::stat(shm.c_str(), &a) != 0 || ::stat(t.path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system";
  const std::string big = shm + "/twenty";
  testing::write_bytes(big, std::string(20 << 20, 'z'));
  // Both rounds use the same source file. The move can run only because the cancelled copy left it
  // whole, and after the move it is compared again.
  for (const char* verb : {"copy", "move"}) {
    SCOPED_TRACE(verb);
    // The cancel falls after 3 MiB of a 20 MiB file, well inside it. Both roots are opened, so
    // snapshot 0 is the source side and snapshot 1 the destination side.
    auto lines = run(tool() + " " + verb + " --open " + shm + " --open " + t.path() +
                     " --cancel-after-bytes 3145728 --check " + (t / "dst") + " " + big);
    EXPECT_THAT(lines, Contains(StartsWith("outcome\tcancelled\t0\t0\t1\t")));
    EXPECT_THAT(lines, Contains("snapshot\t0\tsame"));
    EXPECT_THAT(lines, Contains("snapshot\t1\tsame"));
    EXPECT_EQ(disk_entry(big), "f:" + std::string(20 << 20, 'z'));
    EXPECT_EQ(disk_entry(t / "dst/twenty"), "");
    expect_no_partial_names(t / "dst");
  }
  (void)remove_tree(shm);
}

TEST_F(QvtoolFileOps, TrashKeepsEqualNamesApartAndRefusesSharedMemory) {
  t.folder("home");
  t.folder("other");
  t.file("other/a", "second");
  // Both variables point into the temporary folder, which keeps the trash of the user running the
  // tests out of it. The trailing space lets the text stand in front of a command.
  const std::string env = "HOME=" + (t / "home") + " XDG_DATA_HOME=" + (t / "home/data") + " ";
  // The trash lies outside the opened roots, as a home trash does.
  auto lines = run(env + tool() + " trash --open " + (t / "src") + " --open " + (t / "other") + " --check " +
                   (t / "src/a") + " " + (t / "other/a"));
  EXPECT_THAT(lines, ElementsAre("outcome\tcompleted\t2\t2\t2\t0", "snapshot\t0\tsame", "snapshot\t1\tsame"));
  // Both files are called "a", so two entries here prove that the second did not replace the
  // first. The info folder must hold one record for each.
  auto trashed = disk_tree(t / "home/data/Trash/files");
  EXPECT_EQ(trashed.size(), 2u);
  EXPECT_EQ(disk_tree(t / "home/data/Trash/info").size(), 2u);
  std::string shm = "/dev/shm/qv-trash-XXXXXX";
  if (::mkdtemp(shm.data())) {
    testing::write_bytes(shm + "/kept", "k");
    auto refused = run(env + tool() + " trash --open " + shm + " --check " + shm + "/kept");
    ASSERT_FALSE(refused.empty());
    EXPECT_THAT(refused[0], StartsWith("issue\t" + shm + "/kept: Error during a `trash` operation: "));
    EXPECT_THAT(refused, Contains("outcome\tfailed\t0\t1\t1\t0"));
    // A refused file must stay where it was; deleting it for good is not an accepted way out.
    EXPECT_EQ(disk_entry(shm + "/kept"), "f:k");
    (void)remove_tree(shm);
  }
}

// A name a snapshot cannot store is shown with U+FFFD; its display path
// names nothing on disk, or another entry literally named so. Such a node
// is refused by every operation, and the entry literally named so is
// acted on only when asked for.
TEST_F(QvtoolFileOps, NodesShownUnderADisplayNameAreNeverReachedByIt) {
  // The byte E9 alone is not valid UTF-8, so the first name is displayed exactly like the second,
  // which really contains U+FFFD. A tool that went by the displayed path would act on the wrong
  // file, and the differing contents would reveal it.
  const std::string raw = t / "src/caf\xE9", shown = t / "src/caf\xEF\xBF\xBD";
  testing::write_bytes(raw, "latin-1");
  testing::write_bytes(shown, "literal");
  t.folder("home");
  const std::string env = "HOME=" + (t / "home") + " XDG_DATA_HOME=" + (t / "home/data") + " ";
  // The message holds the displayed path, although the command is given the raw bytes.
  const std::string refusal =
      "issue\tNot reachable by path: " + shown + ": a name on the way is shown with replacement characters";
  for (const char* verb : {"copy", "move"}) {
    SCOPED_TRACE(verb);
    auto lines = run(tool() + " " + verb + " --open " + t.path() + " --check " + (t / "dst") + " '" + raw + "'");
    EXPECT_THAT(lines, ElementsAre(refusal, "outcome\tfailed\t0\t1\t1\t0", "snapshot\t0\tsame"));
  }
  // Opens src rather than the whole folder, so the trash under home stays outside the snapshot.
  auto trashed = run(env + tool() + " trash --open " + (t / "src") + " --check '" + raw + "'");
  EXPECT_THAT(trashed, ElementsAre(refusal, "outcome\tfailed\t0\t1\t1\t0", "snapshot\t0\tsame"));
  EXPECT_EQ(disk_entry(raw), "f:latin-1");
  EXPECT_EQ(disk_entry(shown), "f:literal");
  EXPECT_TRUE(disk_tree(t / "dst").empty());

  // The entry literally named with U+FFFD is an ordinary one.
  auto moved = run(tool() + " move --open " + t.path() + " --check " + (t / "dst") + " '" + shown + "'");
  // A move within one file system reports 0 bytes, unlike a copy, which counts what it wrote.
  EXPECT_THAT(moved, ElementsAre("outcome\tcompleted\t1\t1\t1\t0", "snapshot\t0\tsame"));
  EXPECT_EQ(disk_entry(t / "dst/caf\xEF\xBF\xBD"), "f:literal");
  EXPECT_EQ(disk_entry(raw), "f:latin-1");
}

// The archive is built in three steps: docs with one file and two links, then src/a stored as
// "../src/a" through the -s substitution, then src/a under its absolute path. -P keeps bsdtar from
// stripping the leading parts that make the last two dangerous. out/docs is a link to src, so
// writing through it would change the source folder.
TEST_F(QvtoolFileOps, ExtractWritesOnlyBelowDestAndParksAnEncryptedArchive) {
  // Members that try to leave, links to outside, and a link in DEST on an entry's way.
  ASSERT_EQ(testing::run_command("cd " + t.path() + " && mkdir -p m/docs && printf A > m/docs/a && "
                                 "ln -s /etc/passwd m/docs/pw && ln -s ../x m/docs/up && "
                                 "bsdtar -cf hostile.tar -C m docs && bsdtar -rPf hostile.tar -s ',^,../,' src/a && "
                                 "bsdtar -rPf hostile.tar " + (t / "src/a") + " && mkdir out && "
                                 "ln -s " + (t / "src") + " out/docs")
                .status,
            0);
  auto lines = run(tool() + " extract " + (t / "hostile.tar") + " " + (t / "out"));
  const std::string tar = t / "hostile.tar";
  // The order of the issues is left open. The 1 in the outcome is docs/a, the only member written.
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre(
                         "issue\t" + tar + ": Link member not extracted: docs/pw",
                         "issue\t" + tar + ": Link member not extracted: docs/up",
                         "issue\t" + tar + ": Member not extracted, its path leaves the destination folder: ../src/a",
                         "issue\t" + tar + ": Member not extracted, its path is absolute: " + (t / "src/a"),
                         "outcome\tissues\t1"))
      << "docs/a written; the links, ../src/a and the absolute one passed over, each said";
  // The members go into a folder named after the archive, which is why the link out/docs is not in
  // their way here.
  EXPECT_EQ(disk_tree(t / "out/hostile"), (std::map<std::string, std::string>{{"docs", "d"}, {"docs/a", "f:A"}}));
  EXPECT_EQ(disk_entry(t / "x"), "");
  EXPECT_EQ(disk_tree(t / "src").size(), 2u) << "the link out/docs was not written through";

  // The entry whose destination is the link out/docs: taken, nothing written.
  auto taken = run(tool() + " extract --entry docs " + (t / "hostile.tar") + " " + (t / "out"));
  EXPECT_THAT(taken, ElementsAre("issue\t" + (t / "hostile.tar") + ": Destination already exists: " + (t / "out/docs"),
                                 "outcome\tfailed\t0"));
  EXPECT_EQ(disk_tree(t / "src").size(), 2u);

  ASSERT_EQ(testing::run_command("cd " + t.path() + " && zip -q -P pw locked.zip src/a").status, 0);
  // Without a password the archive is reported as parked, besides the failed outcome, so a caller
  // can tell that it may be tried again.
  auto parked = run(tool() + " extract " + (t / "locked.zip") + " " + (t / "out"));
  ASSERT_EQ(parked.size(), 3u);
  EXPECT_THAT(parked[0], StartsWith("issue\t" + (t / "locked.zip") + ": Failed to extract src/a: "));
  EXPECT_EQ(parked[1], "parked\t" + (t / "locked.zip"));
  EXPECT_EQ(parked[2], "outcome\tfailed\t0");
  EXPECT_EQ(disk_entry(t / "out/locked"), "") << "what the job created is gone";
  // The same command with the password succeeds in the same destination, which also relies on the
  // first attempt having removed its folder.
  EXPECT_THAT(run(tool() + " extract --password pw " + (t / "locked.zip") + " " + (t / "out")),
              ElementsAre("outcome\tcompleted\t1"));
  EXPECT_EQ(disk_entry(t / "out/locked/src/a"), "f:alpha");
  // An entry name the archive does not hold counts as a usage error: status 2 and no output lines.
  EXPECT_EQ(run(tool() + " extract --entry nothing " + (t / "hostile.tar") + " " + (t / "out"), 2).size(), 0u);
}

}  // namespace
}  // namespace qv
