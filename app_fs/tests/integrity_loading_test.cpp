// Loading the store's results: roots with and without a report, damaged or
// foreign records left unused, the failures named by their files, and the
// re-attachment of a moved root.
#include "app_fs/integrity_work/integrity_loading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app_fs/integrity_work/baseline_creation_job.hpp"
#include "app_fs/integrity_work/creation_attachment.hpp"
#include "app_fs/integrity_work/verification_job.hpp"
#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "qvtest/fifo_unblocker.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// A store and the roots it describes, side by side in one temporary folder. The jobs are called
// directly, without a window or worker threads, so each step is finished when its call returns.
struct Store {
  TempFolder t;
  std::string store = t / "store";

  // Creates and attaches a baseline of a one-file folder `name`.
  std::shared_ptr<const Baseline> attach(const std::string& name) {
    // The file's content is the folder's name, so two roots made here have different digests and
    // cannot be taken for each other.
    const std::string root = t.folder(name);
    t.file(name + "/f", name);
    BaselineCreationRequest r;
    r.root_path = root;
    r.store = store;
    r.storage_locations = {store};
    IntegrityJobSink sink;
    BaselineCreationEnd end = create_baseline_job(r, sink);
    EXPECT_TRUE(end.result && end.result->complete);
    // Creating a baseline does not yet tie it to a root. This second step adds the root to the
    // attachment list that load_integrity_roots starts from.
    EXPECT_TRUE(attach_created_baseline(store, end.result->identity, end.result->baseline, root));
    return std::make_shared<const Baseline>(end.result->baseline);
  }
  // Verifies the root against its baseline and leaves the new state, the report and the latest
  // record in the store, where the next load finds them. The root must have been attached first.
  VerifiedRoot verify(const std::string& name, const std::shared_ptr<const Baseline>& baseline) {
    VerifyRequest r;
    r.store = store;
    r.root_path = t / name;
    r.baseline = baseline;
    r.recorded_root = baseline->source;
    r.storage_locations = {store};
    IntegrityJobSink sink;
    VerificationEnd end = verify_baseline_job(r, sink);
    EXPECT_TRUE(end.result);
    return std::move(*end.result);
  }
  // The identity of a baseline together with the source it was made from. It names the root's
  // latest and state files, so the tests use it to find the records they damage.
  std::string pair(const Baseline& b) const { return *derive_integrity_identity(baseline_identity(b), b.source); }
};

TEST(IntegrityLoading, RootsWithAndWithoutReport) {
  Store s;
  // The store folder has not been made yet. That loads as an empty list and not as a failure.
  auto none = load_integrity_roots(s.store);
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_TRUE(none->empty());
  auto a = s.attach("a");
  auto b = s.attach("b");
  const VerifiedRoot verified = s.verify("a", a);
  auto loaded = load_integrity_roots(s.store);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].attachment.root_path, s.t / "a");
  ASSERT_TRUE((*loaded)[0].view->report);
  EXPECT_EQ(*(*loaded)[0].view->report, verified.report);
  EXPECT_EQ((*loaded)[0].view->state, verified.state);
  // Each root holds the single file f, so one verified file is the whole folder.
  EXPECT_EQ((*loaded)[0].view->folder("")->verified, 1u);
  EXPECT_FALSE((*loaded)[1].view->report);
  // The second root was attached but never verified: its cycle is 0 and it has no report, yet its
  // baseline is loaded.
  EXPECT_EQ((*loaded)[1].view->state.cycle, 0u);
  EXPECT_EQ(*(*loaded)[1].view->baseline, *b);
}

// A root's state, latest record or report that cannot be used leaves that
// root loaded with a fresh state or without a report, the file named; the
// other root loads as it is.
TEST(IntegrityLoading, DamagedOrForeignRecordsAreLeftUnused) {
  // One way of damaging the first root's records. The damage function returns the path that the
  // message must start with, which is not always the file it changed.
  struct Case {
    const char* name;
    // Damages a's records (b's report at hand); returns the file named.
    std::function<std::string(Store&, const Baseline& a, const std::string& b_report)> damage;
    std::string error;
    bool state_kept;  // else fresh
  };
  const std::vector<Case> cases = {
      {"latest not an identity",
       [](Store& s, const Baseline& a, const std::string&) {
         // The document itself is well formed, but its text is not an identity. It is refused
         // before a path is built from it, so the message names the latest record and not a
         // report.
         const std::string latest = latest_path(s.store, s.pair(a));
         EXPECT_TRUE(write_integrity_document<std::string>(latest, "../../x"));
         return latest;
       },
       "Invalid integrity document identity", true},
      {"latest naming another root's report",
       [](Store& s, const Baseline& a, const std::string& b_report) {
         // The identity is valid and the report exists, but it describes the other root. The
         // mismatch shows only after the report is read, so the report is the file named.
         EXPECT_TRUE(write_integrity_document<std::string>(latest_path(s.store, s.pair(a)), b_report));
         return report_path(s.store, b_report);
       },
       std::string(report_of_another_root), true},
      {"FIFO as latest",
       [](Store& s, const Baseline& a, const std::string&) {
         const std::string latest = latest_path(s.store, s.pair(a));
         // The regular file has to go first, as mkfifo fails on a path that exists.
         std::filesystem::remove(latest);
         EXPECT_EQ(::mkfifo(latest.c_str(), 0600), 0);
         return latest;
       },
       "Not a regular file", true},
      {"report cut off",
       [](Store& s, const Baseline& a, const std::string&) {
         const std::string report = report_path(s.store, *read_integrity_document<std::string>(
                                                             latest_path(s.store, s.pair(a))));
         std::filesystem::resize_file(report, 40);
         return report;
       },
       "Invalid integrity record length", true},
      {"state one item short",
       [](Store& s, const Baseline& a, const std::string&) {
         // The baseline has one file and this state is made for 0 items, so the counts differ
         // although the identity and source are right.
         VerificationState short_state = fresh_verification_state(baseline_identity(a), a.source, 0);
         EXPECT_TRUE(write_verification_state(s.store, short_state));
         return state_path(s.store, s.pair(a));
       },
       "Verification state belongs to another baseline", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    auto a = s.attach("a");
    auto b = s.attach("b");
    s.verify("a", a);
    // The other root's verification is an argument of this call, so it is finished before the
    // damage is done. Both roots therefore have a report when the load runs.
    const std::string named = c.damage(s, *a, s.verify("b", b).report_identity);
    testing::FifoUnblocker watch(named);
    auto loaded = load_integrity_roots(s.store);
    // Opening a FIFO for reading can block until a writer appears. The watch is set for every
    // case, but matters for the one that puts a FIFO in place of the file.
    EXPECT_FALSE(watch.blocked());
    ASSERT_TRUE(loaded) << loaded.error().display();
    ASSERT_EQ(loaded->size(), 2u);
    const LoadedRoot& root = (*loaded)[0];
    EXPECT_EQ(root.unused, std::vector<std::string>{named + ": " + c.error + "; not used"});
    // One verification was run, so a kept state is at cycle 1 and a fresh one at cycle 0.
    EXPECT_EQ(root.view->state.cycle, c.state_kept ? 1u : 0u);
    EXPECT_EQ(root.view->report != nullptr, !c.state_kept);  // a damaged state keeps its good report
    EXPECT_TRUE((*loaded)[1].unused.empty());
    EXPECT_TRUE((*loaded)[1].view->report);
  }
}

// What the load cannot do without fails it, named by its file.
TEST(IntegrityLoading, UnreadableListOrBaselineFailsTheLoad) {
  Store s;
  auto a = s.attach("a");
  const std::string baseline = baseline_path(s.store, baseline_identity(*a));
  // The attachment list is intact here, so the load gets as far as the baseline and fails there.
  // Without its baseline a root cannot be loaded at all, unlike with a damaged report.
  std::filesystem::resize_file(baseline, 40);
  auto cut = load_integrity_roots(s.store);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display(), baseline + ": Invalid integrity record length");
  // The baseline is still cut off, yet the error below names the list: the list is read first and
  // ends the load.
  std::filesystem::remove(attachments_path(s.store));
  ASSERT_EQ(::mkfifo(attachments_path(s.store).c_str(), 0600), 0);
  testing::FifoUnblocker watch(attachments_path(s.store));
  auto fifo = load_integrity_roots(s.store);
  EXPECT_FALSE(watch.blocked());
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().display(), attachments_path(s.store) + ": Not a regular file");
}

TEST(IntegrityLoading, MovedRootIsReattachedAndKeepsItsState) {
  Store s;
  auto a = s.attach("a");
  auto other = s.attach("other");
  s.verify("a", a);
  std::filesystem::rename(s.t / "a", s.t / "moved");
  // The list still gives the old path, where no folder is now. The load succeeds all the same,
  // since it reads the store and not the roots.
  auto loaded = load_integrity_roots(s.store);
  ASSERT_TRUE(loaded);
  const auto candidates = reattach_candidates(*loaded);
  // A folder matching no candidate changes nothing.
  auto nothing = reattach_moved_root(s.store, candidates, s.t.folder("unrelated"));
  // Two layers: the outer one says that the search worked, the inner one is empty because no
  // candidate matched.
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  auto moved = reattach_moved_root(s.store, candidates, s.t / "moved");
  ASSERT_TRUE(moved) << moved.error().display();
  ASSERT_TRUE(*moved);
  EXPECT_EQ((*moved)->old_root, s.t / "a");
  auto attachments = read_root_attachments(s.store);
  ASSERT_TRUE(attachments);
  ASSERT_EQ(attachments->size(), 2u);
  // The re-attached root moves to the end of the list: a, other becomes other, moved. The indexes
  // below follow that order.
  EXPECT_EQ((*attachments)[0].root_path, s.t / "other");
  EXPECT_EQ((*attachments)[1].root_path, s.t / "moved");
  EXPECT_FALSE((*attachments)[1].identity_changed);
  // The moved root loads with the state and report made at its old path.
  auto again = load_integrity_roots(s.store);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ((*again)[1].view->state.cycle, 1u);
  EXPECT_TRUE((*again)[1].view->report);
}

}  // namespace
}  // namespace qv
